// The registry's texts in `reg export`'s form, the same on both platforms: the Linux registry
// file is written in it, and an export of the real registry on Windows yields it.
#pragma once

#include <string>
#include <string_view>

#include "platform/system.h"

namespace vlm::sys::registry_text {

// UTF-16LE bytes into UTF-8; a lone surrogate becomes '?', as WideCharToMultiByte's default.
std::string utf16ToUtf8(std::string_view bytes);
// UTF-8 into UTF-16LE bytes; a byte that starts no valid sequence becomes U+FFFD, as
// MultiByteToWideChar makes it.
std::string utf8ToUtf16(std::string_view text);
// REG_SZ and REG_EXPAND_SZ, which the product holds as UTF-8 without their NUL.
bool isTextType(RegistryType type);
// text in double quotes, \ and " escaped.
std::string quoted(const std::string& text);
// One value's line ("Name"=..., @=... for the default value): a text quoted, a DWORD as
// dword:XXXXXXXX, anything else as hex(N): bytes (texts in UTF-16 with their NUL), wrapped as
// `reg export` wraps.
std::string valueLine(const RegistryValue& value);

}  // namespace vlm::sys::registry_text
