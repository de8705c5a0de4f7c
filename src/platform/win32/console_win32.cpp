/*
 * Windows standard output and error writes, plus an error box whose UTF-8 caption and text are
 * converted to UTF-16 for MessageBoxW.
 */
#include <windows.h>

#include <string>

#include "platform/console.hpp"
#include "base/text.hpp"

namespace kalvix::platform {

// A windowed program has no console; its standard handles are simply absent unless redirected.
void protect_standard_streams() {}

namespace {

void write_all(DWORD which, std::string_view text) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!text.empty()) {
        // Each WriteFile takes at most 0x10000000 bytes so the count fits a DWORD; a longer text
        // goes out in several calls.
        const DWORD chunk = text.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(text.size());
        DWORD wrote = 0;
        // A failed or zero-byte write ends the loop quietly, so a dead handle cannot keep it
        // turning.
        if (!WriteFile(handle, text.data(), chunk, &wrote, nullptr) || wrote == 0) return;
        text.remove_prefix(wrote);
    }
}

}  // namespace

void write_stdout(std::string_view text) { write_all(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_all(STD_ERROR_HANDLE, text); }

void show_error_box(std::string_view caption, std::string_view text) {
    const std::wstring wide_caption = utf8_to_utf16(caption);
    const std::wstring wide_text = utf8_to_utf16(text);
    MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR);
}

}  // namespace kalvix::platform
