// The lenient decoder of the page report (`PageSignals`).
//
// The extension's scripts name one observation in several ways and send
// flags as booleans, numbers or text, so every field has a list of keys that
// the decoder tries in order and a reader that accepts several JSON types; a
// field whose keys give nothing usable keeps its zero value. The fields, their
// readers and their keys are listed once, in page_signal_fields.h.
//
// Reader rules (the first key whose value the reader can use ends the
// search; "next key" means the search goes on):
//   Flag        bool: its value; number: true when not 0; string: true when
//               it equals "true" ignoring letter case, else false (not
//               trimmed). Null, array, object: next key.
//   Count       number: truncated toward zero, outside the int64 range the
//               least int64; string: trimmed, read as a decimal integer
//               (optional sign, digits, in range), else next key.
//   CountNumbersOnly  one key; a number as under Count, anything else 0.
//   SocialBrandHits   Count over the first key; only while still 0, Count
//               over the second.
//   Text        the first string, as sent. TextLower: then lower-cased.
//   ListLower   the first array: its strings lower-cased, other elements
//               dropped; an empty array gives an empty (present) list.
//   ListTrimLower  as ListLower, each string trimmed first.
//   ListAsSent  one key; an array gives its strings unchanged.
//   CountMap    the first object that yields an entry: names trimmed and
//               lower-cased, values as under Count (strings trimmed and read
//               as decimal integers); other members dropped.
//   Number      number: its value; string: trimmed and read as Go's
//               strconv.ParseFloat does, else next key.
//   IntList     the first array: its numbers truncated as under Count; an
//               empty array gives an empty (present) list.
//   Forms, Indicators: see decodePageSignals below.
//   Derived     InlineB64Count, InlineB64MaxLen (deriveInlineB64Metrics).
//   Scoring     ScriptObfuscation, set by the page scoring; never decoded.
//
// Absent and empty lists are kept apart: a TextList or IntList is nullopt
// when no key gave an array, and an empty vector when the array held nothing
// usable. A CountMap is empty exactly when no key gave a usable object.
#pragma once

#include <span>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"
#include "records/page_signals.h"

namespace records {

// Decodes a page report leniently into a fresh record.
//
// `report` is the value of the request's "signals" member. The caller treats
// a missing or null member as "no report" and does not call this; a null
// value given anyway decodes to the all-zero record. The result is an error
// only when `report` is neither an object nor null, or holds anywhere (also
// in members no field reads) a number beyond the float64 range such as 1e400;
// "/score" answers such an error with 400 "bad json". Nothing else fails.
//
// Member names match exactly and only among the object's own members; when
// a name occurs twice the later member counts. Forms come from "forms" and,
// only when that gave none, from "Forms"; each object element gives one
// PageForm (Method: first string of "method", "Method", upper-cased;
// ActionETLD1: "action_etld1", "ActionETLD1", lower-cased; HasPwd: the flag
// rule over "hasPwd", "HasPwd", "haspwd", "has_pwd"). Indicators likewise
// from "inlineScriptIndicators", then "InlineScriptIndicators" (Snippet as
// sent from "snippet"/"Snippet", the counts by the Count rule over the
// lower-camel then the Pascal key). Last, deriveInlineB64Metrics runs.
// ScriptObfuscation is never read from the report.
//
// The record's texts are views: a text the decoder keeps as sent (or that
// its lower- or upper-casing leaves as it is) is a view into the document,
// and only a text it changes is copied, into storage the record holds.
//
// Here the record views `report`'s own document, which must outlive it.
base::Result<PageSignals> decodePageSignals(const base::json::Value& report);
// The record holds `document`; `report` is a value inside it (its root when
// nullptr).
base::Result<PageSignals> decodePageSignals(base::json::Document document,
                                            const base::json::Value* report = nullptr);
// As above, into `out`, a fresh (all-zero) record that the caller holds.
base::Result<void> decodePageSignalsInto(base::json::Document document,
                                         const base::json::Value* report, PageSignals& out);
// Parses `text` as one JSON value (base::json::parse) and decodes it; the
// record holds the document.
base::Result<PageSignals> decodePageSignals(std::string_view text);

// InlineB64Count := the sum of the indicators' positive Base64Sequences
// (wrapping); InlineB64MaxLen := the largest of each indicator's MaxLen when
// it is at least 1, else its snippet's length in bytes (0 with no
// indicators).
void deriveInlineB64Metrics(PageSignals& s);

// The flag rule over `keys` of `object` (false when none is usable or
// `object` is not an object).
bool getBoolFrom(const base::json::Value& object, std::span<const std::string_view> keys);

}  // namespace records
