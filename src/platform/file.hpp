#pragma once
// File reading behind one small interface. Failures read "<system message> (os error N)".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_list.hpp"
#include "base/byte_source.hpp"
#include "base/error.hpp"

namespace kalvix::platform {

// "<the system's message for code> (os error <code>)", trailing white space removed.
std::string os_error_text(int code);

// A file opened for reading, unbuffered; the caller brings its own buffer.
class InputFile final : public ByteSource {
public:
    static Result<InputFile> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override;

    // Reads up to size bytes; 0 means the end of the file.
    Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override;
    // Returns to the start of the file.
    Result<void> rewind() override;
    // The file's size in bytes, as the file system reports it now.
    Result<std::uint64_t> size();

private:
    explicit InputFile(std::intptr_t handle) : handle_(handle) {}
    void close() noexcept;
    std::intptr_t handle_ = -1;
};

// Reads a whole file.
Result<ByteList> read_file(const std::filesystem::path& path);

// Reads what is left of an open file. size_hint, the size the file system reported, sizes the
// one allocation that a file of that size needs; a file that grew meanwhile is still read whole.
Result<ByteList> read_rest(InputFile& file, std::uint64_t size_hint);

}  // namespace kalvix::platform
