#include "studio/frame_pacing.hpp"

namespace kalvix::studio {

NextFrame FramePacer::after_frame(bool handled_input, std::uint64_t picture, bool repaint_now,
                                  std::optional<Clock::time_point> repaint_at) {
    const bool changed = last_picture_ != picture;
    last_picture_ = picture;
    NextFrame next{repaint_now, repaint_at};
    if (handled_input) {
        settling_ = 0;
        next.now = true;
    } else if (changed && !repaint_at && settling_ < MAX_SETTLING_FRAMES) {
        // A timed frame is coming anyway (a clip plays): it settles the picture without extra work.
        ++settling_;
        next.now = true;
    } else if (!changed) {
        settling_ = 0;
    }
    return next;
}

}  // namespace kalvix::studio
