// Reading the host's stream: the chunk loop, its limits and the GLB checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "preview/stream_read.hpp"

namespace kalvix {
namespace {

// The stream's byte at a position: a GLB magic, then a counting pattern.
std::uint8_t byte_at(std::size_t position) {
    return position < 4 ? static_cast<std::uint8_t>("glTF"[position]) : static_cast<std::uint8_t>(position * 7);
}

// A stream that answers each read from a script of steps; the last step repeats.
struct Step {
    std::uint32_t count;
    HResult result;
};

struct ScriptedStream {
    std::vector<Step> steps;
    std::size_t total = 0;  // bytes handed out so far, "glTF" first
    int reads = 0;

    StreamReader reader() {
        return [this](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) {
            const Step step = steps[std::min<std::size_t>(reads, steps.size() - 1)];
            ++reads;
            const std::uint32_t n = std::min(step.count, size);
            for (std::uint32_t k = 0; k < n; ++k) buffer[k] = byte_at(total + k);
            total += step.count;
            *count = step.count;
            return step.result;
        };
    }
};

constexpr HResult ACCESS_DENIED = static_cast<HResult>(0x80070005);

TEST(StreamRead, ReadsTheWholeStreamInChunks) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t size;  // 0: the read fails
        HResult failure;
        int reads;
    } cases[] = {
        {"ends with S_FALSE and its last bytes", {{READ_CHUNK_BYTES, RESULT_OK}, {100, RESULT_FALSE}}, READ_CHUNK_BYTES + 100, 0, 2},
        {"ends with S_OK and no bytes", {{20, RESULT_OK}, {30, RESULT_OK}, {0, RESULT_OK}}, 50, 0, 3},
        {"a short read is no end", {{5, RESULT_OK}, {10, RESULT_OK}, {0, RESULT_FALSE}}, 15, 0, 3},
        {"any other success code goes on", {{12, 2}, {0, RESULT_OK}}, 12, 0, 2},
        {"a failing read gives its code", {{READ_CHUNK_BYTES, RESULT_OK}, {0, ACCESS_DENIED}}, 0, ACCESS_DENIED, 2},
        {"more than was asked for", {{READ_CHUNK_BYTES + 1, RESULT_OK}}, 0, RESULT_FAIL, 1},
        {"too short", {{11, RESULT_FALSE}}, 0, RESULT_INVALID_ARGUMENT, 1},
        {"empty", {{0, RESULT_OK}}, 0, RESULT_INVALID_ARGUMENT, 1},
    };
    for (const Case& c : cases) {
        ScriptedStream stream{c.steps};
        const auto read = read_glb_stream(stream.reader());
        EXPECT_EQ(stream.reads, c.reads) << c.name;
        if (c.size == 0) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), c.failure) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ((*read)->size(), c.size) << c.name;
            for (std::size_t k = 0; k < c.size; ++k) ASSERT_EQ((**read)[k], byte_at(k)) << c.name << " at " << k;
        }
    }
}

TEST(StreamRead, AcceptsExactly128MiB) {
    for (const std::uint32_t last : {0u, 1u}) {
        // Whole chunks up to the limit, then last more bytes with S_FALSE.
        std::size_t given = 0;
        const auto read = read_glb_stream([&](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) {
            std::memcpy(buffer, "glTF", 4);
            if (given == MAX_STREAM_BYTES) {
                *count = last;
                return RESULT_FALSE;
            }
            *count = size;
            given += size;
            return RESULT_OK;
        });
        if (last == 0) {
            ASSERT_TRUE(read);
            EXPECT_EQ((*read)->size(), MAX_STREAM_BYTES);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), RESULT_FAIL);
        }
    }
}

TEST(StreamRead, ChecksTheMagic) {
    struct Case {
        std::string bytes;
        bool accepted;
    } cases[] = {
        {std::string("glTF\2\0\0\0\x0c\0\0\0", 12), true},
        {std::string("GLTF\2\0\0\0\x0c\0\0\0", 12), false},
        {std::string("glTF\2\0\0\0\x0c\0\0", 11), false},
        {"{\"asset\":{\"version\":\"2.0\"}}", false},
    };
    for (const Case& c : cases) {
        bool given = false;
        const auto read = read_glb_stream([&](std::uint8_t* buffer, std::uint32_t, std::uint32_t* count) {
            *count = given ? 0 : static_cast<std::uint32_t>(c.bytes.size());
            if (!given) std::memcpy(buffer, c.bytes.data(), c.bytes.size());
            given = true;
            return RESULT_OK;
        });
        EXPECT_EQ(read.has_value(), c.accepted) << c.bytes;
        if (!c.accepted) {
            EXPECT_EQ(read.error(), RESULT_INVALID_ARGUMENT) << c.bytes;
        }
    }
}

}  // namespace
}  // namespace kalvix
