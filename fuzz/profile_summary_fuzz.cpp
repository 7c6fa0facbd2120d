// libFuzzer target for the ICC profile library's summary reader: any file either is refused
// or gives descriptions that are NUL-terminated UTF-8, copied whole or refused for a small
// buffer with the size needed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Praviel_x64.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "profile_summary_fuzz: %s\n", what);
  std::abort();
}

// Well-formed UTF-8: no stray continuation, overlong form, surrogate or value past U+10FFFF.
bool isUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t extra = 0;
    uint8_t low = 0x80;  // bounds of the second byte
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - at <= extra) return false;
    for (size_t i = 1; i <= extra; ++i) {
      const auto byte = static_cast<uint8_t>(text[at + i]);
      if (i == 1 ? (byte < low || byte > high) : (byte & 0xC0) != 0x80) return false;
    }
    at += extra + 1;
  }
  return true;
}

// The input as a file without touching the disk: an anonymous memory file, named through /proc.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("profile", MFD_CLOEXEC)) {
    if (fd_ < 0) fault("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& hold(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) {
      fault("writing the memory file failed");
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

void checkEntry(void* summary, int32_t index) {
  uint16_t language = 0;
  uint16_t country = 0;
  char buffer[1024];
  uint32_t length = sizeof buffer;
  const int32_t result =
      PravSummaryGetV4DescByIndex(summary, index, &language, &country, buffer, &length);
  if (result == 2) {
    if (length <= sizeof buffer) fault("a text that fits was refused");
    return;
  }
  if (result != 0) fault("an existing entry was refused");
  if (std::strlen(buffer) != length) fault("the length is not the text's");
  if (!isUtf8(std::string(buffer, length))) fault("a localized text is not UTF-8");
  if (length == 0) return;
  // One byte too small: refused, with the size needed.
  uint32_t tooSmall = length;
  if (PravSummaryGetV4DescByIndex(summary, index, &language, &country, buffer, &tooSmall) != 2 ||
      tooSmall != length + 1) {
    fault("a too small buffer was not refused with the size needed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  void* summary = nullptr;
  if (PravSummaryCreate(file.hold(data, size).c_str(), &summary) != 0) {
    if (summary != nullptr) fault("a refused file left a summary");
    return 0;
  }
  if (const char* v2 = PravSummaryGetV2Desc(summary)) {
    if (!isUtf8(v2)) fault("the version-2 description is not UTF-8");
  }
  const int32_t count = PravSummaryGetV4DescNum(summary);
  if (count < 0) fault("a negative entry count");
  for (int32_t index = 0; index < count; ++index)
    checkEntry(summary, index);
  uint16_t language = 0;
  uint16_t country = 0;
  char buffer[8];
  uint32_t length = sizeof buffer;
  if (PravSummaryGetV4DescByIndex(summary, count, &language, &country, buffer, &length) != 1) {
    fault("an entry past the end was not refused");
  }
  PravSummaryRelease(summary);
  return 0;
}
