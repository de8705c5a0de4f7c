/*
 * Implements Toolkit for tests by turning each call into a text entry in log and answering from
 * public fields that the test scripts beforehand, so a test sets inputs, runs one frame, then
 * reads what was laid out. Clicks, slider moves and the combo choice are used up by the first
 * widget that matches them. Dropped files are handed over and emptied. Keys are lent by reference,
 * so whatever the app leaves behind stays visible to the test. Panels and rows wrap their body in
 * "begin"/"end" entries, so nesting shows in log order. next_frame clears only the per-frame
 * record; titles, textures, uploads, combo_shown and slider_width carry over.
 */
#pragma once
// A toolkit that records what the studio lays out and answers with scripted input, one frame at a
// time: clicks by label, slider and combo choices by id, the viewport's pointer and size.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "studio/toolkit.hpp"

namespace kalvix::studio::testing {

struct FakeToolkit final : Toolkit {
    // ---- scripted input, used by the next frame; clicks, choices and keys are used up by it
    Clock::time_point clock{std::chrono::seconds(1000)};
    // A nullopt entry stands for a drop without a path.
    std::vector<std::optional<std::filesystem::path>> drops;
    // Not cleared by next_frame: key_presses lends this vector, so the app erases what it handles
    // and the rest stays for the test to inspect.
    std::vector<KeyPress> keys;
    // Labels; a widget erases its label when it reports the click, so if two widgets share a label
    // only the first one drawn sees it.
    std::set<std::string> clicks;
    // Keyed by slider id; the value goes through snap_slider_value before it reaches the app.
    std::map<std::string, float> slider_moves;
    // Applied to the next combo only if it is within range, and reset either way.
    std::optional<std::size_t> combo_choice;
    // Never used up: a drag or scroll set here repeats every frame until the test changes it.
    ViewportInput area{800.0f, 600.0f, false, false, 0.0f, 0.0f, false, 0.0f, 1.0f};
    float panel_width = 800.0f;

    // ---- what the frame did
    std::vector<std::string> log;  // panels, widgets and painting, in order
    // Accumulates across frames; next_frame never clears it.
    std::vector<std::string> titles;
    bool dark_theme = false;
    // Reset each frame, so an empty value means this frame asked for no timed repaint.
    std::optional<std::chrono::milliseconds> repaint_after;
    bool repaint_now = false;
    // The spec of each slider as it was last passed, so tests can check ranges and whether the
    // slider is enabled.
    std::map<std::string, SliderSpec> sliders;
    // Only buttons drawn with non-empty hover text appear here, keyed by label.
    std::map<std::string, std::string> tooltips;
    std::vector<std::array<std::string, 2>> grid_rows;
    std::string combo_shown;
    float slider_width = 0.0f;
    // Counts both load_texture and replace_texture, and is never reset.
    int uploads = 0;
    struct Texture {
        std::string name;
        ColorImage image;
    };
    // A TextureId's value is its index here plus one, so the first texture loaded is id 1.
    std::vector<Texture> textures;

    // Clears the record of the previous frame.
    void next_frame() {
        // The clock and the scripted inputs are left alone; the caller advances the clock.
        log.clear();
        repaint_after.reset();
        repaint_now = false;
        sliders.clear();
        tooltips.clear();
        grid_rows.clear();
    }
    // Matches a whole entry exactly; use position for a prefix.
    bool logged(std::string_view entry) const { return std::ranges::find(log, entry) != log.end(); }
    // Index of the first entry that starts with prefix, or -1.
    int position(std::string_view prefix) const {
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].starts_with(prefix)) return static_cast<int>(i);
        }
        return -1;
    }

    void set_dark_theme() override { dark_theme = true; }
    Clock::time_point now() override { return clock; }
    // exchange delivers each drop once and leaves drops empty for the next frame.
    std::vector<std::optional<std::filesystem::path>> dropped_files() override { return std::exchange(drops, {}); }
    std::vector<KeyPress>& key_presses() override { return keys; }
    void set_title(std::string_view title) override { titles.emplace_back(title); }
    void request_repaint_after(std::chrono::milliseconds delay) override { repaint_after = delay; }
    void request_repaint() override { repaint_now = true; }

    void top_panel(std::string_view id, const Body& body) override { panel("top", id, body); }
    void bottom_panel(std::string_view id, const Body& body) override { panel("bottom", id, body); }
    void right_panel(std::string_view id, float width, const Body& body) override {
        // The width is truncated in the entry, so a width of 198.7 logs "begin right 198 <id>".
        panel("right " + std::to_string(static_cast<int>(width)), id, body);
    }
    // The empty id makes the entry just "begin central".
    void central_panel(const Body& body) override { panel("central", "", body); }

    void wrapping_row(const Body& body) override { group("wrapping row", body); }
    void row(const Body& body) override { group("row", body); }
    float available_width() override { return panel_width; }
    void set_slider_width(float points) override { slider_width = points; }
    void add_space(float points) override { log.push_back("space " + std::to_string(static_cast<int>(points))); }
    void separator() override { log.push_back("separator"); }

    void heading(std::string_view text) override { log.push_back("heading " + std::string(text)); }
    void label(std::string_view text) override { log.push_back("label " + std::string(text)); }
    void colored_label(std::string_view text, Color32 c) override {
        // For example, r=255, g=128, b=128, a=255 with text T logs "colored 255,128,128,255 T".
        log.push_back("colored " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                      std::to_string(c.a) + " " + std::string(text));
    }
    void weak_label(std::string_view text) override { log.push_back("weak " + std::string(text)); }
    bool button(std::string_view text, std::string_view hover) override {
        log.push_back("button " + std::string(text));
        if (!hover.empty()) tooltips[std::string(text)] = hover;
        // erase reports whether the label was scripted and also uses it up.
        return clicks.erase(std::string(text)) > 0;
    }
    bool checkbox(std::string_view text, bool& value) override {
        log.push_back("checkbox " + std::string(text));
        // The value flips only on a scripted click, the way a real checkbox toggles.
        if (clicks.erase(std::string(text)) == 0) return false;
        value = !value;
        return true;
    }
    bool slider(std::string_view id, float& value, const SliderSpec& spec) override {
        log.push_back("slider " + std::string(id));
        // The spec is recorded even when no move is scripted.
        sliders[std::string(id)] = spec;
        const auto move = slider_moves.find(std::string(id));
        if (move == slider_moves.end()) return false;
        const float moved = move->second;
        slider_moves.erase(move);
        // A move scripted for a disabled slider is still used up, but the value is left unchanged
        // and false is returned.
        if (!spec.enabled) return false;
        // The stored value is the snapped one; in the speed test a move of 1.87 becomes 1.75.
        value = snap_slider_value(moved, spec);
        return true;
    }
    void combo(std::string_view id_salt, std::string_view shown, std::span<const std::string_view> items,
               std::size_t& selected) override {
        log.push_back("combo " + std::string(id_salt));
        // Records the text the app passed when drawing, so a choice made in this frame shows here
        // only on the next frame.
        combo_shown = shown;
        // selected is left unchanged when no choice is scripted or the index is past the last
        // item.
        if (combo_choice && *combo_choice < items.size()) selected = *combo_choice;
        combo_choice.reset();
    }
    void grid(std::string_view id, std::span<const std::array<std::string, 2>> rows) override {
        log.push_back("grid " + std::string(id));
        grid_rows.assign(rows.begin(), rows.end());
    }

    ViewportInput viewport_area() override {
        log.push_back("viewport");
        return area;
    }
    // Every call appends a new texture, even one with a name already used; the returned id is the
    // new size, so the first texture is 1.
    TextureId load_texture(std::string_view name, ColorImage image) override {
        ++uploads;
        textures.push_back({std::string(name), std::move(image)});
        return TextureId{textures.size()};
    }
    std::array<std::uint32_t, 2> texture_size(TextureId texture) override {
        // at() throws for an id this fake never handed out.
        const auto& image = textures.at(texture.value - 1).image;
        return {image.width, image.height};
    }
    // The id and the number of textures stay the same; only the image and the upload count change.
    void replace_texture(TextureId texture, ColorImage image) override {
        ++uploads;
        textures.at(texture.value - 1).image = std::move(image);
    }
    void paint_texture(TextureId texture) override { log.push_back("paint texture " + std::to_string(texture.value)); }
    void paint_centered_text(std::string_view text) override { log.push_back("paint text " + std::string(text)); }

private:
    void panel(const std::string& kind, std::string_view id, const Body& body) {
        // The begin entry carries kind and id while the end entry carries only kind, e.g. "begin
        // bottom studio-motion-panel" … "end bottom".
        log.push_back("begin " + kind + (id.empty() ? "" : " " + std::string(id)));
        body();
        log.push_back("end " + kind);
    }
    void group(const std::string& kind, const Body& body) {
        log.push_back("begin " + kind);
        body();
        log.push_back("end " + kind);
    }
};

}  // namespace kalvix::studio::testing
