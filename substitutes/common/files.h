// Reading and writing the substitutes' data files. Reads take only regular files, opened without
// blocking and read to a size limit, so a FIFO or a device in a file's place neither hangs a
// call nor fills the memory. Writes follow the core's rules for its own files, in one place, so
// every substitute replaces its files the same safe way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vlm::substitute {

enum class FileRead {
  Read,     // content holds the whole file
  Missing,  // nothing at path
  Refused,  // there, but no regular file, larger than limit, or unreadable; content is empty
};

FileRead readRegularFile(const std::string& path, size_t limit, std::string& content);

// Appends bytes to the file being written; false when they could not be written.
using FileAppend = std::function<bool(const char* data, size_t size)>;
// Produces a file's content through append; false abandons the write.
using FileContent = std::function<bool(const FileAppend& append)>;

// Replaces the file at path whole or not at all: the content goes to a fresh temporary file
// beside it (path + "." + six letters or digits, made exclusively, so no planted link and no
// other writer's file is ever written through), is flushed to disk and renamed over path.
// Readers see the old file or the new one; a failure (a full disk, content answering false)
// leaves the old one and no temporary. An existing file keeps its permissions, a new one gets
// the usual ones for the account; a symlink at path is replaced, never followed. The folder
// must exist. false, with error saying why (and errno the cause on POSIX), when not replaced.
bool replaceFile(const std::string& path, const FileContent& content, std::string& error);
bool replaceFile(const std::string& path, std::string_view content, std::string& error);

// Removes what replaceFile leaves beside path when a process ends in the middle of a write: the
// regular files named as its temporaries, older than this call and held by no live writer.
// Anything else is left alone. Returns how many were removed.
size_t removeStaleTemporaries(const std::string& path);

}  // namespace vlm::substitute
