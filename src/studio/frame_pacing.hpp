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
    // picture it drew, what the application asked for (a frame at once, or one after a delay),
    // and when the frame began.
    NextFrame after_frame(bool handled_input, std::uint64_t picture, bool repaint_now,
                          std::optional<Clock::duration> repaint_after, Clock::time_point started);

private:
    // A timed frame's delay counts from the deadline it was drawn for, not from when it was
    // drawn: waking and drawing take time, which would otherwise add to every period.
    Clock::time_point deadline(Clock::duration delay, Clock::time_point started);

    std::optional<std::uint64_t> last_picture_;
    int settling_ = 0;
    std::optional<Clock::time_point> due_;
};

// How long the runner waits for input before its next frame, in whole `unit`s rounded up, so the
// wait never ends before the deadline and comes back for another empty round; 0 when the frame is
// due; empty when no frame is timed (the wait has no time-out).
std::optional<std::int64_t> wait_units(const NextFrame& next, Clock::time_point now, Clock::duration unit);

}  // namespace kalvix::studio
