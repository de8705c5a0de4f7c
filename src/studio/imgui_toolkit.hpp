#pragma once
// The studio's toolkit calls served by Dear ImGui with its OpenGL 3 back end, shared by the
// native runners (SDL2 on Linux, Win32 and WGL on Windows). A runner owns the window, the GL
// context and the platform back end; this adapter owns the fonts, the studio's textures and the
// panel layout, and tells the runner when the next frame is wanted.
//
// The toolkit's terms here: the text face is the studio's own (13 points, headings 20); the dark
// theme is Dear ImGui's dark style; a wheel notch is 40 points of scrolling, not smoothed.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/glyph_plan.hpp"
#include "studio/studio_atlas.hpp"
#include "studio/toolkit.hpp"

namespace kalvix::studio {

struct StudioApp;

// Creates Dear ImGui's context with the studio's settings (no settings or log files).
void create_imgui_context();

// The largest texture side of the current GL context.
int gl_max_texture_size();

// A digest of everything a frame drew: two frames with the same digest look the same.
std::uint64_t picture_digest(const ImDrawData& data);

class ImGuiToolkit final : public Toolkit {
public:
    using TitleSetter = std::function<void(const std::string&)>;

    // The font atlas stays within max_texture_size on each side (the context's limit).
    ImGuiToolkit(TitleSetter set_title, int max_texture_size);
    ~ImGuiToolkit() override;
    ImGuiToolkit(const ImGuiToolkit&) = delete;
    ImGuiToolkit& operator=(const ImGuiToolkit&) = delete;

    // One whole frame after the platform back end's NewFrame, which has set the display size in
    // points and the pixels per point: hands over the frame's input, runs the studio's update and
    // draws into the current GL context's back buffer (the runner swaps). Returns the picture's
    // digest; then repaint_now and repaint_after tell what the frame asked for.
    std::uint64_t draw_frame(StudioApp& app, std::vector<std::optional<std::filesystem::path>> drops,
                             std::vector<KeyPress> keys);
    bool repaint_now() const { return repaint_now_; }
    // Dear ImGui's units per point of the studio's layout: 1 where the runner hands Dear ImGui
    // points and a framebuffer scale, the display's pixels per point where it hands it pixels.
    // Dear ImGui keeps windows on whole units, so at a fractional display scale the second lays
    // out on whole pixels.
    void set_units_per_point(float units);
    std::optional<Clock::duration> repaint_after() const { return repaint_after_; }

    void set_dark_theme() override;
    Clock::time_point now() override { return Clock::now(); }
    std::vector<std::optional<std::filesystem::path>> dropped_files() override { return drops_; }
    std::vector<KeyPress>& key_presses() override { return keys_; }
    void set_title(std::string_view title) override;
    void request_repaint_after(std::chrono::milliseconds delay) override;
    void request_repaint() override { repaint_now_ = true; }
    void top_panel(std::string_view id, const Body& body) override;
    void bottom_panel(std::string_view id, const Body& body) override;
    void right_panel(std::string_view id, float width, const Body& body) override;
    void central_panel(const Body& body) override;
    void wrapping_row(const Body& body) override { in_row(Row::Wrapping, body); }
    void row(const Body& body) override { in_row(Row::Line, body); }
    float available_width() override { return ImGui::GetContentRegionAvail().x / units_; }
    void set_slider_width(float points) override { slider_width_ = points; }
    void add_space(float points) override;
    void separator() override;
    void heading(std::string_view text) override;
    void label(std::string_view text) override;
    void colored_label(std::string_view text, Color32 color) override;
    void weak_label(std::string_view text) override;
    bool button(std::string_view text, std::string_view hover) override;
    bool checkbox(std::string_view text, bool& value) override;
    bool slider(std::string_view id, float& value, const SliderSpec& spec) override;
    void combo(std::string_view id_salt, std::string_view shown, std::span<const std::string_view> items,
               std::size_t& selected) override;
    void grid(std::string_view id, std::span<const std::array<std::string, 2>> rows) override;
    ViewportInput viewport_area() override;
    TextureId load_texture(std::string_view name, ColorImage image) override;
    std::array<std::uint32_t, 2> texture_size(TextureId texture) override;
    void replace_texture(TextureId texture, ColorImage image) override;
    void paint_texture(TextureId texture) override;
    void paint_centered_text(std::string_view text) override;

private:
    enum class Row { None, Wrapping, Line };
    struct Texture {
        std::string name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    void in_row(Row kind, const Body& body);
    // Places the next widget of the given width on the current line when the row allows it.
    void place(float width);
    void panel(std::string_view id, ImVec2 position, ImVec2 size, bool no_frame, const Body& body,
               float* measured_height);
    float remembered_height(std::string_view id) const;
    void text_line(std::string_view text, const ImVec4* color);

    // The style's sizes in Dear ImGui's units, and the studio's two fonts rasterised at the
    // display's pixels per point so that text stays sharp on a scaled display, with the glyphs
    // of every text shown so far.
    void update_scale();
    // Every text shown passes here: characters the atlas lacks make the next frame rebuild it.
    std::string shown(std::string_view text);
    // A length in Dear ImGui's units as points, never short of it when multiplied back.
    float points_of(float units) const;

    TitleSetter set_title_;
    float units_ = 1.0f;
    ImGuiStyle base_style_;
    float style_units_ = 0.0f;
    float font_scale_ = 0.0f;
    ImFont* heading_font_ = nullptr;
    GlyphPlanner glyphs_;
    StudioAtlas atlas_;
    std::vector<std::optional<std::filesystem::path>> drops_;
    std::vector<KeyPress> keys_;
    std::string title_;
    bool repaint_now_ = false;
    std::optional<Clock::duration> repaint_after_;

    // The part of the window not yet taken by a panel this frame.
    ImVec2 free_min_{};
    ImVec2 free_max_{};
    // Panel heights measured in the previous frame: a panel is as tall as its contents.
    std::map<std::string, float, std::less<>> heights_;
    Row row_ = Row::None;
    bool row_first_ = true;
    float slider_width_ = 100.0f;
    ImVec2 viewport_min_{};
    ImVec2 viewport_max_{};
    std::map<std::uint64_t, Texture> textures_;
};

}  // namespace kalvix::studio
