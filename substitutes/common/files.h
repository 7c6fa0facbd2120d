// Reading the substitutes' data files (devices.json): only regular files, opened without
// blocking and read to a size limit, so a FIFO or a device in a file's place neither hangs a
// call nor fills the memory.
#pragma once

#include <cstddef>
#include <string>

namespace vlm::substitute {

enum class FileRead {
  Read,     // content holds the whole file
  Missing,  // nothing at path
  Refused,  // there, but no regular file, larger than limit, or unreadable; content is empty
};

FileRead readRegularFile(const std::string& path, size_t limit, std::string& content);

}  // namespace vlm::substitute
