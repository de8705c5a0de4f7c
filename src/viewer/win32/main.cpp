// The viewer program `kalvix.exe` on Windows: a windowed program without a console.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <vector>

#include "viewer/system_host.hpp"
#include "viewer/viewer_main.hpp"
#include "viewer/win32/win32_shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First: the benchmark's time includes everything that follows.
    const auto started = std::chrono::steady_clock::now();
    try {
        // Split by the usual Windows rules, as the shell's open command and CreateProcessW expect.
        int count = 0;
        LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
        std::vector<kalvix::viewer::NativeArgument> arguments;
        if (split) {
            for (int i = 1; i < count; ++i) arguments.emplace_back(split[i]);
            LocalFree(split);
        }
        kalvix::viewer::SystemHost host;
        kalvix::viewer::win32::Win32Presenter presenter;
        return kalvix::viewer::run_viewer(arguments, started, host, presenter, kalvix::viewer::win32::create_shell);
    } catch (...) {
        // Out of memory before or after the event loop: nothing is left to report it with.
        return 1;
    }
}
