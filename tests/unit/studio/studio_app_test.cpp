// The studio's frame loop, panels and viewport, driven frame by frame through a fake toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "fake_toolkit.hpp"
#include "support/scene_fixtures.hpp"
#include "studio/studio_app.hpp"
#include "studio_scenes.hpp"

namespace kalvix::studio {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// KALVIX_FIXTURE_DIR is supplied by the build as the directory of the test model files.
const std::filesystem::path FIXTURES = KALVIX_FIXTURE_DIR;

// Each test starts from an app created without a file; ui is declared first, so it already exists
// when create_app makes its startup calls on it.
struct StudioFixture : ::testing::Test {
    FakeToolkit ui;
    StudioApp app = create_app(ui, std::nullopt);

    // One frame, `step` after the previous one.
    void frame(Clock::duration step = milliseconds(33)) {
        // Clear the record, then advance the clock, then update: the app sees exactly `step` as
        // the elapsed time since the previous frame.
        ui.next_frame();
        ui.clock += step;
        app.update(ui);
    }
    // Installs a scene as a successful open would, without a file.
    void install(StudioScene scene, bool playing) {
        app.scene = std::move(scene);
        app.camera = start_camera(app.scene->model.yaw_offset);
        app.playback = Playback{};
        app.playback.playing = playing;
        // Matching last_frame to the clock makes the first frame's elapsed time exactly its step,
        // e.g. frame(500 ms) hands the app 500 ms.
        app.last_frame = ui.clock;
    }
    // The ctrl flag fills two modifier fields of KeyPress, so the app sees ctrl held whichever of
    // the two it reads.
    void press(Key key, bool ctrl = false, bool shift = false) { ui.keys.push_back(KeyPress{key, ctrl, ctrl, shift, false}); }
    std::filesystem::path write_file(const std::string& name, std::string_view bytes) {
        const auto path = std::filesystem::path(::testing::TempDir()) / name;
        // Binary mode writes the bytes unchanged; the temporary stream closes at the end of the
        // statement, so the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// ---------------------------------------------------------------- start and layout

TEST_F(StudioFixture, StartsDarkWithTheHintAndNoPanels) {
    // The dark theme and the start camera are set by create_app itself, before any frame.
    EXPECT_TRUE(ui.dark_theme);
    EXPECT_EQ(app.camera.yaw, 0.45f);
    EXPECT_EQ(app.camera.pitch, -0.3f);
    frame();
    // With no scene there is only the central panel: the viewport, its texture, then the hint.
    EXPECT_EQ(ui.log, (std::vector<std::string>{"begin central", "viewport", "paint texture 1",
                                                "paint text Drop a GLB, glTF, OBJ, or STL file", "end central"}));
    EXPECT_TRUE(ui.titles.empty());
    // Nothing is animating and nothing changed, so no further frame is asked for.
    EXPECT_FALSE(ui.repaint_after);
    EXPECT_FALSE(ui.repaint_now);
    // The first frame renders the background alone into "model-preview".
    ASSERT_EQ(ui.textures.size(), 1u);
    EXPECT_EQ(ui.textures[0].name, "model-preview");
    EXPECT_EQ(ui.textures[0].image.width, 800u);
    EXPECT_EQ(ui.textures[0].image.rgba.size(), 800u * 600u * 4u);
    // Index 3 is the alpha byte of the first pixel: the background is opaque.
    EXPECT_EQ(ui.textures[0].image.rgba[3], 255);
}

TEST_F(StudioFixture, PanelsInTheirOrderAndContents) {
    install(cube_scene({slide_clip("Slide", 2.0f), slide_clip("Slide back", 1.0f)}), false);
    app.error = "Unable to play motion. Something.";
    frame();
    // Comparing where each panel begins pins the order in which they are laid out: error line,
    // motion, view, central.
    const int top = ui.position("begin top studio-error-line");
    const int bottom = ui.position("begin bottom studio-motion-panel");
    const int right = ui.position("begin right 198 studio-view-panel");
    const int central = ui.position("begin central");
    ASSERT_GE(top, 0);
    EXPECT_LT(top, bottom);
    EXPECT_LT(bottom, right);
    EXPECT_LT(right, central);
    // The error line is drawn in the colour (255,128,128,255).
    EXPECT_TRUE(ui.logged("colored 255,128,128,255 Unable to play motion. Something."));

    // The slice from the right panel's begin up to the central panel's begin covers exactly the
    // view panel's entries.
    const std::vector<std::string> side(ui.log.begin() + right, ui.log.begin() + central);
    EXPECT_EQ(side, (std::vector<std::string>{"begin right 198 studio-view-panel", "heading View",
                                              "begin wrapping row", "button Front", "button Side", "button Top",
                                              "end wrapping row", "button Reset view", "separator", "grid studio-stats",
                                              "space 12", "weak Drag to orbit \u00B7 Scroll to zoom", "end right 198"}));
    // Eight vertices and twelve triangles are those of the one cube mesh.
    EXPECT_EQ(ui.grid_rows, (std::vector<std::array<std::string, 2>>{
                                {"Meshes", "1"}, {"Vertices", "8"}, {"Triangles", "12"}, {"Clips", "2"}}));
    // Only buttons with hover text appear here: Play shows Space, Reset view shows R.
    EXPECT_EQ(ui.tooltips, (std::map<std::string, std::string>{{"Play", "Space"}, {"Reset view", "R"}}));

    const std::vector<std::string> motion(ui.log.begin() + bottom, ui.log.begin() + right);
    EXPECT_EQ(motion, (std::vector<std::string>{"begin bottom studio-motion-panel", "begin wrapping row", "button Play",
                                                "button Restart", "combo motion-clip", "separator", "checkbox Loop",
                                                "slider speed", "end wrapping row", "begin row", "slider timeline",
                                                "label 0.00 / 2.00 s", "end row", "end bottom"}));
    EXPECT_EQ(ui.combo_shown, "Slide");
    // The slider width is the available width minus 110: 800 − 110 = 690.
    EXPECT_EQ(ui.slider_width, 800.0f - 110.0f);
    const SliderSpec& speed = ui.sliders.at("speed");
    EXPECT_EQ(speed.min, 0.25f);
    EXPECT_EQ(speed.max, 2.0f);
    EXPECT_EQ(speed.step, 0.25f);
    EXPECT_TRUE(speed.show_value);
    EXPECT_EQ(speed.suffix, "\u00D7");
    EXPECT_FALSE(speed.use_panel_width);
    const SliderSpec& timeline = ui.sliders.at("timeline");
    EXPECT_EQ(timeline.max, 2.0f);
    EXPECT_FALSE(timeline.show_value);
    EXPECT_TRUE(timeline.enabled);
    EXPECT_TRUE(timeline.use_panel_width);

    ui.panel_width = 150.0f;
    frame();
    // A narrow panel gives 96 rather than 150 − 110 = 40.
    EXPECT_EQ(ui.slider_width, 96.0f);
}

TEST_F(StudioFixture, StaticModelShowsOnlyTheNotice) {
    install(static_scene(), false);
    frame();
    const int bottom = ui.position("begin bottom");
    // A scene without clips gets only the notice inside the motion panel.
    EXPECT_EQ(ui.log[bottom + 1], "label No playable motion in this model.");
    EXPECT_EQ(ui.log[bottom + 2], "end bottom");
    EXPECT_EQ(ui.grid_rows.back(), (std::array<std::string, 2>{"Clips", "0"}));
    EXPECT_FALSE(ui.logged("paint text Drop a GLB, glTF, OBJ, or STL file"));
}

// ---------------------------------------------------------------- keys

TEST_F(StudioFixture, SpaceAndRCountWithoutCtrlAndAreConsumed) {
    install(cube_scene({slide_clip("Slide", 2.0f)}), false);
    // Distinct camera values make any reset visible.
    app.camera = Camera{3.0f, 1.0f, 4.0f};

    press(Key::Space, true);
    press(Key::R, true);
    frame();
    EXPECT_FALSE(app.playback.playing);
    EXPECT_EQ(app.camera.yaw, 3.0f);
    // Presses with ctrl are ignored by the app and stay in the list, so the widgets can still have
    // them.
    EXPECT_EQ(ui.keys.size(), 2u);  // left for the widgets
    ui.keys.clear();

    press(Key::Space, false, true);
    // Shift does not block the shortcut, and two presses of Space in one frame toggle playing only
    // once.
    press(Key::Space);  // an auto-repeat in the same frame: one toggle
    press(Key::R, false, true);
    frame();
    EXPECT_TRUE(app.playback.playing);
    // Reset returns to the start camera with the scene's yaw offset, here GLTF_YAW_OFFSET + 0.45.
    EXPECT_EQ(app.camera.yaw, GLTF_YAW_OFFSET + 0.45f);
    EXPECT_EQ(app.camera.pitch, -0.3f);
    EXPECT_EQ(app.camera.zoom, 1.0f);
    EXPECT_TRUE(ui.keys.empty());
    // While playing, the app asks for the next frame after 33 ms.
    EXPECT_EQ(ui.repaint_after, milliseconds(33));
    EXPECT_TRUE(ui.repaint_now);  // playing changed

    press(Key::Space);
    frame();
    EXPECT_FALSE(app.playback.playing);
    // Once paused, no timed frame is asked for.
    EXPECT_FALSE(ui.repaint_after);
}

// Without a scene, Space still consumes its key, and R resets to the start camera with no offset.
TEST_F(StudioFixture, WithoutASceneSpaceIsEatenAndRResets) {
    app.camera = Camera{2.0f, 0.5f, 3.0f};
    press(Key::Space);
    press(Key::R);
    frame();
    EXPECT_TRUE(ui.keys.empty());
    EXPECT_FALSE(app.playback.playing);
    EXPECT_EQ(app.camera.yaw, 0.45f);
    EXPECT_EQ(app.camera.zoom, 1.0f);
}

// ---------------------------------------------------------------- playback through the panels

TEST_F(StudioFixture, ClockAdvancesPosesAndAsksForTheNextFrame) {
    install(cube_scene({slide_clip("Slide", 2.0f)}), true);
    // The elapsed time fed to playback is capped at 0.25 s, so a 500 ms gap advances the clip by
    // only 0.25 s.
    frame(milliseconds(500));  // capped at 0.25 s
    EXPECT_FLOAT_EQ(app.playback.time, 0.25f);
    EXPECT_EQ(ui.repaint_after, milliseconds(33));
    EXPECT_FALSE(ui.repaint_now);
    // Posed at 0.25 s: node 0 moved by 0.125 along x, normalised by the rest radius.
    const float x = app.scene->model.meshes[0].positions[0][0];
    // Worked value: the first corner at rest has x = −0.5; moved by 0.125 it is −0.375, and
    // divided by the rest radius √3/2 ≈ 0.866 it gives ≈ −0.433.
    EXPECT_NEAR(x, (-0.5 + 0.125) / 0.8660254037844386, 1e-6);
}

TEST_F(StudioFixture, EvaluatesOnlyWhenTimeOrClipChanged) {
    install(cube_scene({slide_clip("Slide", 2.0f)}), false);
    // This marker value can only survive if no evaluation runs.
    app.scene->model.meshes[0].positions[0] = {9.0f, 9.0f, 9.0f};  // a pose no evaluation gives
    frame();
    // Paused with no change in time or clip, the marker pose is left in place.
    EXPECT_EQ(app.scene->model.meshes[0].positions[0][0], 9.0f);
    ui.clicks = {"Restart"};
    frame();
    EXPECT_NE(app.scene->model.meshes[0].positions[0][0], 9.0f);
    // Restart poses the clip at time 0 and leaves it paused.
    EXPECT_EQ(app.playback.time, 0.0f);
    EXPECT_FALSE(app.playback.playing);
}

TEST_F(StudioFixture, ClipChoiceKeepsPlayingFromZero) {
    install(cube_scene({slide_clip("Slide", 2.0f), slide_clip("Short", 0.5f)}), true);
    frame();
    ASSERT_GT(app.playback.time, 0.0f);
    ui.combo_choice = 1;
    frame();
    EXPECT_EQ(app.playback.clip, 1u);
    EXPECT_EQ(app.playback.time, 0.0f);
    EXPECT_TRUE(app.playback.playing);
    // The label changes in the same frame as the choice: the new clip lasts 0.50 s.
    EXPECT_TRUE(ui.logged("label 0.00 / 0.50 s"));
    frame();
    EXPECT_EQ(ui.combo_shown, "Short");
}

TEST_F(StudioFixture, PlayRestartsAStoppedClipAndTimelinePauses) {
    install(cube_scene({slide_clip("Slide", 1.0f)}), true);
    ui.clicks = {"Loop"};
    frame(milliseconds(200));
    // The scene was installed looping, so one click on Loop turns looping off.
    EXPECT_FALSE(app.playback.looping);
    for (int i = 0; i < 6; ++i) frame(milliseconds(200));
    // 7 × 200 ms = 1.4 s runs past the 1.0 s clip; without looping, time stops at the end and
    // playing turns off.
    EXPECT_EQ(app.playback.time, 1.0f);
    EXPECT_FALSE(app.playback.playing);

    ui.clicks = {"Play"};
    frame();
    EXPECT_TRUE(app.playback.playing);
    // Play on a clip that has reached its end starts it again from 0.
    EXPECT_EQ(app.playback.time, 0.0f);

    ui.slider_moves["timeline"] = 0.7f;
    frame();
    // Moving the timeline pauses playback and sets the time to the slider's value.
    EXPECT_FALSE(app.playback.playing);
    EXPECT_FLOAT_EQ(app.playback.time, 0.7f);
    EXPECT_TRUE(ui.logged("label 0.70 / 1.00 s"));
}

TEST_F(StudioFixture, SpeedScalesTheClockWithinItsRange) {
    install(cube_scene({slide_clip("Slide", 10.0f)}), true);
    ui.slider_moves["speed"] = 1.87f;
    frame(milliseconds(0));
    // With zero elapsed time only the snap is seen: 1.87 snaps to 1.75.
    EXPECT_EQ(app.playback.speed, 1.75f);
    frame(milliseconds(100));
    // 0.1 s × speed 1.75 = 0.175 s of clip time.
    EXPECT_FLOAT_EQ(app.playback.time, 0.175f);
    app.playback.speed = 7.0f;  // whatever happened, the slider's frame brings it back
    frame(milliseconds(0));
    // The speed slider's frame brings 7.0 back to its maximum of 2.0.
    EXPECT_EQ(app.playback.speed, 2.0f);
}

TEST_F(StudioFixture, ZeroDurationClipDisablesTheTimelineButRestartPoses) {
    install(cube_scene({slide_clip("Still", 0.0f)}), false);
    ui.clicks = {"Play"};
    frame();
    EXPECT_FALSE(app.playback.playing);
    // A zero-length clip leaves nothing to play and disables the timeline.
    EXPECT_FALSE(ui.sliders.at("timeline").enabled);
    EXPECT_TRUE(ui.logged("label 0.00 / 0.00 s"));
    app.dirty = false;
    ui.clicks = {"Restart"};
    frame();
    // dirty is still false after the frame, which shows that Restart rendered within the same
    // frame.
    EXPECT_FALSE(app.dirty);  // rendered again in the same frame
    EXPECT_GE(ui.uploads, 2);
}

TEST_F(StudioFixture, FailedEvaluationPausesShowsTheMessageAndRepaints) {
    install(cube_scene({blow_up_clip()}), true);
    frame(milliseconds(100));
    EXPECT_FALSE(app.playback.playing);
    ASSERT_TRUE(app.error);
    EXPECT_EQ(*app.error, "Unable to play motion. Non-finite animated transform.");
    // The time stays where the evaluation failed, 0.1 s.
    EXPECT_FLOAT_EQ(app.playback.time, 0.1f);
    EXPECT_FALSE(ui.repaint_after);
    EXPECT_TRUE(ui.repaint_now);  // the message and "Play" must show without input
    // The error appears after the top panel's turn in this frame, so the line is drawn only in the
    // next one.
    EXPECT_EQ(ui.position("begin top"), -1);
    frame();
    EXPECT_TRUE(ui.logged("colored 255,128,128,255 Unable to play motion. Non-finite animated transform."));
    EXPECT_TRUE(ui.logged("button Play"));
    // Once the message is shown, no further immediate repaint is asked for.
    EXPECT_FALSE(ui.repaint_now);
}

// ---------------------------------------------------------------- view panel

TEST_F(StudioFixture, PresetsSetYawAndPitchOnly) {
    install(cube_scene(), false);
    app.camera.zoom = 2.0f;
    const float base = GLTF_YAW_OFFSET;
    const std::tuple<const char*, float, float> presets[] = {
        {"Front", base, 0.0f}, {"Side", base + 1.5707964f, 0.0f}, {"Top", base, -1.5707964f}};
    for (const auto& [button, yaw, pitch] : presets) {
        // Each preset is clicked twice to show that a second click lands on the same angles rather
        // than adding to them.
        for (int twice = 0; twice < 2; ++twice) {
            app.dirty = false;
            ui.clicks = {button};
            frame();
            EXPECT_EQ(app.camera.yaw, yaw) << button;
            EXPECT_EQ(app.camera.pitch, pitch) << button;
            EXPECT_EQ(app.camera.zoom, 2.0f) << button;
        }
    }
    ui.clicks = {"Reset view"};
    frame();
    // Reset view, unlike the presets, also restores zoom to 1.
    EXPECT_EQ(app.camera.yaw, base + 0.45f);
    EXPECT_EQ(app.camera.zoom, 1.0f);
}

// ---------------------------------------------------------------- viewport

TEST_F(StudioFixture, RendersOnlyWhenPoseCameraOrSizeChanged) {
    install(cube_scene(), false);
    frame();
    const int first = ui.uploads;
    frame();
    frame();
    // Frames with nothing changed upload nothing.
    EXPECT_EQ(ui.uploads, first);
    EXPECT_TRUE(ui.logged("paint texture 1"));

    ui.area.width = 500.0f;
    frame();
    EXPECT_EQ(ui.uploads, first + 1);
    // A resize replaces the texture under the same id rather than loading a new one.
    EXPECT_EQ(ui.textures.size(), 1u);  // replaced in place
    EXPECT_EQ(ui.textures[0].image.width, 500u);

    ui.area.pixels_per_point = 2.0f;
    frame();
    EXPECT_EQ(ui.uploads, first + 2);
    EXPECT_EQ(ui.textures[0].image.width, 1000u);
    // Size in device pixels: 500 × 2 wide and 600 × 2 = 1200 high.
    EXPECT_EQ(app.pixels.size(), 1000u * 1200u);

    // The picture is the renderer's, channel by channel, fully opaque.
    const std::uint32_t pixel = app.pixels[0];
    const auto& rgba = ui.textures[0].image.rgba;
    // Each renderer pixel holds red in bits 16–23, green in 8–15 and blue in 0–7; the alpha is
    // forced to 255.
    EXPECT_EQ(rgba[0], (pixel >> 16) & 0xFF);
    EXPECT_EQ(rgba[1], (pixel >> 8) & 0xFF);
    EXPECT_EQ(rgba[2], pixel & 0xFF);
    EXPECT_EQ(rgba[3], 255);
}

TEST_F(StudioFixture, DragFollowsThePointerWithThePrimaryButtonOnly) {
    install(cube_scene(), false);
    frame();
    const Camera start = app.camera;

    ui.area.dragged = true;
    ui.area.primary_down = false;
    ui.area.pointer_dx = 50.0f;
    frame();
    // A drag without the primary button leaves the camera unchanged.
    EXPECT_EQ(app.camera.yaw, start.yaw);

    ui.area.primary_down = true;
    ui.area.pointer_dy = 20.0f;
    frame();
    // Yaw grows by dx × 0.008: 50 gives +0.4. Pitch falls by dy × 0.008 and is clamped to ±1.57.
    EXPECT_EQ(app.camera.yaw, start.yaw + 50.0f * 0.008f);
    EXPECT_EQ(app.camera.pitch, std::clamp(start.pitch - 20.0f * 0.008f, -1.57f, 1.57f));

    ui.area.pointer_dx = 1e6f;
    ui.area.pointer_dy = -1e6f;
    frame();
    EXPECT_EQ(app.camera.pitch, 1.57f);
    // Yaw is not wrapped to a single turn: 1e6 × 0.008 adds 8000.
    EXPECT_GT(app.camera.yaw, 7000.0f);  // never wrapped
    ui.area.pointer_dy = 1e6f;
    frame();
    EXPECT_EQ(app.camera.pitch, -1.57f);
}

TEST_F(StudioFixture, ScrollZoomsWhileHoveredAndStopsAtTheLimits) {
    install(cube_scene(), false);
    ui.area.scroll_y = 40.0f;
    frame();
    // Scrolling does nothing unless the pointer is over the viewport.
    EXPECT_EQ(app.camera.zoom, 1.0f);  // not over the viewport

    ui.area.hovered = true;
    frame();
    // Zoom is multiplied by exp(scroll × 0.005): 40 gives e^0.2 ≈ 1.221.
    EXPECT_EQ(app.camera.zoom, std::exp(40.0f * 0.005f));
    ui.area.scroll_y = 1e5f;
    frame();
    // Zoom is clamped to the range [0.1, 15].
    EXPECT_EQ(app.camera.zoom, 15.0f);
    ui.area.scroll_y = -1e5f;
    frame();
    EXPECT_EQ(app.camera.zoom, 0.1f);
}

TEST_F(StudioFixture, EmptyAreaStillRendersOnePixel) {
    ui.area.width = 0.0f;
    ui.area.height = 0.0f;
    frame();
    ASSERT_EQ(ui.textures.size(), 1u);
    // A 0 × 0 area still gets a 1 × 1 picture.
    EXPECT_EQ(ui.textures[0].image.width, 1u);
    EXPECT_EQ(ui.textures[0].image.height, 1u);
}

// ---------------------------------------------------------------- opening files

TEST_F(StudioFixture, OpensAnAnimatedFileAtStartPlaying) {
    // A separate toolkit keeps the startup title out of the fixture's ui.
    FakeToolkit start;
    StudioApp opened = create_app(start, FIXTURES / "skinned_bar.glb");
    // gtest evaluates the streamed message only when the assertion fails, so *opened.error is read
    // only when it holds a value.
    ASSERT_FALSE(opened.error) << *opened.error;
    ASSERT_TRUE(opened.scene);
    EXPECT_TRUE(opened.playback.playing);
    EXPECT_EQ(opened.playback.time, 0.0f);
    EXPECT_EQ(opened.camera.yaw, GLTF_YAW_OFFSET + 0.45f);
    EXPECT_TRUE(opened.dirty);
    // The title is the studio name and version, then " | " and the file name.
    EXPECT_EQ(start.titles, (std::vector<std::string>{"kalvix Studio 0.1.3 | skinned_bar.glb"}));
}

TEST_F(StudioFixture, LoadFailureChangesOnlyTheErrorLine) {
    install(cube_scene({slide_clip("Slide", 2.0f)}), true);
    app.camera = Camera{1.0f, 0.2f, 3.0f};
    const auto bad = write_file("broken.glb", "glTF not really");
    const auto missing = std::filesystem::path(::testing::TempDir()) / "missing.stl";
    // Only the first drop that has a path is opened: the nullopt is skipped and missing.stl is
    // never tried.
    ui.drops = {std::nullopt, bad, missing};  // the first with a path, only
    frame();
    ASSERT_TRUE(app.error);
    // The message starts with "Unable to open <path>. " followed by the loader's reason.
    EXPECT_TRUE(app.error->starts_with("Unable to open " + bad.string() + ". ")) << *app.error;
    EXPECT_TRUE(app.scene);
    EXPECT_EQ(app.scene->clips.size(), 1u);
    EXPECT_EQ(app.camera.yaw, 1.0f);
    EXPECT_TRUE(app.playback.playing);
    // A failed open leaves the window title unchanged.
    EXPECT_TRUE(ui.titles.empty());
    EXPECT_TRUE(ui.logged(std::string("colored 255,128,128,255 ") + *app.error));
}

TEST_F(StudioFixture, DroppedFileReplacesEverythingAndClearsTheError) {
    app.error = "Unable to open x. y.";
    const auto stl = write_file("tri.stl",
                                "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                                "endloop\nendfacet\nendsolid t\n");
    ui.drops = {stl};
    frame();
    ASSERT_FALSE(app.error) << *app.error;
    ASSERT_TRUE(app.scene);
    EXPECT_TRUE(app.scene->clips.empty());
    EXPECT_FALSE(app.playback.playing);
    // The STL scene gets the start camera without the glTF yaw offset.
    EXPECT_EQ(app.camera.yaw, 0.45f);
    EXPECT_EQ(ui.titles, (std::vector<std::string>{"kalvix Studio 0.1.3 | tri.stl"}));
    EXPECT_TRUE(ui.logged("label No playable motion in this model."));
    // An immediate repaint is asked for so the cleared error line disappears without input.
    EXPECT_TRUE(ui.repaint_now);  // the error line went away
}

TEST_F(StudioFixture, OpensTheNodeAnimatedCubeWithItsClipNames) {
    FakeToolkit start;
    StudioApp opened = create_app(start, FIXTURES / "animated_cube.glb");
    ASSERT_TRUE(opened.scene) << opened.error.value_or("");
    EXPECT_EQ(opened.scene->clips.size(), 4u);
    // The fourth clip's name is "Animation 4".
    EXPECT_EQ(opened.scene->clips[3].name, "Animation 4");
    EXPECT_TRUE(opened.playback.playing);
}

// A cube under two nodes that both scale by 1e30 from the first key: loads at rest, but cannot be
// posed at time 0 of its first clip.
ByteList unposable_glb() {
    kalvix::testing::GltfBuilder b;
    std::vector<std::array<float, 3>> points;
    for (const Vec3& p : unit_cube().positions) points.push_back(p);
    const int position = b.positions(points);
    std::vector<std::uint32_t> indices;
    for (const Triangle& t : unit_cube().triangles) indices.insert(indices.end(), t.begin(), t.end());
    const int index = b.indices(indices);
    b.mesh(nlohmann::json::array({{{"attributes", {{"POSITION", position}}}, {"indices", index}}}));
    // Node 0 is the parent of node 1, which holds the mesh, so the scales of the two nodes
    // multiply.
    b.node({{"children", {1}}});
    b.node({{"mesh", 0}});
    const int times = kalvix::testing::scalar_accessor(b, {0.0f, 1.0f});
    // At time 0 each node scales by 1e30; together that is 1e60, which is past the largest float
    // and becomes infinite.
    const int scales = kalvix::testing::vec3_accessor(b, {{1e30f, 1e30f, 1e30f}, {1, 1, 1}});
    b.push("animations", {{"samplers", {kalvix::testing::sampler_json(times, scales, "LINEAR")}},
                          {"channels", {kalvix::testing::channel_json(0, 0, "scale"),
                                        kalvix::testing::channel_json(0, 1, "scale")}}});
    // One scene whose only root is node 0.
    b.doc["scenes"] = {{{"nodes", {0}}}};
    b.doc["scene"] = 0;
    return b.glb();
}

TEST_F(StudioFixture, FirstPoseThatFailsKeepsTheOpenScene) {
    install(static_scene(), false);
    const ByteList bytes = unposable_glb();
    // The GLB bytes are viewed as chars so they can be written unchanged.
    const auto path = write_file("unposable.glb", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ui.drops = {path};
    frame();
    ASSERT_TRUE(app.error);
    EXPECT_EQ(*app.error, "Unable to load motion. Non-finite animated transform.");
    // The open is rejected as a whole: the static model, with no clips, stays loaded.
    EXPECT_TRUE(app.scene->clips.empty());  // still the static model
    EXPECT_TRUE(ui.titles.empty());
}

}  // namespace
}  // namespace kalvix::studio
