// The studio's pure rules: the playback clock, the Space rule, the render size, the title, slider
// snapping and the timeline text, and the program entry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "studio/studio_entry.hpp"

namespace kalvix::studio {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Each case runs advance_clock once on a copy of its Playback and checks the return value, the new
// time and the playing flag. From the cases, the third Playback field is the speed and the fifth
// chooses looping over stopping. Half speed moves 1.0 by 0.1 x 0.5 to 1.05; without looping, 0.9 +
// 0.2 passes 1, so the time is held at 1 and playing is cleared. The return is false only when
// paused or when the clip has no duration, even for zero or negative elapsed time.
TEST(PlaybackClock, StepsLoopsAndStops) {
    struct Case {
        const char* what;
        Playback before;
        float duration;
        Clock::duration elapsed;
        float time;
        bool playing;
        bool moved;
    };
    const Case cases[] = {
        // The step is capped at 0.25 s before the speed scales it.
        {"2 s late at speed 2", {0, 0.0f, 2.0f, true, true}, 10.0f, seconds(2), 0.5f, true, true},
        {"half speed", {0, 1.0f, 0.5f, true, true}, 10.0f, milliseconds(100), 1.05f, true, true},
        // 0.9 + 0.2 rounds to 1.10000002384185791015625; less 1 exactly.
        {"loops past the end", {0, 0.9f, 1.0f, true, true}, 1.0f, milliseconds(200), 0x1.9999a0p-4f, true, true},
        // The remainder is exact: 0.1 is just below 3 x (1/30), so 0.1 - 2 x (1/30) = 0.0333333313,
        // where rounding 0.1 / (1/30) to 3 would give -7.45e-9, a time before the clip.
        {"one frame of a 30 Hz clip", {0, 0.0f, 1.0f, true, true}, 1.0f / 30.0f, milliseconds(100), 0x1.11111p-5f, true, true},
        {"exactly the end loops to 0", {0, 0.75f, 1.0f, true, true}, 1.0f, milliseconds(250), 0.0f, true, true},
        {"stops at the end", {0, 0.9f, 1.0f, true, false}, 1.0f, milliseconds(200), 1.0f, false, true},
        {"paused clock stays", {0, 0.4f, 1.0f, false, true}, 1.0f, seconds(1), 0.4f, false, false},
        {"clip of duration 0", {0, 0.0f, 1.0f, true, true}, 0.0f, seconds(1), 0.0f, true, false},
        {"no elapsed time still counts", {0, 0.4f, 1.0f, true, true}, 1.0f, Clock::duration::zero(), 0.4f, true, true},
        {"clock went backwards", {0, 0.4f, 1.0f, true, true}, 1.0f, -seconds(3), 0.4f, true, true},
    };
    for (const Case& c : cases) {
        Playback playback = c.before;
        EXPECT_EQ(advance_clock(playback, c.duration, c.elapsed), c.moved) << c.what;
        EXPECT_EQ(playback.time, c.time) << c.what;
        EXPECT_EQ(playback.playing, c.playing) << c.what;
    }
}

// Speed 2 over 33 ms is a step of about 0.066 s, many times each of these durations (one is the
// smallest denormal), so the wrap must leave a remainder that is never negative and strictly below
// the duration, five frames in a row.
TEST(PlaybackClock, LoopingKeepsTheTimeInsideATinyClip) {
    for (const float duration : {1e-6f, std::numeric_limits<float>::denorm_min(), 3e-39f}) {
        Playback playback{0, 0.0f, 2.0f, true, true};
        for (int frame = 0; frame < 5; ++frame) {
            advance_clock(playback, duration, milliseconds(33));
            EXPECT_GE(playback.time, 0.0f) << duration;
            EXPECT_LT(playback.time, duration) << duration;
        }
    }
}

TEST(PlaybackClock, TheSecondsAreSummedAsTheirParts) {
    // Whole seconds and the nanoseconds convert separately: 0.1 s is 1e8 ns / 1e9 in f32.
    Playback playback{0, 0.0f, 1.0f, true, true};
    advance_clock(playback, 5.0f, milliseconds(100));
    // Adding to 0 leaves the quotient unchanged, so EXPECT_EQ fails if the step comes out even one
    // bit different from converting the nanoseconds this way.
    EXPECT_EQ(playback.time, 0.0f + 1e8f / 1e9f);
}

TEST(SpaceRule, TogglesAndRestartsAStoppedClip) {
    struct Case {
        Playback before;
        float duration;
        bool playing;
        float time;
        bool changed;
    };
    // The return is true only when the time is reset to 0. A clip stopped at its end (time 2 of 2,
    // looping off) plays again from the start, a plain pause or resume keeps the time and returns
    // false, and a zero duration leaves the clock paused.
    const Case cases[] = {
        {{0, 0.5f, 1.0f, false, true}, 2.0f, true, 0.5f, false},
        {{0, 0.5f, 1.0f, true, true}, 2.0f, false, 0.5f, false},
        {{0, 2.0f, 1.0f, false, false}, 2.0f, true, 0.0f, true},   // stopped at the end: plays from 0
        {{0, 2.0f, 1.0f, true, false}, 2.0f, false, 2.0f, false},  // playing: only pauses
        {{0, 0.0f, 1.0f, false, true}, 0.0f, false, 0.0f, false},  // nothing to play
    };
    for (const Case& c : cases) {
        Playback playback = c.before;
        EXPECT_EQ(toggle_playback(playback, c.duration), c.changed);
        EXPECT_EQ(playback.playing, c.playing);
        EXPECT_EQ(playback.time, c.time);
    }
}

TEST(RenderSize, FullDensityUpToTheCap) {
    struct Case {
        float width, height, ppp;
        RenderSize size;
    };
    // Worked: 2000 x 1000 at density 1 exceeds the 1280 cap, so both sides scale by 1280 / 2000 =
    // 0.64 to give 1280 x 640. Fractions are dropped (890.9 becomes 890) and no side goes below 1.
    // A NaN side alone becomes 1 while the other still scales. A NaN density fills up to the cap,
    // so 500 x 400 grows by 2.56 to 1280 x 1024. An infinite side or a zero density gives 1 x 1.
    const Case cases[] = {
        {2000.0f, 1000.0f, 1.0f, {1280, 640}},
        {400.0f, 300.0f, 1.5f, {600, 450}},
        {0.0f, 0.0f, 1.0f, {1, 1}},
        {862.0f, 600.0f, 1.0f, {862, 600}},
        {862.0f, 600.0f, 2.0f, {1280, 890}},  // 600 * 1280 / 862 = 890.9
        {1000.0f, 0.0f, 2.0f, {1280, 1}},
        {NaN, 500.0f, 2.0f, {1, 1000}},  // the unknown side: NaN * s clamps to 1
        {500.0f, 400.0f, NaN, {1280, 1024}},
        {NaN, NaN, NaN, {1, 1}},
        {std::numeric_limits<float>::infinity(), 10.0f, 1.0f, {1, 1}},
        {100.0f, 50.0f, 0.0f, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_size(c.width, c.height, c.ppp), c.size) << c.width << " x " << c.height << " @ " << c.ppp;
    }
    // A density change does not change a capped size.
    EXPECT_EQ(render_size(3000.0f, 2000.0f, 1.0f), render_size(3000.0f, 2000.0f, 2.0f));
}

// The title is the fixed name and version, then the last path component. A trailing slash or a
// trailing "." falls back to the directory's name, while a ".." ending or the root keeps the whole
// path.
TEST(WindowTitle, NamesTheFileOrTheWholePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/models/bar.glb", "bar.glb"},
        {"bar.glb", "bar.glb"},
        {"models/", "models"},
        {"models/.", "models"},
        {"models/..", "models/.."},
        {"/", "/"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(window_title(path), "kalvix Studio 0.1.3 | " + name) << path;
    }
    // A name that is not valid Unicode in the platform's own units.
#ifdef _WIN32
    const std::filesystem::path invalid(std::wstring(L"bad") + wchar_t(0xD800) + L"name.glb");
#else
    const std::filesystem::path invalid("bad\xff" "name.glb");
#endif
    // 0xFF never appears in UTF-8, and on Windows 0xD800 alone is an unpaired surrogate; either
    // way the title shows U+FFFD, whose UTF-8 bytes are EF BF BD, in place of the bad unit.
    EXPECT_EQ(window_title(invalid), "kalvix Studio 0.1.3 | bad\xEF\xBF\xBD" "name.glb");
}

TEST(SliderValues, SnapToStepsAndStayInRange) {
    const SliderSpec speed{0.25f, 2.0f, 0.25f, true, "\u00D7", true, false};
    // With step 0.25 from 0.25 to 2, values round to the nearest multiple of 0.25: 0.3 becomes
    // 0.25, 0.38 becomes 0.5 and 1.87 becomes 1.75. Values outside the range land on the nearer
    // bound, so 9 becomes 2, and -3 and 0 become 0.25; NaN also lands on the minimum.
    const std::pair<float, float> cases[] = {{1.0f, 1.0f},  {0.3f, 0.25f}, {0.38f, 0.5f}, {1.87f, 1.75f},
                                             {9.0f, 2.0f},  {-3.0f, 0.25f}, {NaN, 0.25f},  {0.0f, 0.25f}};
    for (const auto& [given, kept] : cases) EXPECT_EQ(snap_slider_value(given, speed), kept) << given;
    // A step of 0 turns snapping off, so 1.2345 passes through unchanged and only the range clamp
    // applies.
    const SliderSpec timeline{0.0f, 3.0f, 0.0f, false, "", true, true};
    EXPECT_EQ(snap_slider_value(1.2345f, timeline), 1.2345f);
    EXPECT_EQ(snap_slider_value(4.0f, timeline), 3.0f);
}

TEST(TimelineText, TwoDecimals) {
    EXPECT_EQ(timeline_text(1.5f, 3.0f), "1.50 / 3.00 s");
    EXPECT_EQ(timeline_text(0.0f, 0.0f), "0.00 / 0.00 s");
    // 0.125 is exact and lies on the half, and the expected text takes the even 0.12; 1.005f is
    // stored a little below 1.005, so it prints as 1.00.
    EXPECT_EQ(timeline_text(0.125f, 1.005f), "0.12 / 1.00 s");  // the binary values, rounded
    EXPECT_EQ(timeline_text(1234.567f, 2000.0f), "1234.57 / 2000.00 s");
}

// ---------------------------------------------------------------- entry

struct RecordingHost final : EntryHost {
    // Collects each stream and every error box, so a test can check what reached the user and how
    // many times.
    std::string out, err;
    std::vector<std::pair<std::string, std::string>> boxes;
    void write_stdout(std::string_view text) override { out += text; }
    void write_stderr(std::string_view text) override { err += text; }
    void show_error_box(std::string_view caption, std::string_view text) override {
        boxes.emplace_back(caption, text);
    }
};

// Calls run_studio once at construction with a runner lambda. The lambda counts its calls and
// keeps the name and window options it was given. It returns a failure carrying fail_with's text
// when that is set. It ignores the AppCreator, so no app is built. code keeps the exit status.
struct EntryRun {
    RecordingHost host;
    int runs = 0;
    std::string app_name;
    WindowOptions options;
    std::optional<std::string> fail_with;
    int code = -1;

    // ASCII arguments, in the platform's own string units.
    explicit EntryRun(const std::vector<std::string>& ascii, std::optional<std::string> failure = std::nullopt)
        : fail_with(std::move(failure)) {
        std::vector<NativeArgument> arguments;
        // Each char becomes one unit of NativeArgument, which for ASCII gives the same text
        // whatever the platform's unit type.
        for (const auto& argument : ascii) arguments.emplace_back(argument.begin(), argument.end());
        code = run_studio(arguments, host, [this](std::string_view name, const WindowOptions& given, const AppCreator&) {
            ++runs;
            app_name = name;
            options = given;
            if (fail_with) return Result<void>(fail(*fail_with));
            return Result<void>();
        });
    }
};

TEST(StudioEntry, VersionPrintsOneLineWithoutAWindow) {
    // --version given first prints the name and version with a newline and returns 0 without
    // calling the runner, even with a file after it.
    EntryRun run({"--version", "model.glb"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.runs, 0);
    EXPECT_EQ(run.host.out, "kalvix Studio 0.1.3\n");
    EXPECT_EQ(run.host.err, "");
}

TEST(StudioEntry, RunsTheWindowWithItsOptions) {
    // Matching is exact and case sensitive, so --VERSION and --help are not handled. These, no
    // arguments and two files all start the window once with nothing on standard output.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--VERSION"}, {"--help"}, {"a.glb", "b.glb"}}) {
        EntryRun run(arguments);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.runs, 1);
        EXPECT_EQ(run.host.out, "");
        EXPECT_EQ(run.app_name, "kalvix Studio 0.1.3");
    }
    EntryRun run({});
    EXPECT_EQ(run.options.inner_width, 1060.0f);
    EXPECT_EQ(run.options.inner_height, 720.0f);
    EXPECT_EQ(run.options.min_inner_width, 600.0f);
    EXPECT_EQ(run.options.min_inner_height, 420.0f);
    EXPECT_EQ(run.options.app_id, "kalvix");
    EXPECT_EQ(run.options.icon.size, 48u);
    // 48 x 48 pixels at 4 bytes each is 9216 bytes of RGBA.
    EXPECT_EQ(run.options.icon.rgba.size(), 9216u);
}

TEST(StudioEntry, RunnerFailureIsReportedOnceOnEachRoad) {
    // A runner error makes the exit status 1 and is told twice. Standard error gets the name and
    // version, a full stop and the message. An error box gets the message, with the name and
    // version as its caption.
    EntryRun run({"model.glb"}, "Couldn't find matching GLX visual");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.host.err, "kalvix Studio 0.1.3. Couldn't find matching GLX visual\n");
    ASSERT_EQ(run.host.boxes.size(), 1u);
    EXPECT_EQ(run.host.boxes[0].first, "kalvix Studio 0.1.3");
    EXPECT_EQ(run.host.boxes[0].second, "Couldn't find matching GLX visual");
}

// The windowed program has no visible standard error: an end by an exception out of the runner
// is told in the box as well, after the runner's state (the scene) is gone.
TEST(StudioEntry, FatalEndIsToldInTheBoxAfterTheRunnerLetGo) {
    // Each case throws from inside the runner while a Scene is alive. The expected events put the
    // scene's destructor first, so the exception has left the runner before run_studio writes
    // anything. Only bad_alloc gets its own text; the runtime_error's message and the thrown int
    // both give the generic line.
    struct Case {
        std::function<void()> raise;
        std::string text;
    };
    const std::vector<Case> cases{
        {[] { throw std::bad_alloc(); }, "Out of memory."},
        {[] { throw std::runtime_error("vector::_M_realloc_insert"); }, "An unexpected error ended the studio."},
        {[] { throw 7; }, "An unexpected error ended the studio."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events;
        struct Log final : EntryHost {
            std::vector<std::string>& events;
            explicit Log(std::vector<std::string>& to) : events(to) {}
            void write_stdout(std::string_view text) override { events.emplace_back("out " + std::string(text)); }
            void write_stderr(std::string_view text) override { events.emplace_back("err " + std::string(text)); }
            void show_error_box(std::string_view caption, std::string_view text) override {
                events.emplace_back("box " + std::string(caption) + " | " + std::string(text));
            }
        } host(events);
        struct Scene {
            std::vector<std::string>& events;
            ~Scene() { events.emplace_back("scene released"); }
        };
        const std::vector<NativeArgument> arguments;
        const int code = run_studio(arguments, host, [&](std::string_view, const WindowOptions&, const AppCreator&) {
            const Scene scene{events};
            c.raise();
            return Result<void>();
        });
        EXPECT_EQ(code, 1) << c.text;
        EXPECT_EQ(events, (std::vector<std::string>{"scene released", "err kalvix Studio 0.1.3. " + c.text + "\n",
                                                    "box kalvix Studio 0.1.3 | " + c.text}));
    }
}

TEST(StudioEntry, ErrorBoxTextsAreUtf16WithOneTerminator) {
    // The input is UTF-8 with a two-byte e acute, a four-byte emoji and a lone 0xFF; the texts
    // come back as UTF-16 with the bad byte replaced by U+FFFD.
    const ErrorBoxTexts box = startup_error_box("No \xC3\xA9" "cran \xF0\x9F\x98\x80 \xFF.");
    EXPECT_EQ(box.style, 0x10u);
    EXPECT_EQ(box.caption, u"kalvix Studio 0.1.3");
    EXPECT_EQ(box.text, u"No \u00E9cran \U0001F600 \uFFFD.");
    EXPECT_EQ(box.text.size(), 14u);  // the emoji as a surrogate pair
    // Reading one past the size must find the null. The size 14 (3 + 1 + 5 + 2 + 1 + 1 + 1 units)
    // shows that no extra null is stored inside the string.
    EXPECT_EQ(box.text.c_str()[box.text.size()], u'\0');
}

}  // namespace
}  // namespace kalvix::studio
