/*
 * Makes a path absolute with GetFullPathNameW, growing the buffer until the whole result fits.
 */
#include <windows.h>

#include <string>

#include "platform/file.hpp"
#include "platform/path.hpp"

namespace kalvix::platform {

Result<std::filesystem::path> make_absolute(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.empty()) return fail("cannot make an empty path absolute");
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return fail(os_error_text(static_cast<int>(GetLastError())));
        // Success returns the length without the NUL, so it is below the size; a 300-character
        // result first gives 301 with the 260-character buffer, then 300 after the resize.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        // Too small: length is the size needed, with the terminating NUL.
        buffer.resize(length);
    }
}

}  // namespace kalvix::platform
