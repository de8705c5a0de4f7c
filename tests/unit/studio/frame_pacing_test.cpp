// When the runner draws again: after input until the picture settles, never in a busy loop.
#include <gtest/gtest.h>

#include "studio/frame_pacing.hpp"

namespace kalvix::studio {
namespace {

using std::chrono::milliseconds;

struct Frame {
    bool input;
    std::uint64_t picture;
    bool repaint_now;
    bool timed;  // the application asked for a frame in 33 ms
    bool expect_now;
};

struct PacingCase {
    const char* name;
    std::vector<Frame> frames;
};

class FramePacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(FramePacingTest, DrawsAgainOnlyWhileSomethingCanChange) {
    FramePacer pacer;
    const Clock::time_point later = Clock::time_point{} + milliseconds(33);
    int index = 0;
    for (const Frame& frame : GetParam().frames) {
        const auto at = frame.timed ? std::optional(later) : std::nullopt;
        const NextFrame next = pacer.after_frame(frame.input, frame.picture, frame.repaint_now, at);
        EXPECT_EQ(next.now, frame.expect_now) << "frame " << index;
        EXPECT_EQ(next.at, at) << "frame " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FramePacingTest,
    ::testing::Values(
        // The first picture is checked once more; then the studio waits.
        PacingCase{"start", {{false, 1, false, false, true}, {false, 1, false, false, false}}},
        // A drop: the frame that handled it, one more that lays out with what it measured
        // (the statistics' widths), one that shows nothing new.
        PacingCase{"input_settles",
                   {{false, 1, false, false, true},
                    {false, 1, false, false, false},
                    {true, 2, false, false, true},
                    {false, 3, false, false, true},
                    {false, 3, false, false, false}}},
        // Input that changes nothing still gets its follow-up frame (a tooltip or pop-up is
        // drawn one frame after it is asked for).
        PacingCase{"input_without_change",
                   {{false, 1, false, false, true}, {false, 1, false, false, false}, {true, 1, false, false, true},
                    {false, 1, false, false, false}}},
        // While a clip plays the timed frame comes anyway: a changing picture alone draws no extra.
        PacingCase{"playing", {{false, 1, false, true, false}, {false, 2, false, true, false}, {true, 3, false, true, true},
                               {false, 4, false, true, false}}},
        // The application's own request for a frame at once holds.
        PacingCase{"asked", {{false, 1, true, false, true}, {false, 1, true, false, true}, {false, 1, false, false, false}}},
        // A picture that never settles stops after a bounded number of frames.
        PacingCase{"never_settles",
                   {{true, 1, false, false, true},
                    {false, 2, false, false, true},
                    {false, 3, false, false, true},
                    {false, 4, false, false, true},
                    {false, 5, false, false, true},
                    {false, 6, false, false, true},
                    {false, 7, false, false, true},
                    {false, 8, false, false, true},
                    {false, 9, false, false, true},
                    {false, 10, false, false, false},
                    {false, 11, false, false, false},
                    {true, 12, false, false, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvix::studio
