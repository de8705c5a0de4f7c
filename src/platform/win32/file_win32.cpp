/*
 * Windows file reading: InputFile keeps a CreateFileW handle as an integer, with -1 meaning
 * closed, and every failure becomes text from os_error_text, the system's message followed by its
 * numeric code.
 */
#include <windows.h>

#include "platform/file.hpp"
#include "base/text.hpp"

namespace kalvix::platform {

std::string os_error_text(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When FormatMessageW gives no text, a fixed fallback is used; any buffer it allocated is
    // freed with LocalFree either way.
    std::wstring wide = length && text ? std::wstring(text, length) : std::wstring(L"Unknown error");
    if (text) LocalFree(text);
    // System messages end with a line break; trailing blanks are cut so the code follows directly,
    // as in "message (os error 5)".
    while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'\n' || wide.back() == L'\r' ||
                             wide.back() == L'\t')) {
        wide.pop_back();
    }
    return utf16_to_utf8(wide) + " (os error " + std::to_string(code) + ")";
}

static HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    // All sharing modes are allowed, so the file can be read while others write, rename or delete
    // it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(os_error_text(static_cast<int>(GetLastError())));
    return InputFile(reinterpret_cast<std::intptr_t>(h));
}

void InputFile::close() noexcept {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

Result<std::size_t> InputFile::read(std::uint8_t* buffer, std::size_t size) {
    // At most 0x40000000 bytes per call so the size fits a DWORD; the caller gets a short count
    // and reads again.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), buffer, chunk, &got, nullptr)) {
        const DWORD code = GetLastError();
        // End of file and a closed pipe come back as a zero-byte read, not as errors.
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t{0};
        return fail(os_error_text(static_cast<int>(code)));
    }
    return static_cast<std::size_t>(got);
}

Result<void> InputFile::rewind() {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(as_handle(handle_), zero, nullptr, FILE_BEGIN)) {
        return fail(os_error_text(static_cast<int>(GetLastError())));
    }
    return {};
}

Result<std::uint64_t> InputFile::size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle_), &size)) return fail(os_error_text(static_cast<int>(GetLastError())));
    return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace kalvix::platform
