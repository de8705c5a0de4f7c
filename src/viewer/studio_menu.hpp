#pragma once
// The viewer's right-click menu: one entry that opens the model in the studio, painted straight
// into the frame after the model.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kalvix::viewer {

inline constexpr std::string_view MENU_LABEL = "Open in kalvix Studio";
inline constexpr std::uint32_t MENU_BORDER_COLOR = 0x8995A6;
inline constexpr std::uint32_t MENU_FILL_COLOR = 0x242D3A;
inline constexpr std::uint32_t MENU_LABEL_COLOR = 0xFFFFFF;

// The open menu's box in physical pixels of the window's inner area.
struct StudioMenu {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t width = 0;
    std::size_t height = 0;

    bool operator==(const StudioMenu&) const = default;

    // Paints the bordered box and its label over a frame of frame_width x frame_height pixels
    // (pixels.size() == frame_width * frame_height), clipped to the frame.
    void draw(std::span<std::uint32_t> pixels, std::size_t frame_width, std::size_t frame_height) const;

    // Half-open: the right column and the bottom row past the box are outside.
    bool contains(double cursor_x, double cursor_y) const;
};

}  // namespace kalvix::viewer
