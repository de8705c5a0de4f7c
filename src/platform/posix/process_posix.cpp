#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "platform/process.hpp"

namespace kalvix::platform {

Result<std::filesystem::path> current_executable_path() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return fail(os_error_text(errno));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
        }
        if (buffer.size() >= (std::size_t{1} << 20)) return fail(os_error_text(ENAMETOOLONG));
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// Only async-signal-safe calls are allowed between fork and exec: the caller may have threads.
[[noreturn]] void report_and_exit(int pipe_fd, int code) {
    const ssize_t ignored = ::write(pipe_fd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

Result<void> start_detached(const std::filesystem::path& program, const std::filesystem::path& argument) {
    const std::string program_text = program.native();
    const std::string argument_text = argument.native();
    char* const argv[] = {const_cast<char*>(program_text.c_str()), const_cast<char*>(argument_text.c_str()),
                          nullptr};

    // The exec error travels back through a pipe that closes by itself on a successful exec.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));

    // Fork twice so that the program is adopted by init: it is never waited for and leaves no
    // zombie behind.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return fail(os_error_text(code));
    }
    if (middle == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) report_and_exit(fds[1], errno);
        if (child == 0) {
            ::execv(argv[0], argv);
            report_and_exit(fds[1], errno);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof code)) return fail(os_error_text(code));
    return {};
}

}  // namespace kalvix::platform
