// UTF-8 and the wide characters (UTF-16) of Windows' file API.
#pragma once

#include <string>

namespace kit {

// False when `text` is not valid UTF-8 (or holds a NUL): no path is made
// from a name that would be read as another one.
bool WideFromUtf8(const std::string& text, std::wstring* wide);
// Invalid UTF-16 (a lone surrogate) becomes U+FFFD.
std::string Utf8FromWide(const std::wstring& wide);

}  // namespace kit
