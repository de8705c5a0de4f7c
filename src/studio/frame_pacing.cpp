#include "studio/frame_pacing.hpp"

namespace kalvix::studio {

NextFrame FramePacer::after_frame(bool handled_input, std::uint64_t picture, bool repaint_now,
                                  std::optional<Clock::duration> repaint_after, Clock::time_point started) {
    const bool changed = last_picture_ != picture;
    last_picture_ = picture;
    due_ = repaint_after ? std::optional(deadline(*repaint_after, started)) : std::nullopt;
    NextFrame next{repaint_now, due_};
    if (handled_input) {
        settling_ = 0;
        next.now = true;
    } else if (changed && !repaint_after && settling_ < MAX_SETTLING_FRAMES) {
        // A timed frame is coming anyway (a clip plays): it settles the picture without extra work.
        ++settling_;
        next.now = true;
    } else if (!changed) {
        settling_ = 0;
    }
    return next;
}

Clock::time_point FramePacer::deadline(Clock::duration delay, Clock::time_point started) {
    // Frames drawn for input before the deadline leave it where it is.
    if (due_ && started < *due_) return *due_;
    // On time or a little late: the next period follows the last. Further behind (a stalled or
    // busy system), start afresh rather than draw the missed frames in a burst.
    if (due_ && started - *due_ < delay) return *due_ + delay;
    return started + delay;
}

std::optional<std::int64_t> wait_units(const NextFrame& next, Clock::time_point now, Clock::duration unit) {
    if (next.now) return 0;
    if (!next.at) return std::nullopt;
    if (*next.at <= now || unit <= Clock::duration::zero()) return 0;
    const Clock::duration left = *next.at - now;
    return (left + unit - Clock::duration(1)) / unit;
}

}  // namespace kalvix::studio
