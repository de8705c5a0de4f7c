#pragma once
// When the native runner draws its next frame. Dear ImGui lays out from what the previous frame
// measured (table columns, pop-ups and tooltips appear one frame after they are asked for), so a
// frame that handled input is followed by another at once, and so on while the picture still
// changes. Without input or a timed request the runner then waits: an idle studio draws nothing.
#include <cstdint>
#include <optional>

#include "studio/toolkit.hpp"

namespace kalvix::studio {

struct NextFrame {
    bool now = false;                        // draw again without waiting for input
    std::optional<Clock::time_point> at;     // otherwise draw at this time at the latest
};

class FramePacer {
public:
    // Frames in a row that settle the picture without input; past them the runner waits for
    // input even if the picture still changes, so nothing can keep it busy.
    static constexpr int MAX_SETTLING_FRAMES = 8;

    // After each frame: whether it handled input (any event of the window), the digest of the
    // picture it drew, and what the application asked for (a frame at once, or after a delay).
    NextFrame after_frame(bool handled_input, std::uint64_t picture, bool repaint_now,
                          std::optional<Clock::time_point> repaint_at);

private:
    std::optional<std::uint64_t> last_picture_;
    int settling_ = 0;
};

}  // namespace kalvix::studio
