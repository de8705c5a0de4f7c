#include "platform/file.hpp"

#include <limits>

namespace kalvix::platform {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    std::vector<std::uint8_t> bytes;
    // The reported size is only a hint: the file may change while it is read.
    if (auto size = file->size(); size && *size < std::numeric_limits<std::size_t>::max() / 2) {
        bytes.reserve(static_cast<std::size_t>(*size));
    }
    std::size_t used = 0;
    for (;;) {
        if (bytes.size() - used < 65536) bytes.resize(used + (used < 65536 ? 65536 : used));
        auto got = file->read(bytes.data() + used, bytes.size() - used);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) break;
        used += *got;
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace kalvix::platform
