/*
 * Writes and reads whole files in binary mode, so line endings and zero bytes come back unchanged.
 */
#include "support/text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vlm::testing {

void writeTextFile(const std::string& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // The temporary stream closes at the end of this statement, flushing the text.
  std::ofstream(path, std::ios::binary) << text;
}

std::string readTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace vlm::testing
