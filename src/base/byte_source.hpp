#pragma once
// Where a reader's bytes come from: an open file (platform::InputFile) in the programs, bytes in
// memory in tests, fuzzing and wherever a file is already held whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/error.hpp"

namespace kalvix {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes into buffer; 0 means the end.
    virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
    // Returns to the first byte.
    virtual Result<void> rewind() = 0;
    // The next size bytes where they already lie, consumed, for a source that holds them in
    // memory; nothing (and nothing consumed) for any other source or when fewer are left.
    virtual std::optional<std::span<const std::uint8_t>> view(std::size_t size) {
        (void)size;
        return std::nullopt;
    }

protected:
    ByteSource() = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
};

// Bytes in memory (which must outlive the source), handed out at most chunk bytes per read so
// that readers can be tried on short reads.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}

    Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, bytes_.size() - offset_});
        if (n > 0) std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }

    Result<void> rewind() override {
        offset_ = 0;
        return {};
    }

    std::optional<std::span<const std::uint8_t>> view(std::size_t size) override {
        if (size > bytes_.size() - offset_) return std::nullopt;
        const auto out = bytes_.subspan(offset_, size);
        offset_ += size;
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t chunk_;
    std::size_t offset_ = 0;
};

// Reads exactly size bytes unless the source ends first: true when all arrived.
inline Result<bool> read_exact(ByteSource& source, std::uint8_t* buffer, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
        auto n = source.read(buffer + got, size - got);
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return false;
        got += *n;
    }
    return true;
}

}  // namespace kalvix
