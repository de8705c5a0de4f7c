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
    int index = 0;
    for (const Frame& frame : GetParam().frames) {
        const auto after = frame.timed ? std::optional<Clock::duration>(milliseconds(33)) : std::nullopt;
        const Clock::time_point started = Clock::time_point{} + milliseconds(33) * index;
        const NextFrame next = pacer.after_frame(frame.input, frame.picture, frame.repaint_now, after, started);
        EXPECT_EQ(next.now, frame.expect_now) << "frame " << index;
        EXPECT_EQ(next.at.has_value(), frame.timed) << "frame " << index;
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

Clock::time_point at_ms(double ms) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// The deadline of each timed frame, from when the frames begin (a clip plays: 33 ms asked each time).
TEST(FramePacing, TimedFramesKeepTheirCadence) {
    struct Step {
        double started_ms;
        bool timed;
        bool input;
        std::optional<double> expect_at_ms;
    };
    const std::vector<Step> steps{
        {0.0, true, false, 33.0},
        {34.2, true, false, 66.0},     // drawn late: the next period still ends 33 ms after the last deadline
        {66.0, true, false, 99.0},     // exactly on time
        {80.0, true, true, 99.0},      // input in between moves no deadline
        {99.9, true, false, 132.0},
        {400.0, true, false, 433.0},   // long behind: a new start, not a burst of missed frames
        {433.5, false, false, std::nullopt},  // paused: no timed frame
        {900.0, true, true, 933.0},    // playing again counts from then
    };
    FramePacer pacer;
    std::uint64_t picture = 0;
    for (const Step& step : steps) {
        const auto after = step.timed ? std::optional<Clock::duration>(milliseconds(33)) : std::nullopt;
        const NextFrame next = pacer.after_frame(step.input, ++picture, false, after, at_ms(step.started_ms));
        if (step.expect_at_ms) {
            EXPECT_EQ(next.at, at_ms(*step.expect_at_ms)) << "frame at " << step.started_ms;
        } else {
            EXPECT_FALSE(next.at) << "frame at " << step.started_ms;
        }
    }
}

TEST(FramePacing, WaitRoundsUpToWholeUnits) {
    const auto ms = milliseconds(1);
    const auto hundred_ns = std::chrono::nanoseconds(100);
    const NextFrame timed{false, at_ms(33.0)};
    EXPECT_EQ(wait_units(timed, at_ms(0.0), ms), 33);
    EXPECT_EQ(wait_units(timed, at_ms(32.2), ms), 1);  // never 0 before the deadline: no empty round
    EXPECT_EQ(wait_units(timed, at_ms(33.0), ms), 0);
    EXPECT_EQ(wait_units(timed, at_ms(50.0), ms), 0);
    EXPECT_EQ(wait_units(timed, at_ms(0.0), hundred_ns), 330000);
    EXPECT_EQ(wait_units(NextFrame{true, at_ms(33.0)}, at_ms(0.0), ms), 0);
    EXPECT_EQ(wait_units(NextFrame{false, std::nullopt}, at_ms(0.0), ms), std::nullopt);
}

// A runner's loop while a clip plays, on a clock that a wait may overshoot by up to a millisecond
// and a frame takes 2 ms to draw: 30 frames a second, each begun within its deadline's
// overshoot, and no wait that returns before a deadline.
TEST(FramePacing, PlayingLoopHoldsThirtyFramesASecondWithoutDrift) {
    FramePacer pacer;
    Clock::time_point now{};
    int frames = 0;
    int early_wakes = 0;
    std::optional<Clock::time_point> due;
    std::uint64_t picture = 0;
    while (now < at_ms(990.0)) {
        if (due) {
            EXPECT_GE(now, *due);
            EXPECT_LT(now, *due + milliseconds(2)) << "frame " << frames;
        }
        ++frames;
        const Clock::time_point started = now;
        now += milliseconds(2);
        const NextFrame next = pacer.after_frame(false, ++picture, false, milliseconds(33), started);
        ASSERT_TRUE(next.at);
        due = next.at;
        for (;;) {
            const auto wait = wait_units(next, now, milliseconds(1));
            ASSERT_TRUE(wait);
            now += milliseconds(*wait) + std::chrono::microseconds(frames % 7 * 130);
            if (now >= *next.at) break;
            ++early_wakes;
        }
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(early_wakes, 0);
}

}  // namespace
}  // namespace kalvix::studio
