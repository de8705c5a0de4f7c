// Writes the programs' icon group as an .ico file, drawn by the product's own icon code. Built
// for the build machine and run during the build.
//   make_icon OUTPUT.ico
#include <array>
#include <cstdio>
#include <vector>

#include "ui/ico_file.hpp"
#include "ui/icon.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_icon OUTPUT.ico\n", stderr);
        return 2;
    }
    constexpr std::array<std::uint32_t, 7> SIZES{16, 24, 32, 48, 64, 128, 256};
    std::vector<kalvix::ui::IconImage> images;
    for (const std::uint32_t size : SIZES) images.push_back(kalvix::ui::draw_icon(size));
    const std::vector<std::uint8_t> bytes = kalvix::ui::ico_file(images);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
