#pragma once
// Text conversions at the platform edge. Inside the program text is UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

namespace kalvix {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::wstring_view text);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring utf8_to_utf16(std::string_view text);
// A path as text for the user, with U+FFFD for what does not convert.
std::string path_to_display(const std::filesystem::path& path);

}  // namespace kalvix
