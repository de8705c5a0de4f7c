#pragma once
// The product icon, drawn by code at any size: an isometric cube in blues (pale top, bright blue
// left face, deep blue right face) with a thin light outline on a transparent background. The
// viewer's window icon, the Windows icon group and the studio's icon all come from here.
#include <cstdint>
#include <vector>

namespace kalvix::ui {

struct IconImage {
    std::uint32_t size = 0;
    // size x size pixels, rows from the top, 4 bytes each: R, G, B and straight (not
    // premultiplied) alpha.
    std::vector<std::uint8_t> rgba;
};

IconImage draw_icon(std::uint32_t size);

}  // namespace kalvix::ui
