// Event tracing. Wine's trace control and consumption calls are stubs that
// deliver no events and keep no sessions, and it has no schemas of the
// kernel's providers, so the reading of an event's properties is tested on
// events and schemas the test builds as the system lays them out; what wine
// does run of the calls is tested on a session of the test's own.
#include "platform/event_tracing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/windows/trace_records.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// The input and output types the fixtures use (TDH_INTYPE, TDH_OUTTYPE).
enum : USHORT {
  // The values go into the schema unchanged and traceProperty reads them back from InType and
  // OutType, so a wrong number here makes a fixture describe some other type.
  kUnicodeString = 1,
  kAnsiString = 2,
  kInt8 = 3,
  kUInt8 = 4,
  kUInt16 = 6,
  kInt32 = 7,
  kUInt32 = 8,
  kUInt64 = 10,
  kBoolean = 13,
  kBinary = 14,
  kGuidType = 15,
  kPointer = 16,
  kFileTime = 17,
  kSid = 19,
  // A two-byte byte count, then UTF-16 text with no NUL: in the fixture below, 4 followed by
  // 'h',0,'i',0 reads as "hi".
  kCountedString = 300,
  // Output numbers sit in OutType, a field apart from InType, so one may equal an input number:
  // kOutHexInt64 and kSid are both 19.
  kOutHexInt32 = 18,
  kOutHexInt64 = 19,
  kOutPid = 20,
};

// With flags 0 the property is one value of inType. Otherwise the flags decide whether
// countOrIndex and lengthOrIndex are plain numbers or the index of an earlier property that holds
// the number.
struct PropertySpec {
  const char* name;
  USHORT inType;
  USHORT outType = 0;
  ULONG flags = 0;
  // With PropertyParamCount, Ids's 4 names property 4, Count, whose value 2 makes Ids two 4-byte
  // values.
  USHORT countOrIndex = 1;
  // With PropertyParamLength, Blob's 2 names Size, whose 3 gives three bytes printed as 0xDEAD01;
  // with PropertyParamFixedLength, Fixed's 3 is itself the byte count.
  USHORT lengthOrIndex = 0;
};

// A TRACE_EVENT_INFO as TdhGetEventInformation lays it out: the header, the
// property array, then the names as wide texts.
class Schema {
 public:
  // bytes starts as the zeroed header and property array and grows by one name per property. Each
  // NameOffset is the vector's size just before its name is appended, so it counts from the start
  // of the TRACE_EVENT_INFO.
  explicit Schema(const std::vector<PropertySpec>& props) {
    const size_t arrayAt = offsetof(TRACE_EVENT_INFO, EventPropertyInfoArray);
    size_t namesAt = arrayAt + props.size() * sizeof(EVENT_PROPERTY_INFO);
    std::vector<uint8_t> bytes(namesAt);
    for (size_t i = 0; i < props.size(); ++i) {
      EVENT_PROPERTY_INFO p{};
      p.Flags = static_cast<PROPERTY_FLAGS>(props[i].flags);
      p.NameOffset = static_cast<ULONG>(bytes.size());
      p.nonStructType.InType = props[i].inType;
      p.nonStructType.OutType = props[i].outType;
      p.count = props[i].countOrIndex;
      p.length = props[i].lengthOrIndex;
      std::memcpy(bytes.data() + arrayAt + i * sizeof p, &p, sizeof p);
      const std::wstring name = win::wide(props[i].name);
      const auto* raw = reinterpret_cast<const uint8_t*>(name.c_str());
      // Each name keeps its NUL: two bytes per character plus one more character for the
      // terminator.
      bytes.insert(bytes.end(), raw, raw + 2 * (name.size() + 1));
    }
    // The storage is a vector of 8-byte words so that the cast in info() starts on an 8-byte
    // boundary; the word count rounds up, so 13 bytes take 2 words.
    buffer_.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    // size_ is the exact byte count, not the rounded one, and is what traceProperty gets as the
    // schema's size.
    size_ = bytes.size();
    // Both counts are written through info() after the copy, into a header that is otherwise zero;
    // every property here is top level.
    info().PropertyCount = static_cast<ULONG>(props.size());
    info().TopLevelPropertyCount = static_cast<ULONG>(props.size());
  }

  // Valid while the Schema lives; the test changes the counts through this reference to make a
  // schema that claims more than it holds.
  TRACE_EVENT_INFO& info() { return *reinterpret_cast<TRACE_EVENT_INFO*>(buffer_.data()); }
  size_t size() const { return size_; }

 private:
  std::vector<uint64_t> buffer_;
  size_t size_ = 0;
};

// An event's user data, written field by field.
struct UserData {
  std::vector<uint8_t> bytes;
  template <class T>
  UserData& add(T v) {
    // Appends the value's bytes in host order, little-endian on Windows, with no padding between
    // fields, so add<uint16_t>(3) takes exactly two bytes.
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
    return *this;
  }
  UserData& wideText(const wchar_t* s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    // Includes the terminating NUL at two bytes per character, so an empty text adds just the
    // two-byte NUL.
    bytes.insert(bytes.end(), p, p + 2 * (std::wcslen(s) + 1));
    return *this;
  }
  UserData& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  UserData& raw(const uint8_t* p, size_t n) {
    bytes.insert(bytes.end(), p, p + n);
    return *this;
  }
};

// The record only points into data.bytes, so the UserData must outlive it and not grow while it is
// in use. The header flag sets pointer size: the default reads kPointer as 8 bytes, and
// EVENT_HEADER_FLAG_32_BIT_HEADER reads it as 4.
EVENT_RECORD recordOf(UserData& data, USHORT headerFlags = EVENT_HEADER_FLAG_64_BIT_HEADER) {
  EVENT_RECORD r{};
  r.EventHeader.Flags = headerFlags;
  r.UserData = data.bytes.data();
  r.UserDataLength = static_cast<USHORT>(data.bytes.size());
  return r;
}

struct Expected {
  const char* property;
  const char* text;  // null: the error's text
  // When text is null, this is compared whole with the error's message.
  const char* error = nullptr;
};

// Looks each case's property up by name, passing the schema's exact size. An ASSERT here ends only
// this helper, so a failing case skips the remaining cases of this call but not the rest of the
// test.
void expectProperties(const EVENT_RECORD& record, Schema& schema,
                      const std::vector<Expected>& cases) {
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.property);
    base::Result<std::string> got =
        win::traceProperty(record, schema.info(), schema.size(), c.property);
    if (c.text != nullptr) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// The kernel file provider's create event (id 12) as the monitor reads it.
std::vector<PropertySpec> fileCreateSchema() {
  // No property has a count or length flag, so each offset is the sum of the sizes before it: two
  // pointers, four 4-byte integers, then the name.
  return {
      {"Irp", kPointer, kOutHexInt64},
      {"FileObject", kPointer, kOutHexInt64},
      {"IssuingThreadId", kUInt32},
      {"CreateOptions", kUInt32, kOutHexInt32},
      {"CreateAttributes", kUInt32, kOutHexInt32},
      {"ShareAccess", kUInt32, kOutHexInt32},
      {"FileName", kUnicodeString},
  };
}

constexpr const wchar_t* kLoginData =
    L"\\Device\\HarddiskVolume3\\Users\\bob\\AppData\\Local\\Google\\Chrome\\User "
    L"Data\\Default\\Login Data";

TEST(WindowsEventTracing, FileCreateEventProperties) {
  Schema schema(fileCreateSchema());
  UserData data;
  data.add<uint64_t>(0xFFFFB00C2D4E3080)
      .add<uint64_t>(0xFFFFB00C31A7C0F0)
      .add<uint32_t>(7788)
      .add<uint32_t>(0x01000060)
      .add<uint32_t>(0x80)
      .add<uint32_t>(0x7)
      .wideText(kLoginData);
  const EVENT_RECORD record = recordOf(data);
  // The expected text is the UTF-8 form of the wide name.
  const std::string loginData = win::narrow(kLoginData);
  // Hex output drops leading zeros and uses upper-case digits, so 0x01000060 prints as 0x1000060.
  // Names match with their case, so "filename" does not find FileName.
  expectProperties(record, schema,
                   {
                       {"Irp", "0xFFFFB00C2D4E3080"},
                       {"FileObject", "0xFFFFB00C31A7C0F0"},
                       {"IssuingThreadId", "7788"},
                       {"CreateOptions", "0x1000060"},
                       {"ShareAccess", "0x7"},
                       {"FileName", loginData.c_str()},
                       {"filename", nullptr, "property \"filename\" not found"},
                   });

  // A 32-bit process's event has pointers of 4 bytes.
  UserData narrowData;
  narrowData.add<uint32_t>(0x8A1B2C3D)
      .add<uint32_t>(0x8A1B2C40)
      .add<uint32_t>(7788)
      .add<uint32_t>(0x01000060)
      .add<uint32_t>(0x80)
      .add<uint32_t>(0x7)
      .wideText(L"\\Device\\HarddiskVolume3\\x.txt");
  // The same schema read with 4-byte pointers: FileObject starts at byte 4 and the name at byte 24
  // (4 + 4 + 4 × 4).
  expectProperties(recordOf(narrowData, EVENT_HEADER_FLAG_32_BIT_HEADER), schema,
                   {
                       {"FileObject", "0x8A1B2C40"},
                       {"FileName", "\\Device\\HarddiskVolume3\\x.txt"},
                   });
}

TEST(WindowsEventTracing, ProcessStartEventProperties) {
  Schema schema({
      {"ProcessID", kUInt32, kOutPid},
      {"CreateTime", kFileTime},
      {"ParentProcessID", kUInt32, kOutPid},
      {"SessionID", kUInt32},
      {"Flags", kUInt32},
      {"ImageName", kUnicodeString},
      {"ImageChecksum", kUInt32, kOutHexInt32},
      {"TimeDateStamp", kUInt32, kOutHexInt32},
      {"PackageFullName", kUnicodeString},
      {"PackageRelativeAppId", kUnicodeString},
  });
  // SessionID and Flags are written but not checked, since they set the offsets of everything
  // after them.
  UserData data;
  // 2024-03-01T12:30:45.1234567Z as a FILETIME.
  data.add<uint32_t>(4242)
      .add<uint64_t>(133537698451234567)
      .add<uint32_t>(1000)
      .add<uint32_t>(1)
      .add<uint32_t>(0)
      .wideText(L"\\Device\\HarddiskVolume3\\Program Files\\Google\\Chrome\\chrome.exe")
      .add<uint32_t>(0x2E4F1A)
      .add<uint32_t>(0x65A0B1C2)
      .wideText(L"")
      .wideText(L"App");
  // kOutPid prints in decimal. The empty PackageFullName reads as "" and the text after it still
  // reads, so the empty text took just its two-byte NUL.
  expectProperties(
      recordOf(data), schema,
      {
          {"ProcessID", "4242"},
          {"CreateTime", "2024-03-01T12:30:45.1234567Z"},
          {"ParentProcessID", "1000"},
          {"ImageName", "\\Device\\HarddiskVolume3\\Program Files\\Google\\Chrome\\chrome.exe"},
          {"TimeDateStamp", "0x65A0B1C2"},
          {"PackageFullName", ""},
          {"PackageRelativeAppId", "App"},
      });
}

TEST(WindowsEventTracing, OtherTypesCountsAndLengths) {
  const uint8_t sid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};  // S-1-5-32-544
  const GUID guid{0x22FB2CD6, 0x0E7B, 0x422B, {0xA0, 0xC7, 0x2F, 0xAD, 0x1F, 0xD0, 0xE7, 0x16}};
  Schema schema({
      {"Small", kInt8},
      {"Flag", kBoolean},
      {"Size", kUInt16},
      {"Blob", kBinary, 0, PropertyParamLength, 1, 2},  // length: property 2
      {"Count", kUInt8},
      {"Ids", kUInt32, 0, PropertyParamCount, 4},  // count: property 4
      {"Fixed", kAnsiString, 0, PropertyParamFixedLength, 1, 3},
      {"Owner", kSid},
      {"Provider", kGuidType},
      {"Counted", kCountedString},
      {"Negative", kInt32},
      {"Big", kUInt64},
  });
  UserData data;
  // Flag is a 4-byte 1 read as "true". Count is one byte holding 2, the count of Ids, so Ids spans
  // 8 bytes.
  data.add<int8_t>(-5)
      .add<uint32_t>(1)
      .add<uint16_t>(3)
      .raw({0xDE, 0xAD, 0x01})
      .add<uint8_t>(2)
      .add<uint32_t>(10)
      .add<uint32_t>(20)
      .raw({'a', 'b', 'c'})
      .raw(sid, sizeof sid)
      .add(guid)
      .add<uint16_t>(4)
      .raw({'h', 0, 'i', 0})
      .add<int32_t>(-70000)
      .add<uint64_t>(18446744073709551615ULL);
  // Ids, an array of two, gives an error, yet Fixed and every property after it read, so the
  // array's size was still taken from Count.
  expectProperties(recordOf(data), schema,
                   {
                       {"Small", "-5"},
                       {"Flag", "true"},
                       {"Blob", "0xDEAD01"},
                       {"Ids", nullptr, "property \"Ids\" cannot be decoded"},
                       {"Fixed", "abc"},
                       {"Owner", "S-1-5-32-544"},
                       {"Provider", "{22FB2CD6-0E7B-422B-A0C7-2FAD1FD0E716}"},
                       {"Counted", "hi"},
                       {"Negative", "-70000"},
                       {"Big", "18446744073709551615"},
                   });
}

TEST(WindowsEventTracing, DataThatDoesNotFitTheSchema) {
  Schema schema(fileCreateSchema());
  // The data ends inside the third property.
  UserData shortData;
  // 18 bytes: the pointers take 16 and IssuingThreadId needs 4 more but finds 2. Every property
  // from there on fails, the name included, while Irp and FileObject still read.
  shortData.add<uint64_t>(1).add<uint64_t>(2).add<uint16_t>(3);
  expectProperties(
      recordOf(shortData), schema,
      {
          {"FileObject", "0x2"},
          {"IssuingThreadId", nullptr, "property \"IssuingThreadId\" cannot be decoded"},
          {"FileName", nullptr, "property \"FileName\" cannot be decoded"},
      });

  // A file name without its NUL runs to the end of the data.
  UserData unterminated;
  // 32 bytes of fixed fields, then "ab" as UTF-16 with no NUL after it.
  unterminated.add<uint64_t>(1).add<uint64_t>(2).add<uint32_t>(3).add<uint32_t>(4).add<uint32_t>(5);
  unterminated.add<uint32_t>(6).raw({'a', 0, 'b', 0});
  expectProperties(recordOf(unterminated), schema, {{"FileName", "ab"}});

  // A type not read here makes every later property unreadable; a count
  // naming a property that is not an integer likewise.
  Schema unknown({{"Odd", 9999}, {"After", kUInt32}});
  UserData four;
  four.add<uint32_t>(1).add<uint32_t>(2);
  expectProperties(recordOf(four), unknown,
                   {{"After", nullptr, "property \"After\" cannot be decoded"}});
  // Ids takes its count from property 0, Name, which is a string, so neither Ids's size nor
  // After's place can be found.
  Schema badCount(
      {{"Name", kUnicodeString}, {"Ids", kUInt32, 0, PropertyParamCount, 0}, {"After", kUInt32}});
  UserData named;
  named.wideText(L"x").add<uint32_t>(1);
  expectProperties(recordOf(named), badCount,
                   {{"After", nullptr, "property \"After\" cannot be decoded"}});

  // A schema smaller than the properties it counts is read as none.
  Schema cut(fileCreateSchema());
  // With its own counts, the cut schema reads like the first one.
  expectProperties(recordOf(shortData), cut, {{"Irp", "0x1"}});
  // A thousand properties cannot fit in the schema's size, so the schema is read as having none
  // and even the first property fails.
  cut.info().PropertyCount = 1000;
  cut.info().TopLevelPropertyCount = 1000;
  expectProperties(recordOf(shortData), cut,
                   {{"Irp", nullptr, "property \"Irp\" cannot be decoded"}});
}

TEST(WindowsEventTracing, EventIdFilterBytes) {
  const uint16_t ids[] = {12, 0x1234};
  // The ids follow a four-byte head, each as two bytes with the low byte first, so 0x1234 becomes
  // 0x34, 0x12.
  EXPECT_EQ(win::eventIdFilter(ids), (std::vector<uint8_t>{1, 0, 2, 0, 12, 0, 0x34, 0x12}));
  // An empty list gives no bytes at all.
  EXPECT_TRUE(win::eventIdFilter({}).empty());
}

// A session of the test's own through the system's calls. Wine's trace
// control calls are stubs that answer success and keep no session, and its
// OpenTrace refuses every consumer; Windows (run as an administrator) keeps
// the session and stops it by name.
TEST(WindowsEventTracing, SessionOfTheTestsOwn) {
  // The name is the same on every run.
  auto session = systemEventTracing().newRealTimeSession("Pelagrin-PlatformTest");
  const bool wine = wintest::underWine();
  if (!wine) {
    // On Windows, stopping before any provider is enabled must fail with kNoSuchSession: no
    // session of this name may be running, and making the object starts none.
    auto none = session->stop();
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is(base::Code::kNoSuchSession)) << none.error().message();
  }
  TraceProvider provider;
  provider.name = "Microsoft-Windows-Kernel-Process";
  provider.guid = *parseGuid("{22FB2CD6-0E7B-422B-A0C7-2FAD1FD0E716}");
  // The provider is enabled only for this keyword and event id 1.
  provider.matchAnyKeyword = 0x10;
  provider.eventIds = {1};
  auto enabled = session->enableProvider(provider);
  ASSERT_TRUE(enabled) << enabled.error().message();

  std::stop_source cancel;
  auto consumer = systemEventTracing().newRealTimeConsumer(
      cancel.get_token(), *session, [](const TraceEvent&) { return base::success(); });
  auto started = consumer->start();
  if (wine) {
    ASSERT_FALSE(started);
    // rfind at position 0 tests for a prefix, so only the start of the error text, the failing
    // call's name, is checked.
    EXPECT_EQ(started.error().message().rfind("OpenTraceW: ", 0), 0u) << started.error().message();
  } else {
    ASSERT_TRUE(started) << started.error().message();
  }
  // Stop is requested before close, which then waits up to 10 seconds for the consumer to end.
  cancel.request_stop();
  auto closed = consumer->close(base::Duration(std::chrono::seconds(10)));
  EXPECT_TRUE(closed) << closed.error().message();
  // The session is stopped only after its consumer is closed; this succeeds under wine as well.
  auto stopped = session->stop();
  EXPECT_TRUE(stopped) << stopped.error().message();
  if (!wine) {
    // A second stop fails with kNoSuchSession rather than reporting success for a session already
    // gone.
    auto again = session->stop();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(base::Code::kNoSuchSession));
  }
}

}  // namespace
}  // namespace platform
