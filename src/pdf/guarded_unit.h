// The guarded units of a document's analysis: each extractor, the OCR stage
// and its recognition thread, the image-size test and the image hash. Each
// is known by a stable id: an extractor by its stage label, the others by
// the ids below, each with the line its guard logs after a crash (%v the
// crash value, %s the stack). The agent keeps the line of every id
// (worker/crash_lines.h); a worker names units only by id.
//
// In the agent's own process nothing observes the units. In the PDF worker
// the scoring run is handed an observer, which it puts in force on its
// thread for the run (UnitRun); it reports each unit to the agent as it starts and ends, so that
// a crash that ends the worker can be charged to the unit it happened in;
// and when the agent runs the document again after such a crash, the
// observer answers that unit's crash value, and the guard stores the crash
// result without running the unit again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pdf {

// A guarded unit that is not an extractor: its id and its crash line. A
// new one needs its row in kUnitLines, or the agent will not believe a
// worker that names it.
struct UnitLine {
  std::string_view id;
  std::string_view crashLine;
};
inline constexpr UnitLine kRunOCRUnit{"runOCR", "[pdf_ocr] PANIC in runOCR: %v\nstack:\n%s"};
inline constexpr UnitLine kOCRWorkerUnit{"ocrWorker",
                                         "[pdf_ocr] PANIC in OCR worker: %v\nstack:\n%s"};
inline constexpr UnitLine kSubstantialImageUnit{
    "hasSubstantialImage", "[pdf_signals] PANIC in hasSubstantialImage: %v\nstack:\n%s"};
inline constexpr UnitLine kImageHashUnit{"dHashImage",
                                         "[pdf_imagehash] PANIC in dHashImage: %v\nstack:\n%s"};
inline constexpr UnitLine kUnitLines[] = {kRunOCRUnit, kOCRWorkerUnit, kSubstantialImageUnit,
                                          kImageHashUnit};

class UnitObserver {
 public:
  virtual ~UnitObserver() = default;
  // The unit `unitId` starts on the calling thread. Returns the crash value
  // when the unit is known to have crashed in an earlier run of the same
  // document.
  virtual std::optional<std::string> enter(std::string_view unitId) = 0;
  // The unit that the calling thread entered last ends.
  virtual void leave() = 0;
  // The key of the unit the calling thread entered last ("" for none).
  virtual std::string currentKey() { return {}; }
  // The calling thread works for the unit `key` that another thread is in,
  // until `part`: a crash here is charged to that unit. Nothing is reported
  // as starting or ending.
  virtual void join(const std::string& key) { (void)key; }
  virtual void part() {}
};

// Puts `observer` in force for the units that the calling thread enters,
// for the scope of the object (a scoring run; the OCR worker thread for the
// run that starts it); the one in force before comes back at its end. A
// null observer observes nothing.
class UnitRun {
 public:
  explicit UnitRun(UnitObserver* observer);
  ~UnitRun();
  UnitRun(const UnitRun&) = delete;
  UnitRun& operator=(const UnitRun&) = delete;

 private:
  UnitObserver* previous_;
};

// The observer in force on the calling thread (none outside a run that was
// handed one); a thread that a run starts takes it along.
UnitObserver* unitObserver();

// Marks one unit for the scope of the object.
class GuardedUnit {
 public:
  explicit GuardedUnit(std::string_view unitId);
  ~GuardedUnit();
  GuardedUnit(const GuardedUnit&) = delete;
  GuardedUnit& operator=(const GuardedUnit&) = delete;

  // The crash value of this unit's crash in an earlier run; the guard then
  // stores its crash result in place of running the unit.
  const std::optional<std::string>& knownCrash() const { return known_; }

 private:
  UnitObserver* observer_;
  std::optional<std::string> known_;
};

// The unit the calling thread is in, taken there for a thread that works
// for it (JoinedUnit).
struct UnitTicket {
  UnitObserver* observer = nullptr;
  std::string key;
};
UnitTicket currentUnitTicket();

// Marks the calling thread as working for the unit of `ticket` for the
// scope of the object.
class JoinedUnit {
 public:
  explicit JoinedUnit(const UnitTicket& ticket);
  ~JoinedUnit();
  JoinedUnit(const JoinedUnit&) = delete;
  JoinedUnit& operator=(const JoinedUnit&) = delete;

 private:
  UnitObserver* observer_;
};

}  // namespace pdf
