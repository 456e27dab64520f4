/*
 * Splits a file read in chunks into lines, joining a line that spans chunk boundaries in a buffer
 * and handing each finished line to the caller. The modification time comes back only when every
 * chunk was read.
 */
#include "refdata/line_file.h"

#include <string>

#include "base/files.h"

namespace refdata {

base::Result<base::Time> readLineFile(
    const std::string& path, const std::function<void(int64_t, std::string_view)>& onLine) {
  int64_t lineNo = 0;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(++lineNo, line);
  };
  // `line` holds the start of the current line; it never grows past
  // kMaxLineBytes.
  std::string line;
  auto mtime = base::readFileChunks(path, [&](std::string_view chunk) -> base::Result<void> {
    while (!chunk.empty()) {
      const size_t lf = chunk.find('\n');
      const std::string_view part = chunk.substr(0, lf);
      // The check counts the buffered start plus this piece, so a line spread over many chunks
      // fails once its total reaches the limit; 65000 buffered bytes plus a 536-byte piece fails.
      if (line.size() + part.size() >= kMaxLineBytes) return base::Error(std::string(kLineTooLong));
      if (lf == std::string_view::npos) {
        line.append(part);
        break;
      }
      // A line wholly inside one chunk is handed over as a view into the chunk, with no copy.
      if (line.empty()) {
        emit(part);
      } else {
        line.append(part);
        emit(line);
        line.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
    return base::success();
  });
  if (!mtime) return mtime.error();
  // A last line without a line feed sits only in the buffer; an empty tail after a final line feed
  // is not emitted.
  if (!line.empty()) emit(line);
  return *mtime;
}

}  // namespace refdata
