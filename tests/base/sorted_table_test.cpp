/*
 * Checks that base::sortedTable turns rows given in any order, plus a key projection, into a
 * constexpr table in which base::findRow returns the row holding a key, or nullptr when no row
 * does. One table is keyed by a struct member, the other by the whole string through
 * std::identity. A static_assert shows the lookup also works at compile time.
 */
#include "base/sorted_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace {

struct Fold {
  char32_t from;
  char to;
};

// Written out of order, as the tables that use it are.
constexpr auto kFolds = base::sortedTable(
    std::to_array<Fold>(
        {{0x0430, 'a'}, {0x0041, 'A'}, {0x03B1, 'a'}, {0x0410, 'A'}, {0x0001, '1'}}),
    &Fold::from);

constexpr auto kWords = base::sortedTable(
    std::to_array<std::string_view>({"slider", "assets", "media", "zoo", "banner"}),
    std::identity{});

// Evaluated by the compiler, so a lookup that finds nothing here stops the build.
static_assert(base::findRow(kFolds, &Fold::from, U'\u0410')->to == 'A');

TEST(SortedTable, FindsEveryRowAndNothingElse) {
  for (const Fold& f : {Fold{0x0430, 'a'}, Fold{0x0041, 'A'}, Fold{0x03B1, 'a'}, Fold{0x0410, 'A'},
                        Fold{0x0001, '1'}}) {
    const Fold* found = base::findRow(kFolds, &Fold::from, f.from);
    ASSERT_NE(found, nullptr) << static_cast<uint32_t>(f.from);
    EXPECT_EQ(found->to, f.to) << static_cast<uint32_t>(f.from);
  }
  // Before the first key, between keys, after the last.
  for (char32_t missing : {char32_t{0}, char32_t{0x0042}, char32_t{0x0431}, char32_t{0x10FFFF}}) {
    EXPECT_EQ(base::findRow(kFolds, &Fold::from, missing), nullptr)
        << static_cast<uint32_t>(missing);
  }
}

TEST(SortedTable, FindsWordsByThemselves) {
  for (std::string_view w : {"slider", "assets", "media", "zoo", "banner"}) {
    EXPECT_NE(base::findRow(kWords, std::identity{}, w), nullptr) << w;
  }
  // The empty string, prefixes and extensions of stored words, and a word after the last one all
  // find nothing.
  for (std::string_view w : {"", "a", "sliders", "medi", "zzz"}) {
    EXPECT_EQ(base::findRow(kWords, std::identity{}, w), nullptr) << w;
  }
}

}  // namespace
