// Stands in for a program that another starts (the studio, started by the viewer): writes its
// command line and then each argument as the usual rules split it, one a line in UTF-8, to
// command_line.txt beside itself, for the end-to-end tests. The file appears whole or not at all.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t module[32768];
    const DWORD length = GetModuleFileNameW(nullptr, module, 32768);
    if (length == 0 || length >= 32768) return 1;
    std::wstring folder(module, length);
    folder.resize(folder.find_last_of(L'\\') + 1);

    std::string text = utf8(GetCommandLineW()) + "\n";
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return 1;
    for (int i = 1; i < count; ++i) text += utf8(arguments[i]) + "\n";
    LocalFree(arguments);

    const std::wstring partial = folder + L"command_line.tmp";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    const bool written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size();
    CloseHandle(file);
    if (!written) return 1;
    return MoveFileExW(partial.c_str(), (folder + L"command_line.txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
