/*
 * Checks how the viewer's entry point turns arguments into one of three modes and how each mode
 * reports success and failure. The grammar test calls parse_command_line directly. The run tests
 * go through run_viewer with FakeHost, FakePresenter and a FakeShell built by a factory lambda,
 * then check the exit code and what the host recorded on stdout, on stderr and in error boxes.
 * FakeShell replays a fixed list of window events into the handler after resumed and stops once
 * the loop has been asked to exit.
 */
#include <gtest/gtest.h>

#include "viewer/viewer_main.hpp"
#include "viewer_fakes.hpp"

namespace kalvix::viewer {
namespace {

using namespace testing;

// Builds the argument in the platform's own path string form, so the tests pass the same encoding
// the process would receive.
NativeArgument arg(std::string_view text) { return std::filesystem::path(text).native(); }

std::vector<NativeArgument> args(std::initializer_list<std::string_view> texts) {
    std::vector<NativeArgument> out;
    for (auto t : texts) out.push_back(arg(t));
    return out;
}

TEST(ViewerCommandLine, Grammar) {
    using Mode = CommandLine::Mode;
    struct Case {
        std::vector<NativeArgument> arguments;
        std::optional<Mode> mode;  // empty: usage error
        const char* file;
    };
    // The cases fix the rules: --version as the first argument wins over anything after it;
    // --benchmark takes exactly one following argument as the file, even one that looks like a
    // flag; options match only in their exact spelling, so "--VERSION" and "--help" are file
    // names; a second plain argument, or a flag after a file, is a usage error.
    const Case cases[] = {
        {args({}), Mode::Interactive, nullptr},
        {args({"--version"}), Mode::Version, nullptr},
        {args({"--version", "--benchmark", "a.stl"}), Mode::Version, nullptr},
        {args({"--benchmark", "a.stl"}), Mode::Benchmark, "a.stl"},
        {args({"--benchmark", "--version"}), Mode::Benchmark, "--version"},
        {args({"--benchmark"}), std::nullopt, nullptr},
        {args({"--benchmark", "a.stl", "b.stl"}), std::nullopt, nullptr},
        {args({"a.stl"}), Mode::Interactive, "a.stl"},
        {args({"--VERSION"}), Mode::Interactive, "--VERSION"},
        {args({"--help"}), Mode::Interactive, "--help"},
        {args({"--version=1"}), Mode::Interactive, "--version=1"},
        {args({"a.stl", "--version"}), std::nullopt, nullptr},
        {args({"a.stl", "b.stl"}), std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        auto parsed = parse_command_line(c.arguments);
        if (!c.mode) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, "Usage: kalvix [FILE] | kalvix --version | kalvix --benchmark FILE");
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->mode, *c.mode);
        // Checked both ways: a case with no file must give no file at all, not an empty path.
        EXPECT_EQ(parsed->file.has_value(), c.file != nullptr);
        if (c.file) {
            EXPECT_EQ(*parsed->file, std::filesystem::path(c.file));
        }
    }
}

// A shell that starts the loop, then feeds events until a handler asks it to exit.
struct FakeShell final : Shell {
    FakeLoop& loop;
    std::vector<WindowEvent> events;
    std::optional<std::string> failure;
    explicit FakeShell(FakeLoop& l) : loop(l) {}
    // A set failure ends run before resumed, so no window is ever made.
    Result<void> run(ApplicationHandler& handler) override {
        if (failure) return fail(*failure);
        handler.resumed(loop);
        for (WindowEvent& e : events) {
            // Checked before each event, so the event that caused the exit is the last one
            // delivered and the rest of the list is dropped.
            if (loop.exit_requests) break;
            handler.window_event(loop, FAKE_WINDOW_ID, std::move(e));
        }
        return {};
    }
};

struct RunFixture : ::testing::Test {
    FakeHost host;
    FakePresenter presenter;
    FakeLoop loop;
    std::vector<WindowEvent> events;
    std::optional<std::string> shell_failure;
    std::optional<std::string> run_failure;
    int shells_made = 0;

    // Lets FakeHost see the window at each error box, to tell whether an error was shown before
    // the window went away.
    void SetUp() override { host.loop = &loop; }

    int run(std::initializer_list<std::string_view> texts) {
        const auto arguments = args(texts);
        // The fixture's loop persists across several runs in one test, and FakeShell stops on any
        // nonzero count, so it is reset first.
        loop.exit_requests = 0;
        return run_viewer(arguments, std::chrono::steady_clock::now(), host, presenter,
                          [&]() -> Result<std::unique_ptr<Shell>> {
                              ++shells_made;
                              if (shell_failure) return fail(*shell_failure);
                              auto shell = std::make_unique<FakeShell>(loop);
                              // The pending events move into this shell, which leaves events empty
                              // for a later run unless the test refills it.
                              shell->events = std::move(events);
                              shell->failure = run_failure;
                              return std::unique_ptr<Shell>(std::move(shell));
                          });
    }
};

const std::string USAGE = "Usage: kalvix [FILE] | kalvix --version | kalvix --benchmark FILE";

TEST_F(RunFixture, VersionPrintsAndLoadsNothing) {
    // --version comes first, so the benchmark request and file after it are ignored and nothing is
    // loaded.
    EXPECT_EQ(run({"--version", "--benchmark", "cube.stl"}), 0);
    EXPECT_EQ(host.out, "kalvix 0.1.3\n");
    EXPECT_TRUE(host.loads.empty());
    EXPECT_EQ(shells_made, 0);
    EXPECT_TRUE(host.err.empty());
}

TEST_F(RunFixture, UsageErrorsInteractiveShowABoxAndOneLine) {
    // In interactive mode a usage error goes to stderr with the "kalvix: " prefix and into a box
    // captioned with the name and version.
    EXPECT_EQ(run({"a.stl", "b.stl"}), 1);
    EXPECT_EQ(host.err, "kalvix: " + USAGE + "\n");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, "kalvix 0.1.3");
    EXPECT_EQ(host.boxes[0].second, USAGE);
    EXPECT_EQ(shells_made, 0);
}

TEST_F(RunFixture, BenchmarkUsageErrorsGoToStandardErrorOnly) {
    for (auto texts : {std::initializer_list<std::string_view>{"--benchmark"}, {"--benchmark", "a.stl", "b.stl"}}) {
        host.err.clear();
        EXPECT_EQ(run(texts), 1);
        EXPECT_EQ(host.err, "kalvix: " + USAGE + "\n");
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST_F(RunFixture, EmptyFileArgument) {
    EXPECT_EQ(run({""}), 1);
    EXPECT_EQ(host.err, "kalvix: cannot make an empty path absolute\n");
    EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(RunFixture, LoadFailureEndsBeforeAnyWindow) {
    // The model is loaded before a shell is asked for, so a failing load in benchmark mode leaves
    // no shell, no window and no box.
    EXPECT_EQ(run({"--benchmark", "flat.stl"}), 1);
    EXPECT_EQ(host.err, "kalvix: The model has no drawable surface.\n");
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(shells_made, 0);
    EXPECT_EQ(loop.windows_created, 0);

    host.err.clear();
    // Interactive mode adds one box for the same kind of failure; boxes was empty before this run.
    EXPECT_EQ(run({"missing.stl"}), 1);
    EXPECT_EQ(host.err, "kalvix: No such file or directory (os error 2)\n");
    EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(RunFixture, ShellFailures) {
    shell_failure = "No display.";
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(host.err, "kalvix: No display.\n");
    EXPECT_EQ(host.boxes.size(), 1u);

    shell_failure.reset();
    run_failure = "The loop broke.";
    host.err.clear();
    // boxes is not cleared, so its count staying at 1 shows that the benchmark run added no box.
    EXPECT_EQ(run({"--benchmark", "cube.stl"}), 1);
    EXPECT_EQ(host.err, "kalvix: The loop broke.\n");
    EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(RunFixture, FatalErrorInTheLoopIsReportedOnceWhileTheWindowExists) {
    // The first redraw presents, the present fails, and the error is fatal.
    presenter.log.fail_present = true;
    events = {RedrawRequested{}};
    EXPECT_EQ(run({"cube.stl"}), 1);
    EXPECT_EQ(host.err, "kalvix: Present refused.\n");
    ASSERT_EQ(host.boxes.size(), 1u);
    // The box is shown while the window still exists; by the end of the run the window has been
    // released.
    EXPECT_TRUE(host.window_alive_at_box[0]);
    EXPECT_TRUE(loop.window.expired());
}

TEST_F(RunFixture, FatalErrorInBenchmarkModeIsOneLine) {
    presenter.log.fail_present = true;
    events = {RedrawRequested{}};
    EXPECT_EQ(run({"--benchmark", "cube.stl"}), 1);
    EXPECT_EQ(host.err, "kalvix: Present refused.\n");
    EXPECT_TRUE(host.boxes.empty());
    // On failure benchmark mode prints nothing on stdout.
    EXPECT_TRUE(host.out.empty());
}

TEST_F(RunFixture, BenchmarkEndings) {
    struct Case {
        std::vector<WindowEvent> events;
        int code;
        const char* err;
    };
    std::vector<Case> cases;
    // Two redraws end with 0; Escape or a close request before any frame each end with 1 and their
    // own message.
    cases.push_back({{RedrawRequested{}, RedrawRequested{}}, 0, ""});
    cases.push_back({{KeyboardInput{NamedKey::Escape, true, false}}, 1, "kalvix: No model frame was presented\n"});
    cases.push_back({{CloseRequested{}}, 1, "kalvix: Window closed before first model frame\n"});
    for (Case& c : cases) {
        host.err.clear();
        host.out.clear();
        events = std::move(c.events);
        EXPECT_EQ(run({"--benchmark", "cube.stl"}), c.code);
        EXPECT_EQ(host.err, c.err);
        EXPECT_TRUE(host.boxes.empty());
        // stdout is written only when the benchmark succeeds.
        EXPECT_EQ(host.out.empty(), c.code != 0);
        EXPECT_TRUE(loop.window.expired());
    }
}

TEST_F(RunFixture, BenchmarkLaunchBeforeTheFirstFrame) {
    // Even before any frame, these events lead to one studio launch; the run still fails because
    // no model frame was presented.
    events = {CursorMoved{10, 10}, MouseInput{MouseButton::Right, true}, KeyboardInput{NamedKey::Enter, true, false}};
    EXPECT_EQ(run({"--benchmark", "cube.stl"}), 1);
    EXPECT_EQ(host.launches.size(), 1u);
    EXPECT_EQ(host.err, "kalvix: No model frame was presented\n");
}

TEST_F(RunFixture, InteractiveEndingsExitWithZero) {
    for (auto texts : {std::initializer_list<std::string_view>{}, {"cube.stl"}}) {
        // With no file and with a file, closing or pressing Escape after a frame both end with 0.
        for (WindowEvent ending : {WindowEvent{CloseRequested{}}, WindowEvent{KeyboardInput{NamedKey::Escape, true, false}}}) {
            events = {RedrawRequested{}, ending};
            EXPECT_EQ(run(texts), 0);
        }
    }
    // A right press and then a left press over the same point lead to one launch and an exit code
    // of 0, with nothing printed or shown.
    events = {CursorMoved{10, 10}, MouseInput{MouseButton::Right, true}, MouseInput{MouseButton::Left, true}};
    EXPECT_EQ(run({"cube.stl"}), 0);
    EXPECT_EQ(host.launches.size(), 1u);
    EXPECT_TRUE(host.err.empty());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.out.empty());
}

}  // namespace
}  // namespace kalvix::viewer
