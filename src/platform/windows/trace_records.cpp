/*
 * Decodes one named top-level property of an ETW event from its user data and the schema the
 * system returns for it. It also builds the event-id filter block and the properties used to start
 * a real-time trace session. traceProperty walks the top-level properties in order, sizing each
 * one with propertySize and valueSize. It keeps the integer value of each single integer property
 * so that later counts and lengths that refer to it can be resolved, then renders the target with
 * valueText. SIZE_MAX stands for a size that cannot be told. Every size is checked against the end
 * of the data, and any failure ends in a "cannot be decoded" error.
 */
#include "platform/windows/trace_records.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>

#include "base/format.h"
#include "base/time.h"
#include "platform/windows/wide_text.h"

namespace platform::win {

namespace {

// The input types of a property (TDH_INTYPE), as the system numbers them.
enum InType : uint16_t {
  kInUnicodeString = 1,
  kInAnsiString = 2,
  kInInt8 = 3,
  kInUInt8 = 4,
  kInInt16 = 5,
  kInUInt16 = 6,
  kInInt32 = 7,
  kInUInt32 = 8,
  kInInt64 = 9,
  kInUInt64 = 10,
  kInFloat = 11,
  kInDouble = 12,
  kInBoolean = 13,
  kInBinary = 14,
  kInGuid = 15,
  kInPointer = 16,
  kInFileTime = 17,
  kInSystemTime = 18,
  kInSid = 19,
  kInHexInt32 = 20,
  kInHexInt64 = 21,
  kInManifestCountedString = 22,
  kInManifestCountedAnsiString = 23,
  kInManifestCountedBinary = 25,
  kInCountedString = 300,
  kInCountedAnsiString = 301,
  kInReversedCountedString = 302,
  kInReversedCountedAnsiString = 303,
  kInNonNullTerminatedString = 304,
  kInNonNullTerminatedAnsiString = 305,
  kInUnicodeChar = 306,
  kInAnsiChar = 307,
  kInSizeT = 308,
  kInHexDump = 309,
  kInWbemSid = 310,
};

// The output types (TDH_OUTTYPE) that change the text.
enum OutType : uint16_t {
  kOutBoolean = 13,
  kOutHexBinary = 15,
  kOutHexInt8 = 16,
  kOutHexInt16 = 17,
  kOutHexInt32 = 18,
  kOutHexInt64 = 19,
  kOutIpv6 = 24,
  kOutNtStatus = 31,
  kOutHresult = 32,
  kOutCodePointer = 37,
};

// PROPERTY_FLAGS beyond mingw-w64's list.
constexpr ULONG kPropertyParamFixedCount = 0x20;

// The user data of one event, read forward.
struct Data {
  const uint8_t* bytes;
  size_t size;
  // 4 or 8: pointer size of the process that logged the event, from the header's flags, else our
  // own.
  size_t pointerSize;
};

uint64_t readLE(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  // Little-endian over `n` bytes (at most 8), with the last byte shifted in first: {0x34, 0x12}
  // gives 0x1234.
  for (size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

// The size of a NUL-terminated string of `unit`-byte code units at `pos`,
// its NUL included; all the rest of the data when it has none.
size_t terminatedSize(const Data& d, size_t pos, size_t unit) {
  // This steps a whole code unit at a time and stops when fewer than `unit` bytes remain. For unit
  // 2, the bytes 41 00 00 00 at pos 0 give 4.
  for (size_t at = pos; at + unit <= d.size; at += unit) {
    if (readLE(d.bytes + at, unit) == 0) return at + unit - pos;
  }
  return d.size - pos;
}

size_t sidSize(const Data& d, size_t pos) {
  // A SID is an 8-byte head (revision, count, 48-bit authority) plus 4 bytes per sub-authority,
  // with the count in its second byte. A count of 5 gives 28. Only the head is checked here;
  // propertySize checks the whole size.
  if (pos + 8 > d.size) return SIZE_MAX;
  return 8 + 4 * static_cast<size_t>(d.bytes[pos + 1]);
}

// The bytes one value of a non-structure property takes at `pos`, for its
// `length` (in code units for a string, in bytes for binary); SIZE_MAX when
// the type is not one read here or the data ends first.
size_t valueSize(const EVENT_PROPERTY_INFO& p, size_t length, bool fixedLength, const Data& d,
                 size_t pos) {
  // A 2-byte length prefix and that many bytes after it. The little-endian prefix 0A 00 gives 12,
  // and the big-endian 00 0A also gives 12.
  const auto counted = [&](bool bigEndian) -> size_t {
    if (pos + 2 > d.size) return SIZE_MAX;
    const uint8_t* b = d.bytes + pos;
    return 2 + (bigEndian ? (size_t{b[0]} << 8 | b[1]) : (size_t{b[1]} << 8 | b[0]));
  };
  switch (p.nonStructType.InType) {
    case kInInt8:
    case kInUInt8:
    case kInAnsiChar:
      return 1;
    case kInInt16:
    case kInUInt16:
    case kInUnicodeChar:
      return 2;
    case kInInt32:
    case kInUInt32:
    case kInHexInt32:
    case kInFloat:
    case kInBoolean:
      return 4;
    case kInInt64:
    case kInUInt64:
    case kInHexInt64:
    case kInDouble:
    case kInFileTime:
      return 8;
    case kInGuid:
    case kInSystemTime:
      return 16;
    case kInPointer:
    case kInSizeT:
      return d.pointerSize;
    case kInUnicodeString:
      // With a length, this is that many 2-byte units, and a fixed length of 0 gives 0. Otherwise
      // the string runs to its NUL.
      return length > 0 || fixedLength ? 2 * length : terminatedSize(d, pos, 2);
    case kInAnsiString:
      return length > 0 || fixedLength ? length : terminatedSize(d, pos, 1);
    case kInBinary:
      // Binary with no length, shown as IPv6, is taken as a 16-byte address.
      if (length == 0 && !fixedLength && p.nonStructType.OutType == kOutIpv6) return 16;
      return length;
    case kInSid:
      return sidSize(d, pos);
    case kInWbemSid: {
      // A TOKEN_USER: two pointers, then the SID.
      size_t sid = sidSize(d, pos + 2 * d.pointerSize);
      return sid == SIZE_MAX ? sid : 2 * d.pointerSize + sid;
    }
    case kInCountedString:
    case kInCountedAnsiString:
    case kInManifestCountedString:
    case kInManifestCountedAnsiString:
    case kInManifestCountedBinary:
      return counted(false);
    case kInReversedCountedString:
    case kInReversedCountedAnsiString:
      return counted(true);
    case kInHexDump:
      if (pos + 4 > d.size) return SIZE_MAX;
      // A 4-byte little-endian length, then that many bytes.
      return 4 + readLE(d.bytes + pos, 4);
    case kInNonNullTerminatedString:
    case kInNonNullTerminatedAnsiString:
      // The string takes all the rest of the data, so it can only be the event's last value.
      return d.size - pos;
    default:
      // A type not listed here makes the property's size unknown, and with it the offset of every
      // property after it.
      return SIZE_MAX;
  }
}

std::string hexBytes(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (size_t i = 0; i < n; ++i) {
    // "0x" is followed by two uppercase digits per byte: {0x0A, 0xFF} gives "0x0AFF", and no bytes
    // give "0x".
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0xF];
  }
  return out;
}

std::string wideText(const uint8_t* p, size_t bytes) {
  // An odd trailing byte is dropped. memcpy copies the units whatever the alignment of `p`.
  std::wstring w(bytes / 2, L'\0');
  std::memcpy(w.data(), p, w.size() * 2);
  return narrow(w);
}

std::string ansiText(const uint8_t* p, size_t bytes) {
  std::string s(reinterpret_cast<const char*>(p), bytes);
  // The text is cut at its first NUL, so a NUL-terminated value loses its terminator.
  if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

std::string sidText(const uint8_t* p) {
  // Revision, sub-authority count, a 48-bit big-endian authority, then the
  // 32-bit little-endian sub-authorities.
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | p[i];
  // Revision 1, count 2, authority 5 and sub-authorities 32 and 544 give "S-1-5-32-544".
  std::string out = base::format("S-%d-%d", p[0], authority);
  for (size_t i = 0; i < p[1]; ++i) out += base::format("-%d", readLE(p + 8 + 4 * i, 4));
  return out;
}

// The text of one value of `size` bytes at `p`.
std::optional<std::string> valueText(const EVENT_PROPERTY_INFO& prop, const uint8_t* p, size_t size,
                                     size_t pointerSize) {
  const uint16_t in = prop.nonStructType.InType;
  const uint16_t out = prop.nonStructType.OutType;
  const auto integer = [&](bool isSigned) -> std::string {
    const uint64_t v = readLE(p, size);
    const bool hex = in == kInHexInt32 || in == kInHexInt64 || in == kInPointer ||
                     out == kOutHexInt8 || out == kOutHexInt16 || out == kOutHexInt32 ||
                     out == kOutHexInt64 || out == kOutNtStatus || out == kOutHresult ||
                     out == kOutCodePointer;
    // Boolean output is tested before hex, so it wins over any hex input type.
    if (out == kOutBoolean) return v != 0 ? "true" : "false";
    if (hex) return base::format("0x%X", v);
    if (isSigned) {
      // Sign extension by shifting: a size of 2 gives a shift of 48, so 0xFFFE becomes -2.
      const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
      return base::format("%d", static_cast<int64_t>(v << shift) >> shift);
    }
    return base::format("%d", v);
  };
  switch (in) {
    case kInInt8:
    case kInInt16:
    case kInInt32:
    case kInInt64:
      return integer(true);
    case kInUInt8:
    case kInUInt16:
    case kInUInt32:
    case kInUInt64:
    case kInHexInt32:
    case kInHexInt64:
    case kInPointer:
    case kInSizeT:
      return integer(false);
    case kInBoolean:
      // A boolean is 4 bytes, and any value other than 0 is true.
      return readLE(p, 4) != 0 ? "true" : "false";
    case kInFloat: {
      float f;
      std::memcpy(&f, p, 4);
      return base::format("%g", static_cast<double>(f));
    }
    case kInDouble: {
      double f;
      std::memcpy(&f, p, 8);
      return base::format("%g", f);
    }
    case kInUnicodeChar:
    case kInUnicodeString:
    case kInNonNullTerminatedString:
      return wideText(p, size);
    case kInAnsiChar:
    case kInAnsiString:
    case kInNonNullTerminatedAnsiString:
      return ansiText(p, size);
    case kInCountedString:
    case kInManifestCountedString:
    case kInReversedCountedString:
      // The counted forms skip their 2-byte prefix. valueSize gave `size` as the prefix plus the
      // text.
      return wideText(p + 2, size - 2);
    case kInCountedAnsiString:
    case kInManifestCountedAnsiString:
    case kInReversedCountedAnsiString:
      return ansiText(p + 2, size - 2);
    case kInBinary:
      return hexBytes(p, size);
    case kInManifestCountedBinary:
      return hexBytes(p + 2, size - 2);
    case kInHexDump:
      return hexBytes(p + 4, size - 4);
    case kInGuid: {
      GUID g;
      std::memcpy(&g, p, sizeof g);
      return formatGuid(guidOf(g));
    }
    case kInFileTime:
      // The 8 bytes are a file time, rendered as RFC 3339.
      return base::formatRFC3339(base::Time::fromFileTime(static_cast<int64_t>(readLE(p, 8))), true,
                                 true);
    case kInSystemTime: {
      // Year, month, day of the week, day, hour, minute, second, millisecond.
      const auto field = [&](int i) { return static_cast<int64_t>(readLE(p + 2 * i, 2)); };
      // Field 2, the day of the week, is not needed to build the date. Milliseconds become
      // nanoseconds.
      return base::formatRFC3339(base::Time::date(field(0), field(1), field(3), field(4), field(5),
                                                  field(6), field(7) * 1000000),
                                 true, true);
    }
    case kInSid:
      return sidText(p);
    case kInWbemSid:
      return sidText(p + 2 * pointerSize);
    default:
      return std::nullopt;
  }
}

// The schema's wide text at `offset`, up to its NUL or the schema's end.
std::string schemaText(const TRACE_EVENT_INFO& info, size_t infoSize, ULONG offset) {
  // An offset of 0 means the schema gives no text. The bytes left are rounded down to a whole
  // number of units: 11 bytes become 10.
  if (offset == 0 || offset >= infoSize) return {};
  const auto* base = reinterpret_cast<const uint8_t*>(&info);
  return wideText(base + offset, (infoSize - offset) & ~size_t{1});
}

}  // namespace

// The same fields in the same order: the bytes carry over.
static_assert(sizeof(Guid) == sizeof(GUID) && offsetof(Guid, data4) == offsetof(GUID, Data4));

Guid guidOf(const GUID& g) { return std::bit_cast<Guid>(g); }
GUID systemGuid(const Guid& g) { return std::bit_cast<GUID>(g); }

base::Result<std::string> traceProperty(const EVENT_RECORD& record, const TRACE_EVENT_INFO& info,
                                        size_t infoSize, std::string_view name) {
  const auto cannot = [&] { return base::errorf("property %q cannot be decoded", name); };
  const size_t arrayAt = offsetof(TRACE_EVENT_INFO, EventPropertyInfoArray);
  // The schema must hold every property entry it counts, and the top-level count cannot exceed the
  // total. Every props[i] read below therefore lies within infoSize.
  if (infoSize < arrayAt || info.TopLevelPropertyCount > info.PropertyCount ||
      (infoSize - arrayAt) / sizeof(EVENT_PROPERTY_INFO) < info.PropertyCount) {
    return cannot();
  }
  const EVENT_PROPERTY_INFO* props = info.EventPropertyInfoArray;
  size_t target = SIZE_MAX;
  // Only top-level properties are searched, and the first with the name wins.
  for (ULONG i = 0; i < info.TopLevelPropertyCount && target == SIZE_MAX; ++i) {
    if (schemaText(info, infoSize, props[i].NameOffset) == name) target = i;
  }
  if (target == SIZE_MAX) return base::errorf("property %q not found", name);

  const USHORT flags = record.EventHeader.Flags;
  Data d{static_cast<const uint8_t*>(record.UserData), record.UserDataLength,
         (flags & EVENT_HEADER_FLAG_32_BIT_HEADER) != 0   ? size_t{4}
         : (flags & EVENT_HEADER_FLAG_64_BIT_HEADER) != 0 ? size_t{8}
                                                          : sizeof(void*)};
  // Missing user data is treated as empty, so any value of nonzero size fails the size checks.
  if (d.bytes == nullptr) d.size = 0;

  // The integer values of the properties passed, for the counts and
  // lengths that name them.
  std::vector<std::optional<uint64_t>> values(target + 1);
  const auto reference = [&](USHORT index) -> std::optional<uint64_t> {
    return index < values.size() ? values[index] : std::nullopt;
  };
  // The bytes one property takes at `pos`, all its elements; SIZE_MAX when
  // they cannot be told. At depth 0 a top-level property, whose counts and
  // lengths refer to the values read; a structure's members (deeper) refer
  // to none here.
  std::function<size_t(const EVENT_PROPERTY_INFO&, size_t, int)> propertySize;
  propertySize = [&](const EVENT_PROPERTY_INFO& p, size_t pos, int depth) -> size_t {
    // Structures nested deeper than 8 levels, including a schema whose members lead back into
    // themselves, are not decoded.
    if (depth > 8) return SIZE_MAX;
    uint64_t count = p.count;
    if ((p.Flags & PropertyParamCount) != 0) {
      // A count taken from another property is resolved only at depth 0. Inside a structure it
      // cannot be told here.
      std::optional<uint64_t> v = depth == 0 ? reference(p.countPropertyIndex) : std::nullopt;
      if (!v) return SIZE_MAX;
      count = *v;
    } else if (count == 0 && (p.Flags & kPropertyParamFixedCount) == 0) {
      count = 1;
    }
    size_t total = 0;
    for (uint64_t e = 0; e < count; ++e) {
      size_t at = pos + total;
      size_t n = 0;
      if ((p.Flags & PropertyStruct) != 0) {
        const size_t first = p.structType.StructStartIndex;
        const size_t members = p.structType.NumOfStructMembers;
        // The members must lie within the property array checked above.
        if (first + members > info.PropertyCount) return SIZE_MAX;
        for (size_t m = first; m < first + members; ++m) {
          size_t s = propertySize(props[m], at + n, depth + 1);
          if (s == SIZE_MAX) return SIZE_MAX;
          n += s;
        }
      } else {
        uint64_t length = p.length;
        if ((p.Flags & PropertyParamLength) != 0) {
          std::optional<uint64_t> v = depth == 0 ? reference(p.lengthPropertyIndex) : std::nullopt;
          if (!v) return SIZE_MAX;
          length = *v;
        }
        // A length beyond the data cannot fit. Capping it here keeps 2 * length for wide strings
        // from overflowing.
        if (length > d.size) return SIZE_MAX;
        n = valueSize(p, static_cast<size_t>(length), (p.Flags & PropertyParamFixedLength) != 0, d,
                      at);
      }
      // The check is written as n > size - at, so that at + n cannot overflow.
      if (at > d.size || n == SIZE_MAX || n > d.size - at) return SIZE_MAX;
      total += n;
    }
    return total;
  };

  size_t pos = 0;
  for (size_t i = 0; i <= target; ++i) {
    const EVENT_PROPERTY_INFO& p = props[i];
    const size_t size = propertySize(p, pos, 0);
    if (size == SIZE_MAX) return cannot();
    // Single means one non-structure value, with no count from another property or fixed count.
    const bool single =
        (p.Flags & (PropertyStruct | PropertyParamCount | kPropertyParamFixedCount)) == 0 &&
        p.count <= 1;
    if (single && (p.Flags & PropertyStruct) == 0) {
      switch (p.nonStructType.InType) {
        case kInInt8:
        case kInUInt8:
        case kInInt16:
        case kInUInt16:
        case kInInt32:
        case kInUInt32:
        case kInHexInt32:
        case kInInt64:
        case kInUInt64:
        case kInHexInt64:
        case kInSizeT:
          // The value of each single integer is kept for later references. SizeT uses the logging
          // process's pointer size.
          values[i] = readLE(d.bytes + pos, size);
          break;
        default:
          break;
      }
    }
    if (i == target) {
      // Arrays and structures are sized so that later properties can be found, but they are not
      // rendered as the target.
      if (!single) return cannot();
      std::optional<std::string> text = valueText(p, d.bytes + pos, size, d.pointerSize);
      if (!text) return cannot();
      return std::move(*text);
    }
    pos += size;
  }
  return cannot();
}

// FilterIn is set to 1, and the 16-bit count and the ids are stored little-endian. For {4624,
// 4625} this gives 01 00 02 00 10 12 11 12. No ids give an empty block.
std::vector<uint8_t> eventIdFilter(std::span<const uint16_t> ids) {
  if (ids.empty()) return {};
  // FilterIn (a BOOLEAN), a reserved byte, the count, the ids.
  std::vector<uint8_t> out(4 + 2 * ids.size());
  out[0] = 1;
  out[2] = static_cast<uint8_t>(ids.size());
  out[3] = static_cast<uint8_t>(ids.size() >> 8);
  for (size_t i = 0; i < ids.size(); ++i) {
    out[4 + 2 * i] = static_cast<uint8_t>(ids[i]);
    out[5 + 2 * i] = static_cast<uint8_t>(ids[i] >> 8);
  }
  return out;
}

void initSessionProperties(SessionProperties& p) {
  // The zeroing also clears the `name` field. BufferSize is the whole structure, name included,
  // and LoggerNameOffset tells the system where that name lies.
  std::memset(&p, 0, sizeof p);
  p.properties.Wnode.BufferSize = sizeof p;
  p.properties.Wnode.Flags = WNODE_FLAG_TRACED_GUID;
  p.properties.Wnode.ClientContext = 1;  // the performance counter's clock
  // Real-time mode delivers events to a consumer as they come, with no log file.
  p.properties.LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
  p.properties.BufferSize = 64;  // KB
  p.properties.MinimumBuffers = 4;
  p.properties.MaximumBuffers = 64;
  // Buffers are flushed at least once a second, so events reach the consumer within about that
  // time.
  p.properties.FlushTimer = 1;  // seconds
  p.properties.LoggerNameOffset = offsetof(SessionProperties, name);
}

}  // namespace platform::win
