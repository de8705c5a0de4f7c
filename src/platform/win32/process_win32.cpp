/*
 * Windows process helpers: GetModuleFileNameW finds the running executable, and CreateProcessW
 * starts another program with one quoted argument and this process's standard handles.
 */
#include <windows.h>

#include <string>

#include "platform/file.hpp"
#include "platform/process.hpp"

namespace kalvix::platform {

Result<std::filesystem::path> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(os_error_text(static_cast<int>(GetLastError())));
        // A full buffer means the name was cut short.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        // The buffer doubles from MAX_PATH; a name still cut short at 32768 characters is reported
        // as ERROR_INSUFFICIENT_BUFFER.
        if (buffer.size() >= 32768) return fail(os_error_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

Result<void> start_detached(const std::filesystem::path& program, const std::filesystem::path& argument) {
    std::wstring line = windows_command_line(program.native(), argument.native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The standard handles are passed explicitly, with inheritance turned on in the CreateProcessW
    // call below.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return fail(os_error_text(static_cast<int>(GetLastError())));
    }
    // Nothing waits for the new process, so both handles are closed at once; closing them does not
    // end it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
}

}  // namespace kalvix::platform
