// Constant lookup tables: rows written in any order, sorted by their key at
// compile time, found by a binary search. Nothing is built or allocated
// when the process starts.
//
//   struct Fold { char32_t from; char to; };
//   constexpr auto kFolds = base::sortedTable(
//       std::to_array<Fold>({{0x0430, 'a'}, {0x0410, 'A'}}), &Fold::from);
//   if (const Fold* f = base::findRow(kFolds, &Fold::from, r)) ...
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

namespace base {

// The rows sorted by `key` (a member pointer or std::identity). A key that
// stands in two rows stops the compilation.
template <class Row, size_t N, class Key>
consteval std::array<Row, N> sortedTable(std::array<Row, N> rows, Key key) {
  std::ranges::sort(rows, {}, key);
  if (std::ranges::adjacent_find(rows, {}, key) != rows.end()) {
    throw "sortedTable: a key stands in two rows";
  }
  return rows;
}

// The row whose key is `k`, or nullptr.
template <class Row, size_t N, class Key, class K>
constexpr const Row* findRow(const std::array<Row, N>& rows, Key key, const K& k) {
  auto it = std::ranges::lower_bound(rows, k, {}, key);
  if (it == rows.end() || std::invoke(key, *it) != k) return nullptr;
  return &*it;
}

}  // namespace base
