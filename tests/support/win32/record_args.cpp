// A stand-in for a program that another starts (the studio started by the viewer, a program
// started detached): writes the command line it was given and the arguments the C runtime split
// it into (UTF-16, each ended by a NUL) to the file named by KALVIX_RECORD_ARGS, first under a
// temporary name, so that the file appears whole. A window program, as the programs it stands in
// for are.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t target[32768];
    const DWORD length = GetEnvironmentVariableW(L"KALVIX_RECORD_ARGS", target, 32768);
    if (length == 0 || length >= 32768) return 2;
    std::wstring record = GetCommandLineW();
    record += L'\0';
    for (int i = 0; i < __argc; ++i) {
        record += __wargv[i];
        record += L'\0';
    }
    const std::wstring partial = std::wstring(target) + L".part";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(record.size() * sizeof(wchar_t));
    const bool ok = WriteFile(file, record.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
}
