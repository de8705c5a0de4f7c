// kalvix_install and kalvix_uninstall: one program, built twice with KALVIX_UNINSTALL 0 or 1.
#include <windows.h>

#include "installer/installer.hpp"
#include "installer/win32/system_win32.hpp"

#ifndef KALVIX_UNINSTALL
#error "KALVIX_UNINSTALL must be 0 (installer) or 1 (uninstaller)"
#endif

namespace {

// Returns only after a success; a failure ends the process with exit code 1.
void run(bool uninstall) {
    kalvix::installer::Win32System system;
    int code = 1;
    try {
        code = kalvix::installer::run(system, uninstall);
    } catch (...) {
        // Out of memory is the only thing that can be thrown; it is a failure like any other.
    }
    if (code != 0) ExitProcess(static_cast<UINT>(code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    run(KALVIX_UNINSTALL != 0);
    return 0;
}
