// Event tracing's records read into ours, and ours written as the system's:
// pure functions over the structures, so that a test can build an event and
// its schema itself where the system (or wine) delivers none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/event_tracing.h"
#include "platform/windows/win32.h"

namespace platform::win {

Guid guidOf(const GUID& g);
GUID systemGuid(const Guid& g);

// The text of the property `name` of `record`'s user data, read by the
// event's schema `info` (`infoSize` bytes, as TdhGetEventInformation fills
// it): the top-level properties in their order, each sized by its input type
// with its count and length (fixed, or given by an earlier property), the
// pointers of the size the event's header says. The text: integers in
// decimal, or as 0x and upper-case hex digits when the property is a
// pointer or its output type is hex; booleans as true or false; strings as
// UTF-8 up to their NUL; a GUID braced; a SID in its S-1-... form; a FILETIME
// or SYSTEMTIME as an RFC 3339 UTC time; binary as 0x and hex digits.
// Errors: "property %q not found" when the schema has none of that name;
// "property %q cannot be decoded" when its bytes, or those before it, do not
// fit the data or their type is not one read here, or it is an array or a
// structure.
base::Result<std::string> traceProperty(const EVENT_RECORD& record, const TRACE_EVENT_INFO& info,
                                        size_t infoSize, std::string_view name);

// The filter that takes only the events of `ids` (EVENT_FILTER_EVENT_ID's
// bytes: include, the count, the ids), for an EVENT_FILTER_DESCRIPTOR of
// type kEventIdFilterType. Empty for no ids.
inline constexpr ULONG kEventIdFilterType = 0x80000200;
std::vector<uint8_t> eventIdFilter(std::span<const uint16_t> ids);

// A session's properties with room for its name after them, as StartTrace
// and ControlTrace take them.
struct SessionProperties {
  EVENT_TRACE_PROPERTIES properties;
  wchar_t name[1024];
};
// A real-time session's properties: the name's room, the clock, the buffers
// and a flush each second.
void initSessionProperties(SessionProperties& p);

}  // namespace platform::win
