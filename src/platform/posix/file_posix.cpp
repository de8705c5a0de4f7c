/*
 * Implements InputFile and error texts on POSIX with raw descriptors. open, read and close map
 * straight onto the system calls. Interrupted calls are retried, and each failure is turned by
 * os_error_text into text such as "No such file or directory (os error 2)".
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.hpp"

namespace kalvix::platform {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string message = text ? text : "Unknown error";
    // Trailing spaces, tabs and line ends are trimmed so the " (os error N)" suffix follows the
    // text directly.
    while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '\t')) {
        message.pop_back();
    }
    return message + " (os error " + std::to_string(code) + ")";
}

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from passing into programs started later.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(os_error_text(errno));
    return InputFile(fd);
}

void InputFile::close() noexcept {
    // Setting -1 afterwards makes a second close, or the destructor after a move, a no-op.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Result<std::size_t> InputFile::read(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        // A result of 0 is passed on as the end of the file.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(os_error_text(errno));
    }
}

Result<void> InputFile::rewind() {
    // The offset goes back to 0 for a reader that needs a second pass over the same descriptor.
    if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) return fail(os_error_text(errno));
    return {};
}

Result<std::uint64_t> InputFile::size() {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(os_error_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace kalvix::platform
