#pragma once
// The calls the studio makes into its immediate-mode GUI toolkit, as one small interface: the
// program implements it with Dear ImGui on SDL2 and OpenGL, the tests with a recording fake. The
// studio's own logic (StudioApp, panels, viewport) sees nothing else of the toolkit.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::studio {

using Clock = std::chrono::steady_clock;

// The logical keys the studio reacts to; the toolkit reports presses of these keys only.
enum class Key : std::uint8_t { Space, R };

// One press event of a key in this frame's input, auto-repeats included.
struct KeyPress {
    Key key = Key::Space;
    bool ctrl = false;
    bool command = false;
    bool shift = false;
    bool alt = false;
};

// Whether a press counts as the studio's shortcut: neither Ctrl nor Command is held; Shift and Alt
// do not matter. The toolkit keeps such presses from its widgets.
constexpr bool counts_as_shortcut(const KeyPress& press) { return !press.ctrl && !press.command; }

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

// A texture of the toolkit, by its handle.
struct TextureId {
    std::uint64_t value = 0;
    friend bool operator==(TextureId, TextureId) = default;
};

// A colour image: width x height pixels of R, G, B, A bytes, rows from the top.
struct ColorImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the viewport's interactive rectangle (the whole central area, sensing drags) reports.
struct ViewportInput {
    float width = 0.0f;   // points
    float height = 0.0f;  // points
    bool dragged = false;        // a drag that started on the rectangle is in progress, any button
    bool primary_down = false;   // the pointer's primary button is down
    float pointer_dx = 0.0f;     // pointer movement since the previous frame, points
    float pointer_dy = 0.0f;
    bool hovered = false;
    float scroll_y = 0.0f;       // this frame's smoothed vertical scroll, points, up positive
    float pixels_per_point = 1.0f;
};

struct SliderSpec {
    float min = 0.0f;
    float max = 1.0f;
    float step = 0.0f;  // 0: any value in the range
    bool show_value = false;
    std::string_view suffix;  // after the value shown
    bool enabled = true;
    bool use_panel_width = false;  // the width set by set_slider_width, else the toolkit's default
};

// Snaps value to min + k * step for a whole k (nearest) and keeps it within min..max; a value that
// is not a number becomes min. Without a step only the range is kept.
float snap_slider_value(float value, const SliderSpec& spec);

class Toolkit {
public:
    using Body = std::function<void()>;

    virtual ~Toolkit() = default;

    // ---- context
    virtual void set_dark_theme() = 0;
    virtual Clock::time_point now() = 0;

    // ---- this frame's input
    // Files dropped onto the window since the last frame, in order; an entry may carry no path.
    virtual std::vector<std::optional<std::filesystem::path>> dropped_files() = 0;
    // The frame's presses of the studio's keys; the studio removes the ones it consumes.
    virtual std::vector<KeyPress>& key_presses() = 0;

    // ---- window commands
    virtual void set_title(std::string_view title) = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    // A new frame as soon as possible: what this frame changed shows without waiting for input.
    virtual void request_repaint() = 0;

    // ---- panels, laid out in call order; each takes the space left by the ones before it
    virtual void top_panel(std::string_view id, const Body& body) = 0;
    virtual void bottom_panel(std::string_view id, const Body& body) = 0;
    // A right side panel of exactly this width, not resizable.
    virtual void right_panel(std::string_view id, float width, const Body& body) = 0;
    // The rest of the window, without frame, margin or fill.
    virtual void central_panel(const Body& body) = 0;

    // ---- layout
    // Left to right, vertically centred, onto further lines when the widgets do not fit.
    virtual void wrapping_row(const Body& body) = 0;
    // Left to right, vertically centred, on one line.
    virtual void row(const Body& body) = 0;
    virtual float available_width() = 0;
    virtual void set_slider_width(float points) = 0;
    virtual void add_space(float points) = 0;
    virtual void separator() = 0;

    // ---- widgets
    virtual void heading(std::string_view text) = 0;
    virtual void label(std::string_view text) = 0;
    virtual void colored_label(std::string_view text, Color32 color) = 0;
    virtual void weak_label(std::string_view text) = 0;
    // True when clicked; hover is shown as a tooltip unless empty.
    virtual bool button(std::string_view text, std::string_view hover) = 0;
    virtual bool checkbox(std::string_view text, bool& value) = 0;
    // True when the user changed the value.
    virtual bool slider(std::string_view id, float& value, const SliderSpec& spec) = 0;
    // A combo box without a label showing `shown`, its list one selectable entry per item; sets
    // selected to the chosen entry.
    virtual void combo(std::string_view id_salt, std::string_view shown, std::span<const std::string_view> items,
                       std::size_t& selected) = 0;
    // A grid of rows of two labels.
    virtual void grid(std::string_view id, std::span<const std::array<std::string, 2>> rows) = 0;

    // ---- the viewport
    // Allocates the whole available area as one rectangle sensing drags and reports its input.
    virtual ViewportInput viewport_area() = 0;
    // Creates a named texture: linear filtering both ways, clamped to the edge, no mipmaps.
    virtual TextureId load_texture(std::string_view name, ColorImage image) = 0;
    virtual std::array<std::uint32_t, 2> texture_size(TextureId texture) = 0;
    // Replaces a texture's whole image, with the same options.
    virtual void replace_texture(TextureId texture, ColorImage image) = 0;
    // Paints the texture over the viewport rectangle, (0, 0) to (1, 1), white tint.
    virtual void paint_texture(TextureId texture) = 0;
    // Paints text centred on the viewport rectangle in the heading font, white.
    virtual void paint_centered_text(std::string_view text) = 0;
};

}  // namespace kalvix::studio
