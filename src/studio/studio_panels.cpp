// The side panel (view presets, reset, statistics) and the bottom panel (motion controls).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "studio/studio_app.hpp"

namespace kalvix::studio {

namespace {

// A quarter turn in radians: the side preset adds it to the base yaw, and the top preset uses its
// negative as the pitch.
constexpr float HALF_TURN_Y = 1.5707964f;  // pi / 2 as f32

}  // namespace

void view_panel(StudioApp& app, Toolkit& ui) {
    ui.heading("View");
    ui.wrapping_row([&] { preset_buttons(app, ui); });
    if (ui.button("Reset view", "R")) {
        // The new camera starts from the model's base yaw, so a reset faces the same way as the
        // Front preset.
        app.camera = start_camera(base_yaw(app));
        app.dirty = true;
    }
    ui.separator();
    if (app.scene) stats_grid(app, ui);
    ui.add_space(12.0f);
    ui.weak_label("Drag to orbit \u00B7 Scroll to zoom");
}

void preset_buttons(StudioApp& app, Toolkit& ui) {
    const float yaw = base_yaw(app);
    // A clicked preset replaces only yaw and pitch and marks the app dirty; the camera's other
    // fields keep their values.
    const auto preset = [&](std::string_view text, float preset_yaw, float preset_pitch) {
        if (!ui.button(text, "")) return;
        app.camera.yaw = preset_yaw;
        app.camera.pitch = preset_pitch;
        app.dirty = true;
    };
    preset("Front", yaw, 0.0f);
    preset("Side", yaw + HALF_TURN_Y, 0.0f);
    preset("Top", yaw, -HALF_TURN_Y);
}

void stats_grid(const StudioApp& app, Toolkit& ui) {
    const Model& model = app.scene->model;
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    // Counts are summed over every mesh: vertices are position entries and triangles are triangle
    // entries, so an empty model shows zeros.
    for (const Mesh& mesh : model.meshes) {
        vertices += mesh.positions.size();
        triangles += mesh.triangles.size();
    }
    const std::array<std::array<std::string, 2>, 4> rows{{
        {"Meshes", std::to_string(model.meshes.size())},
        {"Vertices", std::to_string(vertices)},
        {"Triangles", std::to_string(triangles)},
        {"Clips", std::to_string(app.scene->clips.size())},
    }};
    ui.grid(STATS_GRID_ID, rows);
}

void motion_panel(StudioApp& app, Toolkit& ui, bool& changed) {
    if (!app.scene) return;
    if (app.scene->clips.empty()) {
        ui.label("No playable motion in this model.");
        return;
    }
    // Changes from the playback and timeline rows collect here first; the caller's flag is only
    // ever set to true, never cleared.
    bool local = false;
    const std::size_t old_clip = app.playback.clip;
    ui.wrapping_row([&] { playback_row(app, ui, local); });
    // A clip change is found by comparing the index before and after the row, since the combo
    // reports nothing itself.
    if (app.playback.clip != old_clip) {
        // A playing clip goes on playing, from the start of the new one.
        app.playback.time = 0.0f;
        local = true;
    }
    const float duration = current_duration(app);
    // The timeline takes the remaining width less the margin, but never less than the minimum; it
    // is set before the row so that row's slider uses it.
    ui.set_slider_width(std::max(ui.available_width() - TIMELINE_MARGIN, MIN_TIMELINE_WIDTH));
    ui.row([&] { timeline_row(app, ui, duration, local); });
    if (local) changed = true;
}

void playback_row(StudioApp& app, Toolkit& ui, bool& changed) {
    Playback& playback = app.playback;
    if (ui.button(playback.playing ? "Pause" : "Play", "Space")) {
        if (toggle_playback(playback, current_duration(app))) changed = true;
    }
    if (ui.button("Restart", "")) {
        playback.time = 0.0f;
        changed = true;
    }
    clip_list(app, ui);
    ui.separator();
    ui.checkbox("Loop", playback.looping);
    const SliderSpec speed{MIN_SPEED, MAX_SPEED, SPEED_STEP, true, "\u00D7", true, false};
    ui.slider("speed", playback.speed, speed);
    // Snapping after the slider keeps the stored speed on the step grid even when the slider
    // leaves it between steps.
    playback.speed = snap_slider_value(playback.speed, speed);
}

void clip_list(StudioApp& app, Toolkit& ui) {
    const auto& clips = app.scene->clips;
    std::vector<std::string_view> names;
    names.reserve(clips.size());
    for (const auto& clip : clips) names.emplace_back(clip.name);
    // An index outside the clip list shows an empty name, and a choice outside the list is
    // ignored.
    const std::string_view shown = app.playback.clip < names.size() ? names[app.playback.clip] : std::string_view{};
    std::size_t chosen = app.playback.clip;
    ui.combo(CLIP_COMBO_SALT, shown, names, chosen);
    if (chosen < names.size()) app.playback.clip = chosen;
}

std::string two_decimals(float value) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    // snprintf returns the length it wanted, so it is capped at the buffer's 63 characters, and a
    // negative error result gives an empty string; 1.5 becomes "1.50".
    return std::string(text, length > 0 ? static_cast<std::size_t>(std::min(length, 63)) : 0);
}

std::string timeline_text(float time, float duration) {
    // For example, a time of 1.5 and a duration of 3 give "1.50 / 3.00 s".
    return two_decimals(time) + " / " + two_decimals(duration) + " s";
}

void timeline_row(StudioApp& app, Toolkit& ui, float duration, bool& changed) {
    Playback& playback = app.playback;
    const SliderSpec timeline{0.0f, duration, 0.0f, false, "", duration > 0.0f, true};
    // When the slider reports a change, the time is snapped and playback pauses, so the frame
    // shown is the one chosen.
    if (ui.slider("timeline", playback.time, timeline)) {
        playback.time = snap_slider_value(playback.time, timeline);
        playback.playing = false;
        changed = true;
    }
    ui.label(timeline_text(playback.time, duration));
}

}  // namespace kalvix::studio
