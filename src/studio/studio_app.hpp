#pragma once
// The studio's whole application state and its frame loop, in the shape the GUI toolkit expects:
// plain state, created once, and one update per frame on the toolkit's thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/render.hpp"
#include "scene/studio_scene.hpp"
#include "studio/toolkit.hpp"

namespace kalvix::studio {

inline constexpr std::string_view PROGRAM_TITLE = "kalvix Studio 0.1.3";
inline constexpr std::string_view APPLICATION_ID = "kalvix";

inline constexpr std::string_view ERROR_PANEL_ID = "studio-error-line";
inline constexpr std::string_view MOTION_PANEL_ID = "studio-motion-panel";
inline constexpr std::string_view VIEW_PANEL_ID = "studio-view-panel";
inline constexpr std::string_view STATS_GRID_ID = "studio-stats";
inline constexpr std::string_view CLIP_COMBO_SALT = "motion-clip";
inline constexpr std::string_view TEXTURE_NAME = "model-preview";

inline constexpr Color32 ERROR_COLOR{255, 128, 128, 255};
inline constexpr float SIDE_PANEL_WIDTH = 198.0f;
inline constexpr auto PLAYING_REPAINT_DELAY = std::chrono::milliseconds(33);
inline constexpr float MAX_CLOCK_STEP = 0.25f;  // seconds per frame, before the speed

inline constexpr float ORBIT_RATE = 0.008f;
inline constexpr float PITCH_LIMIT = 1.57f;
inline constexpr float ZOOM_RATE = 0.005f;
inline constexpr float MIN_ZOOM = 0.1f;
inline constexpr float MAX_ZOOM = 15.0f;
inline constexpr float SIZE_CAP = 1280.0f;
inline constexpr std::string_view DROP_HINT = "Drop a GLB, glTF, OBJ, or STL file";

inline constexpr float MIN_SPEED = 0.25f;
inline constexpr float MAX_SPEED = 2.0f;
inline constexpr float SPEED_STEP = 0.25f;
inline constexpr float MIN_TIMELINE_WIDTH = 96.0f;
inline constexpr float TIMELINE_MARGIN = 110.0f;

struct Playback {
    std::size_t clip = 0;
    float time = 0.0f;
    float speed = 1.0f;
    bool playing = false;
    bool looping = true;
};

struct StudioApp {
    std::optional<StudioScene> scene;
    RenderScratch scratch;
    std::vector<std::uint32_t> pixels;
    std::optional<TextureId> preview_texture;
    std::optional<std::string> error;
    Clock::time_point last_frame{};
    Playback playback;
    Camera camera = start_camera(0.0f);
    bool dirty = true;

    // Opens the file; the open scene, camera, playback and title change only on full success,
    // otherwise only the error line does.
    void open_path(Toolkit& ui, const std::filesystem::path& path);
    // One frame: dropped file, clock, keys, panels, evaluation, viewport, repaint request.
    void update(Toolkit& ui);
};

// Called once as the toolkit starts: dark theme, start state, the file when one was given.
StudioApp create_app(Toolkit& ui, const std::optional<std::filesystem::path>& path);

// The first dropped file of this frame that has a path.
std::optional<std::filesystem::path> dropped_path(Toolkit& ui);

// Removes every press of key that counts as the shortcut from the frame's input; true when there
// was at least one.
bool take_shortcut(Toolkit& ui, Key key);

// The current clip's duration: 0 without a scene, without clips or past the clip list.
float current_duration(const StudioApp& app);

// The yaw every view reset starts from: the open model's yaw offset, 0 without a scene.
float base_yaw(const StudioApp& app);

// "kalvix Studio 0.1.3 | " and the path's final component (the whole path when it has none).
std::string window_title(const std::filesystem::path& path);

// Advances the clock by elapsed at the current speed and wraps or stops at the clip's end; true
// when the time moved.
bool advance_clock(Playback& playback, float duration, Clock::duration elapsed);

// The Space rule, shared with the Play/Pause button: true when the time changed.
bool toggle_playback(Playback& playback, float duration);

// ---- panels
void error_label(Toolkit& ui, const std::string& message);
void view_panel(StudioApp& app, Toolkit& ui);
void preset_buttons(StudioApp& app, Toolkit& ui);
void stats_grid(const StudioApp& app, Toolkit& ui);
// Sets changed when the pose must be evaluated again.
void motion_panel(StudioApp& app, Toolkit& ui, bool& changed);
void playback_row(StudioApp& app, Toolkit& ui, bool& changed);
void clip_list(StudioApp& app, Toolkit& ui);
void timeline_row(StudioApp& app, Toolkit& ui, float duration, bool& changed);

// A value with exactly two decimals, and the timeline's "{time} / {duration} s".
std::string two_decimals(float value);
std::string timeline_text(float time, float duration);

// ---- viewport
struct RenderSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(RenderSize, RenderSize) = default;
};

// The image size for an area of width x height points at ppp pixels per point: full density
// until the longer side would pass 1280 pixels, never below 1 x 1.
RenderSize render_size(float width, float height, float pixels_per_point);

void viewport(StudioApp& app, Toolkit& ui);

}  // namespace kalvix::studio
