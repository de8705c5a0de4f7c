/*
 * Holds the studio's per-frame rules: slider snapping, the playback clock, window titles,
 * consuming shortcuts and opening files. update() runs once per frame and works in this order: it
 * opens a dropped file, advances the clock, handles keys, lays out the panels, evaluates the pose
 * again when the time changed, and asks for repaints. The playback clock is driven by the time
 * between two calls of update(), held in last_frame, which open_path also resets.
 */
#include "studio/studio_app.hpp"

#include <cmath>
#include <utility>

#include "base/text.hpp"

namespace kalvix::studio {

float snap_slider_value(float value, const SliderSpec& spec) {
    // A NaN value goes to the minimum, because every comparison below would be false and it would
    // pass through unchanged.
    if (std::isnan(value)) return spec.min;
    if (spec.step > 0.0f) {
        // For example, with min 0.25 and step 0.25, the value 1.1 gives (1.1 - 0.25) / 0.25 = 3.4,
        // which rounds to 3 and snaps to 1.0; the result is then clamped to the range.
        const float steps = std::round((value - spec.min) / spec.step);
        value = spec.min + steps * spec.step;
    }
    if (value < spec.min) return spec.min;
    if (value > spec.max) return spec.max;
    return value;
}

float current_duration(const StudioApp& app) {
    if (!app.scene || app.playback.clip >= app.scene->clips.size()) return 0.0f;
    return app.scene->clips[app.playback.clip].duration;
}

float base_yaw(const StudioApp& app) { return app.scene ? app.scene->model.yaw_offset : 0.0f; }

namespace {

// The last named component, as a path without one in it has none: trailing separators and "."
// do not count, and a path that ends in ".." (or is only a root) names nothing.
std::optional<std::filesystem::path> final_component(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> last;
    // relative_path drops any root, so "/" yields no parts; for "dir/model.glb/" the parts are
    // dir, model.glb and an empty one, and the last name is model.glb.
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    // For "models/..", the function returns nothing, and window_title falls back to the whole
    // path.
    if (last && *last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::string window_title(const std::filesystem::path& path) {
    const auto name = final_component(path);
    return std::string(PROGRAM_TITLE) + " | " + path_to_display(name ? *name : path);
}

bool advance_clock(Playback& playback, float duration, Clock::duration elapsed) {
    // The negated test also rejects a NaN duration.
    if (!(duration > 0.0f) || !playback.playing) return false;
    if (elapsed < Clock::duration::zero()) elapsed = Clock::duration::zero();
    // The time is split into whole seconds and nanoseconds before the float conversion, so a long
    // gap keeps its fraction; for example, 1.5 s becomes 1 + 5e8 / 1e9.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    const float seconds = static_cast<float>(whole.count()) + static_cast<float>(fraction.count()) / 1e9f;
    // A stalled frame moves the time by at most 0.25 s times the speed, so at speed 2 the time
    // advances by at most 0.5 s.
    playback.time = playback.time + std::fmin(seconds, MAX_CLOCK_STEP) * playback.speed;
    if (playback.time >= duration) {
        if (playback.looping) {
            // The exact remainder of the truncated quotient. Rounding time / duration and
            // n x duration in f32 instead can leave the time below 0 or at the duration: for a
            // clip of 1/30 s, 0.1 / (1/30) rounds up to 3 and 0.1 - 3 x (1/30) to -7.45e-9.
            playback.time = std::fmod(playback.time, duration);
        } else {
            playback.time = duration;
            playback.playing = false;
        }
    }
    return true;
}

bool toggle_playback(Playback& playback, float duration) {
    if (!(duration > 0.0f)) return false;
    bool changed = false;
    // A clip stopped at its end is rewound to 0 before it plays again; the return value reports
    // that the time moved.
    if (!playback.playing && playback.time >= duration) {
        changed = playback.time != 0.0f;
        playback.time = 0.0f;
    }
    playback.playing = !playback.playing;
    return changed;
}

std::optional<std::filesystem::path> dropped_path(Toolkit& ui) {
    for (auto& file : ui.dropped_files()) {
        // Dropped entries with no path are skipped, and the first path is moved out of the
        // toolkit's list.
        if (file) return std::move(*file);
    }
    return std::nullopt;
}

bool take_shortcut(Toolkit& ui, Key key) {
    auto& presses = ui.key_presses();
    const auto before = presses.size();
    // Every matching press is removed, so no widget later in the frame sees the key as well.
    std::erase_if(presses, [key](const KeyPress& press) { return press.key == key && counts_as_shortcut(press); });
    return presses.size() != before;
}

StudioApp create_app(Toolkit& ui, const std::optional<std::filesystem::path>& path) {
    ui.set_dark_theme();
    StudioApp app;
    app.last_frame = ui.now();
    if (path) app.open_path(ui, *path);
    return app;
}

void StudioApp::open_path(Toolkit& ui, const std::filesystem::path& path) {
    auto loaded = StudioScene::load(path);
    if (!loaded) {
        error = "Unable to open " + path_to_display(path) + ". " + loaded.error().message;
        return;
    }
    const bool plays = !loaded->clips.empty() && loaded->clips.front().duration > 0.0f;
    if (plays) {
        // The first clip is posed at time 0 before anything is replaced, so a failing motion
        // leaves the open scene as it was.
        if (auto posed = loaded->evaluate(0, 0.0f); !posed) {
            error = "Unable to load motion. " + posed.error().message;
            return;
        }
    }
    // The camera is computed before the move, while loaded still holds the model.
    camera = start_camera(loaded->model.yaw_offset);
    scene = std::move(*loaded);
    playback = Playback{};
    playback.playing = plays;
    last_frame = ui.now();
    error.reset();
    dirty = true;
    ui.set_title(window_title(path));
}

void error_label(Toolkit& ui, const std::string& message) { ui.colored_label(message, ERROR_COLOR); }

void StudioApp::update(Toolkit& ui) {
    const bool was_playing = playback.playing;
    const std::optional<std::string> old_error = error;

    if (auto path = dropped_path(ui)) open_path(ui, *path);

    const Clock::time_point now = ui.now();
    // If the clock reads earlier than the last frame, the elapsed time counts as zero instead of
    // going negative.
    const Clock::duration elapsed = now > last_frame ? now - last_frame : Clock::duration::zero();
    last_frame = now;
    bool changed = advance_clock(playback, current_duration(*this), elapsed);

    // Both keys are taken out of the input every frame, whether or not they do anything.
    if (take_shortcut(ui, Key::Space)) changed = toggle_playback(playback, current_duration(*this)) || changed;
    if (take_shortcut(ui, Key::R)) {
        camera = start_camera(base_yaw(*this));
        dirty = true;
    }

    if (error) {
        const std::string message = *error;
        ui.top_panel(ERROR_PANEL_ID, [&] { error_label(ui, message); });
    }
    if (scene) {
        ui.bottom_panel(MOTION_PANEL_ID, [&] { motion_panel(*this, ui, changed); });
        ui.right_panel(VIEW_PANEL_ID, SIDE_PANEL_WIDTH, [&] { view_panel(*this, ui); });
        // A failed evaluation pauses playback and shows the error, but the view is still marked
        // dirty.
        if (changed) {
            if (auto posed = scene->evaluate(playback.clip, playback.time); !posed) {
                playback.playing = false;
                error = "Unable to play motion. " + posed.error().message;
            }
            dirty = true;
        }
    }
    ui.central_panel([&] { viewport(*this, ui); });

    if (playback.playing) ui.request_repaint_after(PLAYING_REPAINT_DELAY);
    // A pause or a message that came up late in the frame must show without waiting for input.
    if (playback.playing != was_playing || error != old_error) ui.request_repaint();
}

}  // namespace kalvix::studio
