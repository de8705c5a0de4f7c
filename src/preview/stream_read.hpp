#pragma once
// Reading the host's file stream into memory, with the platform's stream read given as a function
// so that the rules can be tried without the platform.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "base/byte_list.hpp"

namespace kalvix {

// The platform's result codes, as the stream and the host see them.
using HResult = std::int32_t;
inline constexpr HResult RESULT_OK = 0;
inline constexpr HResult RESULT_FALSE = 1;
inline constexpr HResult RESULT_FAIL = static_cast<HResult>(0x80004005);
inline constexpr HResult RESULT_INVALID_ARGUMENT = static_cast<HResult>(0x80070057);

inline constexpr std::uint32_t READ_CHUNK_BYTES = 65536;
inline constexpr std::size_t MAX_STREAM_BYTES = 134217728;
inline constexpr std::size_t MIN_GLB_BYTES = 12;

// Reads up to size bytes into buffer, setting *count to the number read, as IStream::Read does.
using StreamReader = std::function<HResult(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count)>;

// The whole stream from where it stands, in chunks of READ_CHUNK_BYTES, until a read returns
// RESULT_FALSE or no bytes. A failing read gives its own code; a read claiming more than it was
// asked for, more than MAX_STREAM_BYTES in all, or too little memory gives RESULT_FAIL; fewer than
// MIN_GLB_BYTES or no GLB magic gives RESULT_INVALID_ARGUMENT.
std::expected<std::shared_ptr<const ByteList>, HResult> read_glb_stream(const StreamReader& read);

}  // namespace kalvix
