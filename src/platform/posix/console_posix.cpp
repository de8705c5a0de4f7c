/*
 * Implements the console calls on POSIX. Missing standard descriptors are filled with /dev/null
 * and SIGPIPE is ignored. Writes loop until all text is out or a real error stops them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console.hpp"

namespace kalvix::platform {

void protect_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails with EBADF only on a descriptor that is not open; any other outcome leaves
        // the descriptor alone.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open() takes the lowest free number, which is fd itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
    // With SIGPIPE ignored, a write to a closed pipe fails with an error, and write_all stops
    // there.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0) {
            // An interrupted write is retried. A short write loops on what remains.
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace

void write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text); }
void write_stderr(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace kalvix::platform
