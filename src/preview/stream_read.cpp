/*
 * Reads a host stream into one shared byte list through a given read function, then checks for GLB
 * magic; an allocation failure becomes RESULT_FAIL.
 */
#include "preview/stream_read.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kalvix {

std::expected<std::shared_ptr<const ByteList>, HResult> read_glb_stream(const StreamReader& read) {
    try {
        std::vector<std::uint8_t> buffer(READ_CHUNK_BYTES);
        auto bytes = std::make_shared<ByteList>();
        for (;;) {
            std::uint32_t count = 0;
            const HResult result = read(buffer.data(), READ_CHUNK_BYTES, &count);
            if (result < 0) return std::unexpected(result);
            // The total test subtracts instead of adding so it cannot overflow: the list never
            // exceeds MAX_STREAM_BYTES here.
            if (count > READ_CHUNK_BYTES || count > MAX_STREAM_BYTES - bytes->size()) {
                return std::unexpected(RESULT_FAIL);
            }
            const std::size_t needed = bytes->size() + count;
            if (needed > bytes->capacity()) {
                // At least doubling, so that reading stays linear.
                bytes->reserve(std::max({2 * bytes->capacity(), needed, std::size_t{8}}));
            }
            bytes->insert(bytes->end(), buffer.data(), buffer.data() + count);
            // RESULT_FALSE marks a short final read, so its bytes are appended before stopping; a
            // success with zero bytes also ends the stream.
            if (result == RESULT_FALSE || count == 0) break;
        }
        if (bytes->size() < MIN_GLB_BYTES || std::memcmp(bytes->data(), "glTF", 4) != 0) {
            return std::unexpected(RESULT_INVALID_ARGUMENT);
        }
        return std::shared_ptr<const ByteList>(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return std::unexpected(RESULT_FAIL);
    }
}

}  // namespace kalvix
