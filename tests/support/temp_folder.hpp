#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it; for tests
// and fuzz targets that need files on disk.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace kalvix::testing {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "kalvix-test-") {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        // A folder that already exists belongs to someone else: try another name.
        do {
            path_ = base / (std::string(prefix) + std::to_string(seed()) + std::to_string(seed()));
        } while (!std::filesystem::create_directories(path_));
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes to name (UTF-8, as names inside model files are; folders in it are made)
    // and returns the file's path.
    std::filesystem::path write(std::string_view name, std::span<const std::uint8_t> bytes) const {
        return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        const std::filesystem::path file =
            path_ / std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kalvix::testing
