/*
 * Moves the handle of an InputFile and reads whole files. One buffer is sized from the reported
 * file size, then grown only if the file turns out longer.
 */
#include "platform/file.hpp"

#include <limits>

namespace kalvix::platform {

// The moved-from object is left at -1, so its destructor's close does nothing.
InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InputFile::~InputFile() { close(); }

Result<ByteList> read_file(const std::filesystem::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    // A failed size query becomes a hint of 0, which starts the buffer at one byte and then grows
    // it.
    auto size = file->size();
    return read_rest(*file, size ? *size : 0);
}

Result<ByteList> read_rest(InputFile& file, std::uint64_t size_hint) {
    constexpr std::size_t step = 65536;
    // One byte beyond the hint lets the end of the file be seen without growing the list.
    std::size_t capacity = step;
    // For a 1000-byte file the capacity is 1001: 1000 bytes are read, and the final 0-byte read
    // still has room, so no resize happens.
    if (size_hint < std::numeric_limits<std::size_t>::max() / 2) capacity = static_cast<std::size_t>(size_hint) + 1;
    ByteList bytes(capacity);
    std::size_t used = 0;
    for (;;) {
        // Growth doubles, by at least 65536 bytes.
        if (used == bytes.size()) bytes.resize(used + (used < step ? step : used));
        auto got = file.read(bytes.data() + used, bytes.size() - used);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) break;
        used += *got;
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace kalvix::platform
