// What the POSIX form (files_posix.cpp) and the Windows form (files_win32.cpp) of the
// substitutes' file helpers share: the temporaries' naming rule and the whole-text write.
#include <algorithm>
#include <random>

#include "substitutes/common/files.h"
#include "substitutes/common/temporary_names.h"

namespace vlm::substitute {

namespace detail {
namespace {

constexpr size_t kSuffixLength = 6;
constexpr std::string_view kSuffixCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string temporarySuffix() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kSuffixCharacters.size() - 1);
  std::string suffix;
  for (size_t i = 0; i < kSuffixLength; ++i)
    suffix += kSuffixCharacters[pick(engine)];
  return suffix;
}

bool isTemporaryName(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + 1 + kSuffixLength || !name.starts_with(target) ||
      name[target.size()] != '.')
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(target.size() + 1), name.end(),
                     [](char c) { return kSuffixCharacters.find(c) != std::string_view::npos; });
}

}  // namespace detail

bool replaceFile(const std::string& path, std::string_view content, std::string& error) {
  return replaceFile(
      path, [content](const FileAppend& append) { return append(content.data(), content.size()); },
      error);
}

}  // namespace vlm::substitute
