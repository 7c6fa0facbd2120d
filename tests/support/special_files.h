// Special files in a data file's place, for tests that a command neither hangs on them nor reads
// without end: a FIFO with no writer, and a symlink to /dev/zero. And a full disk, for tests
// that a failed write keeps the old file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vlm::testing {

enum class SpecialFile { Fifo, EndlessDevice };

// Replaces whatever is at path (creating its folder) with the special file.
void placeSpecialFile(const std::string& path, SpecialFile kind);
const char* describe(SpecialFile kind);
inline const std::vector<SpecialFile> kSpecialFiles = {SpecialFile::Fifo,
                                                       SpecialFile::EndlessDevice};

// Runs work with writes past limit bytes of a file failing (EFBIG), as on a full disk.
void withFileSizeLimit(size_t limit, const std::function<void()>& work);

// Runs work on a helper thread and waits at most 20 s for it. A hang fails the test at once and
// ends the process (the stuck thread cannot be stopped), rather than waiting for the run's time
// limit.
void finishesQuickly(const std::string& what, const std::function<void()>& work);

}  // namespace vlm::testing
