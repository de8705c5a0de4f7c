// Starts a program with one path argument that may hold UTF-16 no shell can type (a lone
// surrogate), waits for it and exits with its exit code; for the end-to-end tests.
//   start_with_path PROGRAM PATH     \uXXXX (four hex digits) in PATH stands for that UTF-16 code unit
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

std::wstring unescaped(const wchar_t* text) {
    std::wstring out;
    for (const wchar_t* p = text; *p; ++p) {
        if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6 && std::iswxdigit(p[2]) && std::iswxdigit(p[3]) &&
            std::iswxdigit(p[4]) && std::iswxdigit(p[5])) {
            const std::wstring hex(p + 2, 4);
            out.push_back(static_cast<wchar_t>(std::wcstoul(hex.c_str(), nullptr, 16)));
            p += 5;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: start_with_path PROGRAM PATH\n", stderr);
        return 2;
    }
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" \"" + unescaped(argv[2]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "start_with_path: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
