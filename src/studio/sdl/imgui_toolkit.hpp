/*
 * Declares an adapter that serves the studio's Toolkit calls through Dear ImGui on an SDL2 window.
 * The runner calls begin_frame after ImGui::NewFrame with the frame's drops and key presses. The
 * studio's update then calls the overridden widget and panel methods, and end_frame comes before
 * ImGui::Render. After that, repaint_now and repaint_at report what the frame asked for. Panels
 * share the free_min_ and free_max_ rectangle and the heights_ map of the previous frame's
 * measured heights; textures_ maps each texture id to its name and size.
 */
#pragma once
// The studio's toolkit calls served by Dear ImGui on an SDL2 window with an OpenGL 3 context.
#include <SDL.h>
#include <imgui.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/toolkit.hpp"

namespace kalvix::studio::sdl {

class ImGuiToolkit final : public Toolkit {
public:
    // Both pointers are stored as given and nothing else is set up here; the window and the
    // heading font come from the runner.
    ImGuiToolkit(SDL_Window* window, ImFont* heading_font) : window_(window), heading_font_(heading_font) {}
    ~ImGuiToolkit() override;
    ImGuiToolkit(const ImGuiToolkit&) = delete;
    ImGuiToolkit& operator=(const ImGuiToolkit&) = delete;

    // Between ImGui::NewFrame and ImGui::Render: hands over the frame's input, then collects what
    // the frame asked for.
    void begin_frame(std::vector<std::optional<std::filesystem::path>> drops, std::vector<KeyPress> keys);
    void end_frame();
    bool repaint_now() const { return repaint_now_; }
    // An absolute time point rather than a delay, so the runner can compare it with now(); empty
    // when no timed repaint was asked for.
    std::optional<Clock::time_point> repaint_at() const { return repaint_at_; }

    void set_dark_theme() override;
    Clock::time_point now() override { return Clock::now(); }
    // Drops are handed out by value, while key presses are handed out by reference so that callers
    // can take out the presses they consume.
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
    // The content region's width is returned as Dear ImGui gives it, with no scaling applied.
    float available_width() override { return ImGui::GetContentRegionAvail().x; }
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
    // None is the state outside any row; wrapping_row and row pass Wrapping and Line to in_row.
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

    SDL_Window* window_;
    ImFont* heading_font_;
    std::vector<std::optional<std::filesystem::path>> drops_;
    std::vector<KeyPress> keys_;
    std::string title_;
    bool repaint_now_ = false;
    std::optional<Clock::time_point> repaint_at_;

    // The part of the window not yet taken by a panel this frame.
    ImVec2 free_min_{};
    ImVec2 free_max_{};
    // Panel heights measured in the previous frame: a panel is as tall as its contents.
    std::map<std::string, float, std::less<>> heights_;
    // The kind of row the current body runs in, which place consults.
    Row row_ = Row::None;
    // Marks that no widget has been placed in the current row yet.
    bool row_first_ = true;
    // Width in points, 100 until set_slider_width changes it.
    float slider_width_ = 100.0f;
    ImVec2 viewport_min_{};
    ImVec2 viewport_max_{};
    // Keyed by the texture id's value; holds each loaded texture's name and pixel size.
    std::map<std::uint64_t, Texture> textures_;
};

}  // namespace kalvix::studio::sdl
