/*
 * Drives ViewerApp through a fake host, presenter and event loop, then checks its visible state
 * (camera, menu, cursor, drag flag, status, error) and the effects recorded by the fakes (titles,
 * redraws, exits, message boxes, launches, printed text). The fixture sends every event to the
 * fake window's id. resumed must run first, because the app ignores events while it has no window.
 * Tests named ViewerBenchmark build their own app with the third constructor argument true, which
 * prints a timing line and suppresses message boxes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/path.hpp"
#include "viewer/viewer_app.hpp"
#include "viewer_fakes.hpp"

namespace kalvix::viewer {
namespace {

using namespace testing;

// Appended to the title whenever a model name or the drop prompt is shown; error titles replace
// it.
constexpr std::string_view HINTS = " | Drag: orbit  Wheel: zoom  Right click: Studio  R: reset  Esc: close";

// A viewer with its window open, as after the loop has started.
struct ViewerFixture : ::testing::Test {
    FakeHost host;
    FakePresenter presenter;
    FakeLoop loop;
    // false selects interactive behaviour; the last argument is the start time that the benchmark
    // line measures from.
    ViewerApp app{host, presenter, false, std::chrono::steady_clock::now()};

    // Links the host fake to this loop before each test body runs.
    void SetUp() override { host.loop = &loop; }

    FakeWindow& open_window() {
        // Creating the window happens here. loop.window is only a weak observer, so the returned
        // reference stays usable only while the app keeps the window.
        app.resumed(loop);
        return *loop.window.lock();
    }
    FakeWindow& window() { return *loop.window.lock(); }
    void send(WindowEvent event) { app.window_event(loop, FAKE_WINDOW_ID, std::move(event)); }
    // Asserts success, so pass only names the fake host can load.
    void open(const char* name) { ASSERT_TRUE(app.open_model(name)); }
    void move_to(double x, double y) { send(CursorMoved{x, y}); }
    void press(MouseButton button) { send(MouseInput{button, true}); }
    void release(MouseButton button) { send(MouseInput{button, false}); }
    void key(LogicalKey k, bool pressed = true, bool repeat = false) { send(KeyboardInput{std::move(k), pressed, repeat}); }
    void open_menu_at(double x, double y) {
        move_to(x, y);
        // A right press opens the menu only when a model is loaded and the cursor position is
        // known.
        press(MouseButton::Right);
        ASSERT_TRUE(app.menu);
    }
};

// ---------------------------------------------------------------- window

TEST_F(ViewerFixture, CreatesOneWindowWithTitleSizeIconAndFirstRedraw) {
    FakeWindow& w = open_window();
    EXPECT_EQ(loop.attributes.title, std::string("kalvix 0.1.3 | Drop a 3D file here") + std::string(HINTS));
    EXPECT_EQ(loop.attributes.logical_width, 800u);
    EXPECT_EQ(loop.attributes.logical_height, 600u);
    EXPECT_NE(loop.attributes.icon, nullptr);
    EXPECT_EQ(w.redraw_requests, 1);
    ASSERT_TRUE(app.surface);

    // A second resume neither creates another window nor requests another redraw.
    app.resumed(loop);
    EXPECT_EQ(loop.windows_created, 1);
    EXPECT_EQ(w.redraw_requests, 1);
}

TEST_F(ViewerFixture, MissingIconLeavesTheDefaultSilently) {
    // A missing icon is not an error: no box and nothing on stderr.
    loop.no_icon = true;
    open_window();
    EXPECT_EQ(loop.attributes.icon, nullptr);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.err.empty());
}

TEST_F(ViewerFixture, WindowFailureIsFatal) {
    loop.refuse_window = true;
    app.resumed(loop);
    EXPECT_FALSE(app.window);
    EXPECT_FALSE(app.surface);
    EXPECT_EQ(app.error, "No window for you.");
    // A fatal error stores the message, requests exit once, writes it to stderr prefixed with the
    // program name, and shows one box.
    EXPECT_EQ(loop.exit_requests, 1);
    EXPECT_EQ(host.err, "kalvix: No window for you.\n");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], (std::pair<std::string, std::string>{"kalvix 0.1.3", "No window for you."}));
}

TEST_F(ViewerFixture, SurfaceFailureClosesTheWindowBeforeReporting) {
    presenter.refuse = true;
    app.resumed(loop);
    EXPECT_TRUE(loop.window.expired());
    EXPECT_FALSE(app.window);
    EXPECT_EQ(app.error, "No surface.");
    EXPECT_EQ(loop.exit_requests, 1);
    ASSERT_EQ(host.window_alive_at_box.size(), 1u);
    // The window had already been released when the box appeared, so the box never sits over a
    // dead surface.
    EXPECT_FALSE(host.window_alive_at_box[0]);
}

TEST(ViewerBenchmark, FatalErrorShowsNoBox) {
    FakeHost host;
    FakePresenter presenter;
    FakeLoop loop;
    loop.refuse_window = true;
    ViewerApp app{host, presenter, true, std::chrono::steady_clock::now()};
    app.resumed(loop);
    EXPECT_EQ(app.error, "No window for you.");
    // Benchmark mode reports through the error field and exit only.
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.err.empty());
    EXPECT_EQ(loop.exit_requests, 1);
}

// ---------------------------------------------------------------- opening models

TEST_F(ViewerFixture, OpenBeforeTheWindowSetsStateOnly) {
    open("models/cube.stl");
    ASSERT_TRUE(app.path);
    // The stored path is made absolute, while the status keeps just the file name.
    EXPECT_EQ(*app.path, *platform::make_absolute("models/cube.stl"));
    EXPECT_TRUE(app.path->is_absolute());
    EXPECT_EQ(app.status, "cube.stl");
    EXPECT_TRUE(app.model);
    FakeWindow& w = open_window();
    // The title is built from the status once the window exists.
    EXPECT_EQ(w.title(), std::string("kalvix 0.1.3 | cube.stl") + std::string(HINTS));
}

TEST_F(ViewerFixture, OpenSetsTheStartCameraForTheModel) {
    open_window();
    open("duck.glb");
    // The start camera depends on the model. duck.glb adds pi to the default yaw, and a later open
    // resets the yaw instead of keeping it.
    EXPECT_EQ(app.camera.yaw, 0.45f + 3.1415927f);
    EXPECT_EQ(app.camera.pitch, -0.3f);
    EXPECT_EQ(app.camera.zoom, 1.0f);
    open("cube.stl");
    EXPECT_EQ(app.camera.yaw, 0.45f);
}

TEST_F(ViewerFixture, OpenWithAWindowRetitlesAndRedraws) {
    FakeWindow& w = open_window();
    move_to(10, 10);
    press(MouseButton::Left);
    open("cube.stl");
    EXPECT_EQ(w.title(), std::string("kalvix 0.1.3 | cube.stl") + std::string(HINTS));
    // One redraw on opening, so the count goes from 1 to 2. The drag ends but the cursor position
    // is kept.
    EXPECT_EQ(w.redraw_requests, 2);
    EXPECT_FALSE(app.dragging);
    EXPECT_EQ(app.cursor, (std::pair{10.0, 10.0}));
}

TEST_F(ViewerFixture, FailedOpenChangesNothing) {
    FakeWindow& w = open_window();
    open("cube.stl");
    app.camera = Camera{2.0f, 0.5f, 3.0f};
    move_to(100, 100);
    press(MouseButton::Right);
    const auto path = app.path;
    const auto titles = w.titles.size();
    const auto redraws = w.redraw_requests;

    auto failed = app.open_model("flat.stl");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "The model has no drawable surface.");
    // A failed load leaves path, status, camera, menu, title and redraw count exactly as before.
    EXPECT_EQ(app.path, path);
    EXPECT_EQ(app.status, "cube.stl");
    EXPECT_EQ(app.camera.yaw, 2.0f);
    EXPECT_TRUE(app.menu);
    EXPECT_EQ(w.titles.size(), titles);
    EXPECT_EQ(w.redraw_requests, redraws);

    auto empty = app.open_model("");
    ASSERT_FALSE(empty);
    // An empty name fails while making the path absolute, before any load.
    EXPECT_EQ(empty.error().message, "cannot make an empty path absolute");
}

TEST_F(ViewerFixture, StatusShowsUnconvertibleNameUnitsAsReplacementCharacters) {
#ifdef _WIN32
    const std::filesystem::path name(std::wstring(L"a\xD800.stl"));
#else
    // A lone surrogate on Windows, and an invalid UTF-8 byte elsewhere, cannot convert. The status
    // shows U+FFFD, while the stored path keeps the original unit.
    const std::filesystem::path name(std::string("a\xFF.stl"));
#endif
    host.files["a\xEF\xBF\xBD.stl"] = triangle_model();
    ASSERT_TRUE(app.open_model(name));
    EXPECT_EQ(app.status, "a\xEF\xBF\xBD.stl");
    EXPECT_EQ(app.path->filename(), name);
}

TEST_F(ViewerFixture, DroppedFiles) {
    FakeWindow& w = open_window();
    send(FileDropped{"cube.stl"});
    EXPECT_EQ(w.title(), std::string("kalvix 0.1.3 | cube.stl") + std::string(HINTS));
    EXPECT_EQ(w.redraw_requests, 2);
    open_menu_at(50, 50);
    const int redraws = w.redraw_requests;
    send(FileDropped{"missing.obj"});
    // A failed drop replaces the hints with a prompt. It does not redraw, keeps the status and the
    // open menu, and shows no box.
    EXPECT_EQ(w.title(), "kalvix 0.1.3 | Unable to open: No such file or directory (os error 2) | Drop another file");
    EXPECT_EQ(w.redraw_requests, redraws);
    EXPECT_EQ(app.status, "cube.stl");
    EXPECT_TRUE(app.menu);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.err.empty());

    send(FileDropped{"other.obj"});
    // A successful drop closes the menu, just as opening does.
    EXPECT_FALSE(app.menu);
    EXPECT_EQ(app.status, "other.obj");
    EXPECT_EQ(w.title(), std::string("kalvix 0.1.3 | other.obj") + std::string(HINTS));
}

TEST_F(ViewerFixture, EventsOfOtherWindowsAreIgnored) {
    FakeWindow& w = open_window();
    app.window_event(loop, FAKE_WINDOW_ID + 1, CloseRequested{});
    app.window_event(loop, FAKE_WINDOW_ID + 1, RedrawRequested{});
    // An id other than the app's window is ignored, even for close and redraw.
    EXPECT_EQ(loop.exit_requests, 0);
    EXPECT_EQ(presenter.log.presents, 0);
    (void)w;
}

TEST_F(ViewerFixture, EventsBeforeTheWindowAreIgnored) {
    send(CloseRequested{});
    send(FileDropped{"cube.stl"});
    EXPECT_EQ(loop.exit_requests, 0);
    // Before resume, even a dropped file is not loaded.
    EXPECT_TRUE(host.loads.empty());
}

// ---------------------------------------------------------------- orbit and zoom

TEST_F(ViewerFixture, DragOrbitsWithTheNearSurfaceFollowingThePointer) {
    FakeWindow& w = open_window();
    move_to(100, 100);
    press(MouseButton::Left);
    const int redraws = w.redraw_requests;
    move_to(110.5, 90);
    // Right turns the yaw up, down turns the pitch down.
    EXPECT_EQ(app.camera.yaw, 0.45f + 10.5f * 0.008f);
    EXPECT_EQ(app.camera.pitch, -0.3f - (-10.0f) * 0.008f);
    EXPECT_EQ(w.redraw_requests, redraws + 1);

    move_to(110.5, 100000);
    // Pitch is clamped to plus or minus 1.55, while yaw keeps growing.
    EXPECT_EQ(app.camera.pitch, -1.55f);
    move_to(110.5, -100000);
    EXPECT_EQ(app.camera.pitch, 1.55f);
    move_to(1e7, -100000);
    EXPECT_GT(app.camera.yaw, 1000.0f);  // not wrapped

    release(MouseButton::Left);
    const Camera before = app.camera;
    // After release, motion only updates the cursor.
    move_to(0, 0);
    EXPECT_EQ(app.camera.yaw, before.yaw);
    EXPECT_EQ(app.cursor, (std::pair{0.0, 0.0}));
}

TEST_F(ViewerFixture, AfterTheCursorLeavesTheFirstMoveOnlyRecords) {
    open_window();
    move_to(10, 10);
    press(MouseButton::Left);
    send(CursorLeft{});
    EXPECT_FALSE(app.dragging);
    // Leaving clears the cursor and ends the drag, so later moves cannot orbit until the next
    // press.
    EXPECT_FALSE(app.cursor);
    move_to(50, 50);
    move_to(80, 80);
    EXPECT_EQ(app.camera.yaw, 0.45f);

    press(MouseButton::Left);
    send(FocusChanged{true});
    // Gaining focus keeps a drag, while losing focus ends it.
    EXPECT_TRUE(app.dragging);
    send(FocusChanged{false});
    EXPECT_FALSE(app.dragging);
}

TEST_F(ViewerFixture, WheelZoomsWithinLimits) {
    FakeWindow& w = open_window();
    send(MouseWheel{LineDelta{0.0f, 1.0f}});
    // The zoom factor is exp(lines * 0.12), so one line up gives about 1.1275.
    EXPECT_EQ(app.camera.zoom, 1.0f * std::exp(1.0f * 0.12f));
    EXPECT_NEAR(app.camera.zoom, 1.1275f, 1e-4f);

    app.camera.zoom = 1.0f;
    send(MouseWheel{PixelDelta{5.0, -30.0}});
    // Pixel deltas use only the vertical part, at 60 pixels per line: -30 becomes -0.5 lines,
    // giving exp(-0.06).
    EXPECT_EQ(app.camera.zoom, std::exp((-30.0f / 60.0f) * 0.12f));

    send(MouseWheel{LineDelta{0.0f, 1000.0f}});
    EXPECT_EQ(app.camera.zoom, 15.0f);
    const int redraws = w.redraw_requests;
    send(MouseWheel{LineDelta{0.0f, 1.0f}});
    EXPECT_EQ(app.camera.zoom, 15.0f);
    // Zoom is clamped to 0.1 through 15. A scroll at the limit still requests a redraw.
    EXPECT_EQ(w.redraw_requests, redraws + 1);
    send(MouseWheel{LineDelta{0.0f, -1e6f}});
    EXPECT_EQ(app.camera.zoom, 0.1f);
    send(MouseWheel{LineDelta{0.0f, std::numeric_limits<float>::quiet_NaN()}});
    // A NaN delta leaves the zoom unchanged.
    EXPECT_EQ(app.camera.zoom, 0.1f);
}

// ---------------------------------------------------------------- keys

TEST_F(ViewerFixture, ResetKeyInEitherCaseAndOnlyWithTheMenuClosed) {
    FakeWindow& w = open_window();
    for (const char* k : {"r", "R"}) {
        app.camera = Camera{3.0f, 1.0f, 7.0f};
        key(std::string(k));
        // Either case resets to the model's start camera, and an auto-repeat does as well.
        EXPECT_EQ(app.camera.yaw, 0.45f) << k;
        EXPECT_EQ(app.camera.pitch, -0.3f);
        EXPECT_EQ(app.camera.zoom, 1.0f);
    }
    open("duck.glb");
    app.camera = Camera{3.0f, 1.0f, 7.0f};
    key(std::string("r"), true, true);
    EXPECT_EQ(app.camera.yaw, 0.45f + 3.1415927f);

    const int redraws = w.redraw_requests;
    app.camera = Camera{3.0f, 1.0f, 7.0f};
    for (LogicalKey other : {LogicalKey{std::string("rr")}, LogicalKey{std::string("x")}, LogicalKey{NamedKey::Other},
                             LogicalKey{NamedKey::Enter}}) {
        key(other);
    }
    key(std::string("r"), false);
    // Releases, multi-character text and other named keys neither reset nor redraw.
    EXPECT_EQ(app.camera.yaw, 3.0f);
    EXPECT_EQ(w.redraw_requests, redraws);

    open_menu_at(20, 20);
    key(std::string("r"));
    // With the menu open, r is ignored.
    EXPECT_EQ(app.camera.yaw, 3.0f);
}

TEST_F(ViewerFixture, EscapeClosesTheMenuFirstThenTheViewer) {
    open_window();
    open("cube.stl");
    open_menu_at(20, 20);
    // The first Escape closes only the menu and does not request exit.
    key(NamedKey::Escape);
    EXPECT_FALSE(app.menu);
    EXPECT_EQ(loop.exit_requests, 0);
    key(NamedKey::Escape, true, true);  // an auto-repeat counts as a press
    EXPECT_EQ(loop.exit_requests, 1);
    key(NamedKey::Escape, false);
    // A release never exits.
    EXPECT_EQ(loop.exit_requests, 1);
}

// ---------------------------------------------------------------- menu

TEST_F(ViewerFixture, MenuPlacement) {
    struct Case {
        InnerSize size;
        double x, y;
        StudioMenu expected;
    };
    // The 360 by 40 menu starts at the truncated cursor, shifted back so it fits. At 790,590 in
    // 800x600, x becomes 800-360=440 and y becomes 600-40=560. A narrower window shrinks the width
    // to the window and sets x to 0, a shorter one does the same for height, and negative or NaN
    // coordinates become 0.
    const Case cases[] = {
        {{800, 600}, 790, 590, {440, 560, 360, 40}},
        {{800, 600}, 100.9, 200.2, {100, 200, 360, 40}},
        {{300, 600}, 250, 100, {0, 100, 300, 40}},
        {{800, 30}, 5, 20, {5, 0, 360, 30}},
        {{800, 600}, -5, std::numeric_limits<double>::quiet_NaN(), {0, 0, 360, 40}},
        {{800, 600}, 1e30, 1e30, {440, 560, 360, 40}},
    };
    FakeWindow& w = open_window();
    open("cube.stl");
    for (const Case& c : cases) {
        w.size = c.size;
        move_to(c.x, c.y);
        const int redraws = w.redraw_requests;
        press(MouseButton::Right);
        ASSERT_TRUE(app.menu);
        EXPECT_EQ(*app.menu, c.expected) << c.x << "," << c.y;
        EXPECT_EQ(w.redraw_requests, redraws + 1);
        // Releasing the right button keeps the menu open.
        release(MouseButton::Right);
        EXPECT_TRUE(app.menu);
    }
}

TEST_F(ViewerFixture, RightPressWithoutModelOrCursorOnlyStopsTheDrag) {
    FakeWindow& w = open_window();
    move_to(10, 10);
    press(MouseButton::Left);
    const int redraws = w.redraw_requests;
    // Without a model, a right press opens no menu but still ends the drag, with no redraw.
    press(MouseButton::Right);
    EXPECT_FALSE(app.menu);
    EXPECT_FALSE(app.dragging);
    EXPECT_EQ(w.redraw_requests, redraws);

    open("cube.stl");
    send(CursorLeft{});
    press(MouseButton::Right);
    // A model alone is not enough; the cursor must also be known.
    EXPECT_FALSE(app.menu);
}

TEST_F(ViewerFixture, LeftPressInsideTheMenuStartsTheStudioOutsideOnlyCloses) {
    FakeWindow& w = open_window();
    open("cube.stl");
    // The menu covers x 100 to 459 and y 100 to 139, inclusive of whole pixels.
    open_menu_at(100, 100);  // box x 100..459, y 100..139

    for (auto [x, y] : {std::pair{460.0, 120.0}, std::pair{200.0, 140.0}, std::pair{99.9, 120.0}}) {
        move_to(x, y);
        EXPECT_EQ(app.camera.yaw, 0.45f);  // no drag while the menu is open
        const int redraws = w.redraw_requests;
        // A press outside the box closes the menu with one redraw and launches nothing.
        press(MouseButton::Left);
        EXPECT_FALSE(app.menu);
        EXPECT_FALSE(app.dragging);
        EXPECT_EQ(w.redraw_requests, redraws + 1);
        EXPECT_TRUE(host.launches.empty());
        open_menu_at(100, 100);
    }

    move_to(459.5, 139.5);
    // A fractional point in the last pixel counts as inside. It launches the studio with the
    // absolute path and requests exit.
    press(MouseButton::Left);
    ASSERT_EQ(host.launches.size(), 1u);
    EXPECT_EQ(host.launches[0], *app.path);
    EXPECT_EQ(loop.exit_requests, 1);
    EXPECT_FALSE(app.dragging);
}

TEST_F(ViewerFixture, EnterStartsTheStudioOnlyWithTheMenuOpen) {
    open_window();
    open("cube.stl");
    // Enter does nothing while the menu is closed.
    key(NamedKey::Enter);
    EXPECT_TRUE(host.launches.empty());
    open_menu_at(10, 10);
    key(NamedKey::Enter);
    EXPECT_FALSE(app.menu);
    ASSERT_EQ(host.launches.size(), 1u);
    EXPECT_EQ(loop.exit_requests, 1);
}

TEST_F(ViewerFixture, FailedLaunchShowsInTheTitleAndTheViewerStays) {
    FakeWindow& w = open_window();
    open("cube.stl");
    host.launch_failure = "Cannot open /opt/kalvix/kalvix-studio: No such file or directory (os error 2)";
    open_menu_at(10, 10);
    key(NamedKey::Enter);
    // A failed launch puts the error in the title without hints. The viewer keeps running with its
    // model and status, and shows no box.
    EXPECT_EQ(w.title(), "kalvix 0.1.3 | Cannot open /opt/kalvix/kalvix-studio: No such file or directory (os error 2)");
    EXPECT_EQ(loop.exit_requests, 0);
    EXPECT_TRUE(app.model);
    EXPECT_EQ(app.status, "cube.stl");
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.err.empty());
}

TEST_F(ViewerFixture, OpenInStudioWithoutModelDoesNothing) {
    open_window();
    // With no model loaded, nothing is launched and no exit is requested.
    app.open_in_studio(loop);
    EXPECT_TRUE(host.launches.empty());
    EXPECT_EQ(loop.exit_requests, 0);
}

TEST_F(ViewerFixture, LeftPressWithUnknownCursorClosesTheMenu) {
    FakeWindow& w = open_window();
    open("cube.stl");
    open_menu_at(10, 10);
    app.cursor.reset();
    const int redraws = w.redraw_requests;
    // With the cursor unknown, a left press cannot hit the box, so it only closes the menu.
    press(MouseButton::Left);
    EXPECT_FALSE(app.menu);
    EXPECT_EQ(w.redraw_requests, redraws + 1);
    EXPECT_TRUE(host.launches.empty());
}

TEST_F(ViewerFixture, MenuClosesOnResizeScaleFocusLossAndCursorLeaving) {
    FakeWindow& w = open_window();
    open("cube.stl");
    // Resize, scale change, focus loss and the cursor leaving each close the menu with one redraw.
    // index() names the failing event.
    const WindowEvent closers[] = {Resized{{640, 480}}, ScaleFactorChanged{2.0, {1600, 1200}}, FocusChanged{false},
                                   CursorLeft{}};
    for (const WindowEvent& e : closers) {
        open_menu_at(10, 10);
        const int redraws = w.redraw_requests;
        send(e);
        EXPECT_FALSE(app.menu) << e.index();
        EXPECT_EQ(w.redraw_requests, redraws + 1) << e.index();
    }
    // Without a menu, focus loss and leaving request nothing; a resize still redraws.
    const int redraws = w.redraw_requests;
    send(FocusChanged{false});
    send(CursorLeft{});
    EXPECT_EQ(w.redraw_requests, redraws);
    send(Resized{{10, 10}});
    EXPECT_EQ(w.redraw_requests, redraws + 1);
}

TEST_F(ViewerFixture, OtherButtonsAndWheelOverTheMenuAreIgnored) {
    FakeWindow& w = open_window();
    open("cube.stl");
    open_menu_at(10, 10);
    const int redraws = w.redraw_requests;
    press(MouseButton::Middle);
    press(MouseButton::Back);
    release(MouseButton::Left);
    // While the menu is open, other buttons, a left release and the wheel change nothing and
    // request no redraw.
    send(MouseWheel{LineDelta{0.0f, 3.0f}});
    EXPECT_TRUE(app.menu);
    EXPECT_EQ(app.camera.zoom, 1.0f);
    EXPECT_EQ(w.redraw_requests, redraws);
}

// ---------------------------------------------------------------- frames

TEST_F(ViewerFixture, FrameFillsTheWholeInnerAreaAndDrawsTheMenuOnTop) {
    FakeWindow& w = open_window();
    w.size = {320, 200};
    send(RedrawRequested{});
    ASSERT_EQ(presenter.log.presents, 1);
    EXPECT_EQ(presenter.log.width, 320u);
    EXPECT_EQ(presenter.log.height, 200u);
    const auto& frame = presenter.log.last_frame;
    EXPECT_EQ(frame[0], 0x1B1E22u);
    // The frame covers the whole inner size, and the background differs between the first and last
    // pixels.
    EXPECT_EQ(frame[199 * 320 + 319], 0x24272Bu);

    open("cube.stl");
    open_menu_at(5, 5);
    send(RedrawRequested{});
    // The menu opened at 5,5 has its border at that pixel and its fill two pixels in.
    EXPECT_EQ(presenter.log.last_frame[5 * 320 + 5], MENU_BORDER_COLOR);
    EXPECT_EQ(presenter.log.last_frame[7 * 320 + 7], MENU_FILL_COLOR);
    // The top byte of every pixel is zero.
    for (std::uint32_t p : presenter.log.last_frame) ASSERT_EQ(p >> 24, 0u);
}

TEST_F(ViewerFixture, MinimisedWindowDrawsNothing) {
    FakeWindow& w = open_window();
    for (InnerSize size : {InnerSize{0, 600}, InnerSize{800, 0}}) {
        w.size = size;
        // A zero width or zero height skips presenting and is not an error.
        send(RedrawRequested{});
    }
    EXPECT_EQ(presenter.log.presents, 0);
    EXPECT_EQ(loop.exit_requests, 0);
    EXPECT_FALSE(app.error);
}

TEST_F(ViewerFixture, PresenterFailuresAreFatal) {
    struct Case {
        bool SurfaceLog::*flag;
        const char* text;
    };
    // Each presenter step failing is fatal with its own message. A member pointer chooses which
    // failure flag to set on fresh fakes.
    for (const Case c : {Case{&SurfaceLog::fail_resize, "Resize refused."}, Case{&SurfaceLog::fail_buffer, "No buffer."},
                         Case{&SurfaceLog::fail_present, "Present refused."}}) {
        FakeHost h;
        FakePresenter p;
        FakeLoop l;
        ViewerApp a{h, p, false, std::chrono::steady_clock::now()};
        a.resumed(l);
        p.log.*c.flag = true;
        a.window_event(l, FAKE_WINDOW_ID, RedrawRequested{});
        EXPECT_EQ(a.error, c.text);
        EXPECT_EQ(l.exit_requests, 1);
        EXPECT_EQ(h.boxes.size(), 1u);
        EXPECT_EQ(h.err, std::string("kalvix: ") + c.text + "\n");
    }
}

TEST_F(ViewerFixture, InteractiveFirstModelFramePrintsNothing) {
    open_window();
    send(RedrawRequested{});
    EXPECT_FALSE(app.first_frame_shown);
    open("cube.stl");
    send(RedrawRequested{});
    // first_frame_shown becomes true only on a frame with a model. Interactive runs print nothing
    // and keep running.
    EXPECT_TRUE(app.first_frame_shown);
    EXPECT_TRUE(host.out.empty());
    EXPECT_EQ(loop.exit_requests, 0);
}

TEST(ViewerBenchmark, FirstModelFramePrintsOneLineAndEndsTheLoop) {
    FakeHost host;
    FakePresenter presenter;
    FakeLoop loop;
    // Starting the clock 250 ms in the past guarantees an elapsed time of at least 250.
    ViewerApp app{host, presenter, true, std::chrono::steady_clock::now() - std::chrono::milliseconds(250)};
    app.resumed(loop);
    app.window_event(loop, FAKE_WINDOW_ID, RedrawRequested{});  // background only: does not count
    EXPECT_TRUE(host.out.empty());
    ASSERT_TRUE(app.open_model("cube.stl"));
    app.window_event(loop, FAKE_WINDOW_ID, RedrawRequested{});
    app.window_event(loop, FAKE_WINDOW_ID, RedrawRequested{});
    const std::string prefix = "{\"event\":\"first_frame\",\"elapsed_ms\":";
    ASSERT_EQ(host.out.rfind(prefix, 0), 0u) << host.out;
    // The second model frame adds nothing, so exactly one line with a single trailing newline is
    // printed.
    EXPECT_EQ(host.out.find('\n'), host.out.size() - 1);
    const double ms = std::stod(host.out.substr(prefix.size()));
    EXPECT_GE(ms, 250.0);
    EXPECT_EQ(loop.exit_requests, 1);
}

TEST(ViewerBenchmark, CloseBeforeTheFirstModelFrameIsAnError) {
    FakeHost host;
    FakePresenter presenter;
    FakeLoop loop;
    ViewerApp app{host, presenter, true, std::chrono::steady_clock::now()};
    app.resumed(loop);
    app.error = "earlier";
    app.window_event(loop, FAKE_WINDOW_ID, CloseRequested{});
    // In benchmark mode, closing first replaces any earlier error and requests exit, without a
    // box.
    EXPECT_EQ(app.error, "Window closed before first model frame");
    EXPECT_EQ(loop.exit_requests, 1);
    EXPECT_TRUE(host.boxes.empty());
}

TEST(ViewerBenchmark, LineFormat) {
    using namespace std::chrono;
    struct Case {
        nanoseconds elapsed;
        const char* line;
    };
    // Milliseconds are printed with three rounded decimals: 12,345,678 ns gives 12.346, and
    // 1,000,000,400 ns gives 1000.000. Thirty hours prints in fixed form as 108000000.000.
    for (const Case c : {Case{nanoseconds(0), "0.000"}, Case{nanoseconds(12'345'678), "12.346"},
                         Case{nanoseconds(1'000'000'400), "1000.000"}, Case{nanoseconds(1'000'000'600), "1000.001"},
                         Case{hours(30), "108000000.000"}}) {
        EXPECT_EQ(benchmark_line(duration_cast<steady_clock::duration>(c.elapsed)),
                  std::string("{\"event\":\"first_frame\",\"elapsed_ms\":") + c.line + "}\n");
    }
}

TEST_F(ViewerFixture, CloseRequestEndsAnInteractiveRun) {
    open_window();
    send(CloseRequested{});
    // An interactive close exits without setting an error.
    EXPECT_EQ(loop.exit_requests, 1);
    EXPECT_FALSE(app.error);
}

}  // namespace
}  // namespace kalvix::viewer
