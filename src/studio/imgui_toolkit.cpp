/*
 * Implements the studio toolkit on Dear ImGui and OpenGL 3. draw_frame runs the application's
 * update between NewFrame and Render, and runs it a second time when its texts bring glyphs the
 * atlas lacks. It then draws the frame and returns an FNV-1a digest of the draw data for frame
 * pacing. update_scale rescales the style and rebuilds the font atlas from the glyph planner;
 * every widget passes its text through shown or note so the planner sees it. Panels take space
 * from the edges of the free area, place arranges widgets in rows, and textures_ maps GL texture
 * names to their sizes.
 */
#include "studio/imgui_toolkit.hpp"

#include "studio/studio_app.hpp"
#include "studio/studio_font.hpp"

#ifdef _WIN32
#include <windows.h>
#include <GL/gl.h>
#include <GL/glext.h>
#else
#include <GL/gl.h>
#endif
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kalvix::studio {

namespace {

// Sizes in points; update_scale multiplies them by the pixels per point to get pixel sizes for the
// atlas.
constexpr float BODY_FONT_SIZE = 13.0f;
constexpr float HEADING_FONT_SIZE = 20.0f;

// Layout places and sizes the panels every frame, so the user cannot move them, save them or bring
// them to the front.
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;
// Minimum top panel height in points; it is multiplied by units_ wherever it is used.
constexpr float MIN_TOP_PANEL_HEIGHT = 20.0f;
// Combo widths are clamped to this range, in points, whatever the length of the items.
constexpr float MIN_COMBO_WIDTH = 100.0f;
constexpr float MAX_COMBO_WIDTH = 220.0f;
// Slider width in points when the spec does not ask for the panel's slider width.
constexpr float DEFAULT_SLIDER_WIDTH = 100.0f;
// Wheel notches arrive in lines; the studio's zoom rate is per point.
constexpr float POINTS_PER_WHEEL_LINE = 40.0f;

// An owned copy gives the NUL-terminated string that the ImGui calls need.
std::string text_of(std::string_view text) { return std::string(text); }

// TextureId carries the GL texture name itself.
GLuint gl_name(TextureId texture) { return static_cast<GLuint>(texture.value); }

// same_size updates the existing storage in place; any other size reallocates it with
// glTexImage2D.
void upload(GLuint name, const ColorImage& image, bool same_size) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A maximum level of 0 makes the texture complete without mipmaps, which the linear filter
    // would otherwise need.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // An alignment of 1 and a row length of 0 read the RGBA rows tightly packed, whatever the
    // width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const auto width = static_cast<GLsizei>(image.width);
    const auto height = static_cast<GLsizei>(image.height);
    if (same_size) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    }
}

}  // namespace

// The context must exist before any other call here uses ImGui::GetIO or the style.
void create_imgui_context() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The studio keeps no settings files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
}

// Asks the current GL context for its texture size limit.
int gl_max_texture_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// The planner starts with the embedded face and the system's font source; the atlas gets the
// texture size limit.
ImGuiToolkit::ImGuiToolkit(TitleSetter set_title, int max_texture_size)
    : set_title_(std::move(set_title)), glyphs_(embedded_face(), system_font_source()), atlas_(max_texture_size) {}

// Every text a widget shows passes through here, so its characters are planned for the next atlas.
std::string ImGuiToolkit::shown(std::string_view text) {
    glyphs_.note(text);
    return std::string(text);
}

// A non-positive value falls back to 1, which keeps the divisions by units_ in points_of and
// viewport_area finite.
void ImGuiToolkit::set_units_per_point(float units) { units_ = units > 0.0f ? units : 1.0f; }

// The style is rebuilt from base_style_, not scaled again in place, so changes do not compound:
// 1.5 and then 2 gives the base times 2, not times 3.
void ImGuiToolkit::update_scale() {
    ImGuiIO& io = ImGui::GetIO();
    // A framebuffer scale of zero or less counts as 1.
    const float framebuffer = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    if (units_ != style_units_) {
        ImGui::GetStyle() = base_style_;
        ImGui::GetStyle().ScaleAllSizes(units_);
        style_units_ = units_;
    }
    // Glyphs are drawn at the display's own density.
    const float pixels_per_point = units_ * framebuffer;
    // The atlas is built again only for a new density or for characters it lacks.
    if (pixels_per_point == font_scale_ && !glyphs_.pending()) return;
    // Whether the back end has made its texture of an atlas yet (the runner may make its objects
    // before the first frame); rebuilding the atlas keeps the handle.
    const bool uploaded = io.Fonts->TexID != nullptr;
    // With units 1.25 and a framebuffer scale of 2, pixels per point is 2.5, which gives a 32.5 px
    // body font and a 50 px heading font.
    const float sizes[] = {BODY_FONT_SIZE * pixels_per_point, HEADING_FONT_SIZE * pixels_per_point};
    const AtlasPlan& plan = glyphs_.plan();
    // The build takes the planner's characters in priority order; the heading font is null when
    // the build returns fewer than two fonts.
    const auto fonts = atlas_.build(*io.Fonts, plan, glyphs_.by_priority(), sizes);
    heading_font_ = fonts.size() > 1 ? fonts[1] : nullptr;
    // Dear ImGui lays out in its own units: glyphs drawn at the framebuffer's density are scaled
    // back to them.
    io.FontGlobalScale = 1.0f / framebuffer;
    // Remembered, so later calls return early while the density stays the same and nothing is
    // pending.
    font_scale_ = pixels_per_point;
    // Without a texture yet, the atlas becomes one with the back end's other objects at its first
    // NewFrame; otherwise it replaces the texture here.
    if (uploaded) {
        // Replaces the uploaded texture with one made from the rebuilt atlas.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

namespace {

// FNV-1a over raw bytes.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    // Each byte is XORed in and then multiplied by the FNV prime, wrapping modulo 2^64.
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    // Hashes the object's bytes as they lie in memory, including any padding.
    template <class T>
    void add_value(const T& v) {
        add(&v, sizeof v);
    }
};

}  // namespace

// Covers the display geometry, every vertex and index, and each command's clip rectangle, texture
// and ranges; FramePacer::after_frame treats an unchanged digest as an unchanged picture.
std::uint64_t picture_digest(const ImDrawData& data) {
    Digest digest;
    digest.add_value(data.DisplayPos);
    digest.add_value(data.DisplaySize);
    digest.add_value(data.FramebufferScale);
    for (int list = 0; list < data.CmdListsCount; ++list) {
        const ImDrawList& drawn = *data.CmdLists[list];
        digest.add(drawn.VtxBuffer.Data, static_cast<std::size_t>(drawn.VtxBuffer.Size) * sizeof(ImDrawVert));
        digest.add(drawn.IdxBuffer.Data, static_cast<std::size_t>(drawn.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : drawn.CmdBuffer) {
            digest.add_value(command.ClipRect);
            digest.add_value(command.TextureId);
            digest.add_value(command.VtxOffset);
            digest.add_value(command.IdxOffset);
            digest.add_value(command.ElemCount);
        }
    }
    return digest.value;
}

ImGuiToolkit::~ImGuiToolkit() {
    // Deletes every texture that load_texture made; the GL context must still be current.
    for (const auto& [name, texture] : textures_) {
        const auto gl = static_cast<GLuint>(name);
        glDeleteTextures(1, &gl);
    }
}

std::uint64_t ImGuiToolkit::draw_frame(StudioApp& app, std::vector<std::optional<std::filesystem::path>> drops,
                                        std::vector<KeyPress> keys) {
    const ImGuiIO& io = ImGui::GetIO();
    // Drops and keys serve the widgets during update and are cleared after the first pass, so the
    // second pass does not use them again.
    drops_ = std::move(drops);
    keys_ = std::move(keys);
    // The frame is started before any text is noted, so by_priority sees this frame's order.
    glyphs_.begin_frame();
    bool asked_now = false;
    // A frame whose texts bring characters the atlas lacks (a file opened, an error) is laid out
    // again, once, with the rebuilt atlas and without the input it has used: it is never shown
    // with stand-in glyphs. Dear ImGui takes the pointer's state, not its events, so the second
    // pass sees no second click.
    for (int pass = 0; pass < 2; ++pass) {
        // Called on each pass, so the second pass draws with the atlas rebuilt for the characters
        // the first pass noted.
        update_scale();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        // Repaint requests, the free area (the whole display) and the row state are reset for each
        // pass.
        repaint_now_ = false;
        repaint_after_.reset();
        free_min_ = ImVec2(0.0f, 0.0f);
        free_max_ = io.DisplaySize;
        row_ = Row::None;
        app.update(*this);
        drops_.clear();
        keys_.clear();
        // A repaint asked for on the first pass survives the second.
        asked_now = asked_now || repaint_now_;
        // The first pass is kept unless it left characters pending; the second pass is always the
        // last.
        if (pass > 0 || !glyphs_.pending()) break;
        // Ends the first pass without rendering it, so it is never drawn.
        ImGui::EndFrame();
    }
    // Texts of the second pass brought more: the next frame, at once, has them.
    repaint_now_ = asked_now || glyphs_.pending();

    // After the second pass, any characters still pending also ask for a frame at once.
    ImGui::Render();
    // A window that appeared this frame (a pop-up, a hover text) is measured now and shown from
    // the next frame on: that frame is wanted now, whatever the picture shows.
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        // Dear ImGui hides a new window for some frames while it measures it; such a window needs
        // the next frame drawn at once.
        if (window->Active && (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0)) {
            repaint_now_ = true;
        }
    }
    // The GL viewport covers the display in framebuffer pixels.
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    glClearColor(0.08f, 0.08f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImDrawData* data = ImGui::GetDrawData();
    ImGui_ImplOpenGL3_RenderDrawData(data);
    return picture_digest(*data);
}

void ImGuiToolkit::set_dark_theme() {
    // Dark colours with square, bordered, opaque windows, kept as base_style_; setting
    // style_units_ to zero marks the base style as not yet scaled.
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 1.0f;
    style.Colors[ImGuiCol_WindowBg].w = 1.0f;
    base_style_ = style;
    style_units_ = 0.0f;
}

void ImGuiToolkit::set_title(std::string_view title) {
    // Only a changed title is noted and passed on to the window.
    if (title == title_) return;
    title_ = title;
    glyphs_.note(title_);
    set_title_(title_);
}

void ImGuiToolkit::request_repaint_after(std::chrono::milliseconds delay) {
    // Of all the delays asked for in a frame, the shortest is kept.
    if (!repaint_after_ || delay < *repaint_after_) repaint_after_ = delay;
}

// ---------------------------------------------------------------- panels

float ImGuiToolkit::remembered_height(std::string_view id) const {
    // A panel not measured yet gets room for one frame-height row plus its vertical padding.
    if (auto found = heights_.find(id); found != heights_.end()) return found->second;
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetFrameHeight() + style.WindowPadding.y * 2.0f;
}

void ImGuiToolkit::panel(std::string_view id, ImVec2 position, ImVec2 size, bool no_frame, const Body& body,
                         float* measured_height) {
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f)));
    ImGuiWindowFlags flags = PANEL_FLAGS;
    if (no_frame) {
        flags |= ImGuiWindowFlags_NoBackground;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    }
    // The "##" prefix makes the id the window's identity without showing it as a title.
    const std::string name = "##" + std::string(id);
    ImGui::Begin(name.c_str(), nullptr, flags);
    // The style vars are popped right after Begin: they shape the window, not the widgets of the
    // body.
    if (no_frame) ImGui::PopStyleVar(2);
    body();
    // Measured height: cursor position after the last item, less the spacing that follows it, plus
    // the bottom padding.
    if (measured_height) {
        const ImGuiStyle& style = ImGui::GetStyle();
        *measured_height = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    }
    ImGui::End();
}

void ImGuiToolkit::top_panel(std::string_view id, const Body& body) {
    // The panel uses the height measured in the last frame; when the new measure differs, it asks
    // for another frame at once, so its height catches up one frame later.
    const float height = std::max(remembered_height(id), MIN_TOP_PANEL_HEIGHT * units_);
    float measured = height;
    panel(id, free_min_, ImVec2(free_max_.x - free_min_.x, height), false, body, &measured);
    measured = std::max(measured, MIN_TOP_PANEL_HEIGHT * units_);
    if (measured != height) repaint_now_ = true;
    heights_.insert_or_assign(std::string(id), measured);
    // The remembered height, not the new measure, is taken off the top of the free area for the
    // panels placed after this one.
    free_min_.y += height;
}

void ImGuiToolkit::bottom_panel(std::string_view id, const Body& body) {
    // Bottom panels have no minimum; they start at the remembered or default height.
    const float height = remembered_height(id);
    float measured = height;
    panel(id, ImVec2(free_min_.x, free_max_.y - height), ImVec2(free_max_.x - free_min_.x, height), false, body,
          &measured);
    if (measured != height) repaint_now_ = true;
    heights_.insert_or_assign(std::string(id), measured);
    // The panel's height is taken off the bottom of the free area.
    free_max_.y -= height;
}

void ImGuiToolkit::right_panel(std::string_view id, float width, const Body& body) {
    // Width is given in points and scaled to ImGui units.
    width *= units_;
    panel(id, ImVec2(free_max_.x - width, free_min_.y), ImVec2(width, free_max_.y - free_min_.y), false, body,
          nullptr);
    free_max_.x -= width;
}

// The central panel takes whatever area the other panels have left, without background, padding or
// border.
void ImGuiToolkit::central_panel(const Body& body) {
    panel("studio-central", free_min_, ImVec2(free_max_.x - free_min_.x, free_max_.y - free_min_.y), true, body,
          nullptr);
}

// ---------------------------------------------------------------- layout

void ImGuiToolkit::in_row(Row kind, const Body& body) {
    // The outer row state is saved and restored, so rows can nest.
    const Row outer = row_;
    const bool outer_first = row_first_;
    row_ = kind;
    row_first_ = true;
    body();
    row_ = outer;
    row_first_ = outer_first;
}

// Called before each widget in a row. The first widget aligns its text to frame padding; in a Line
// row each later widget stays on the same line; in any other row it stays only if it fits before
// the content's right edge. Last item ending at 300 with spacing 8, width 50 and right edge 350:
// 358 > 350 starts a new line.
void ImGuiToolkit::place(float width) {
    if (row_ == Row::None) return;
    if (row_first_) {
        row_first_ = false;
        ImGui::AlignTextToFramePadding();
        return;
    }
    if (row_ == Row::Line) {
        ImGui::SameLine();
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) {
        ImGui::SameLine();
    } else {
        ImGui::AlignTextToFramePadding();
    }
}

// Vertical space in points, scaled to ImGui units.
void ImGuiToolkit::add_space(float points) { ImGui::Dummy(ImVec2(0.0f, points * units_)); }

// Inside a row the separator is vertical and is placed as an item one unit wide.
void ImGuiToolkit::separator() {
    if (row_ == Row::None) {
        ImGui::Separator();
        return;
    }
    place(1.0f);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

// ---------------------------------------------------------------- widgets

void ImGuiToolkit::text_line(std::string_view text, const ImVec4* color) {
    // The text is noted, and its width is measured for place.
    const std::string kept = shown(text);
    place(ImGui::CalcTextSize(kept.c_str()).x);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
    // Outside a row long texts wrap at the panel's edge.
    if (row_ == Row::None) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(kept.c_str());
    if (row_ == Row::None) ImGui::PopTextWrapPos();
    if (color) ImGui::PopStyleColor();
}

void ImGuiToolkit::heading(std::string_view text) {
    ImGui::PushFont(heading_font_);
    text_line(text, nullptr);
    ImGui::PopFont();
}

void ImGuiToolkit::label(std::string_view text) { text_line(text, nullptr); }

void ImGuiToolkit::colored_label(std::string_view text, Color32 color) {
    // Colour components go from 0–255 to 0–1.
    const ImVec4 rgba(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
    text_line(text, &rgba);
}

void ImGuiToolkit::weak_label(std::string_view text) {
    const ImVec4 weak = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    text_line(text, &weak);
}

bool ImGuiToolkit::button(std::string_view text, std::string_view hover) {
    const std::string kept = shown(text);
    const ImGuiStyle& style = ImGui::GetStyle();
    // A button is as wide as its text plus the frame padding on both sides.
    place(ImGui::CalcTextSize(kept.c_str()).x + style.FramePadding.x * 2.0f);
    const bool clicked = ImGui::Button(kept.c_str());
    // Hover texts are noted too, so tooltips get their glyphs.
    if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(hover).c_str());
    return clicked;
}

bool ImGuiToolkit::checkbox(std::string_view text, bool& value) {
    const std::string kept = shown(text);
    const ImGuiStyle& style = ImGui::GetStyle();
    // A checkbox is a frame-height square, the inner spacing and its label.
    place(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(kept.c_str()).x);
    return ImGui::Checkbox(kept.c_str(), &value);
}

bool ImGuiToolkit::slider(std::string_view id, float& value, const SliderSpec& spec) {
    // Width in points, scaled to ImGui units.
    const float width = (spec.use_panel_width ? slider_width_ : DEFAULT_SLIDER_WIDTH) * units_;
    const std::string label = "##" + text_of(id);
    // Builds the value text on each use, so both measuring and drawing show the current value; the
    // suffix is noted.
    const auto value_text = [&] { return two_decimals(value) + shown(spec.suffix); };
    const ImGuiStyle& style = ImGui::GetStyle();
    // With its value shown, the slider's width includes the value label.
    place(spec.show_value ? width + style.ItemInnerSpacing.x + ImGui::CalcTextSize(value_text().c_str()).x : width);
    ImGui::BeginDisabled(!spec.enabled);
    ImGui::SetNextItemWidth(width);
    float edited = value;
    // An empty format draws no text inside the slider, since the value is shown as a label beside
    // it; the value is always clamped to the spec's range.
    bool changed = ImGui::SliderFloat(label.c_str(), &edited, spec.min, spec.max, "",
                                      ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat) &&
                   spec.enabled;
    ImGui::EndDisabled();
    if (changed) {
        // The edited value is snapped, and a change is reported only if the snapped value differs
        // from the one before the edit.
        edited = snap_slider_value(edited, spec);
        changed = edited != value;
        value = edited;
    }
    if (spec.show_value) {
        // The value stands next to the slider, as a label.
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        ImGui::TextUnformatted(value_text().c_str());
    }
    return changed;
}

void ImGuiToolkit::combo(std::string_view id_salt, std::string_view shown, std::span<const std::string_view> items,
                         std::size_t& selected) {
    // this-> is needed because the parameter named shown hides the member function.
    const std::string face = this->shown(shown);
    float widest = ImGui::CalcTextSize(face.c_str()).x;
    // Every item is noted, and the widest of the face and the items sets the width: text plus both
    // paddings and the arrow's frame height, clamped to 100–220 points.
    for (const auto item : items) widest = std::max(widest, ImGui::CalcTextSize(this->shown(item).c_str()).x);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width =
        std::clamp(widest + style.FramePadding.x * 2.0f + ImGui::GetFrameHeight(), MIN_COMBO_WIDTH * units_,
                   MAX_COMBO_WIDTH * units_);
    place(width);
    ImGui::SetNextItemWidth(width);
    const std::string label = "##" + text_of(id_salt);
    // A closed combo only draws its face.
    if (!ImGui::BeginCombo(label.c_str(), face.c_str())) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Index ids keep items with the same text apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(text_of(items[i]).c_str(), i == selected)) selected = i;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// The padding push wraps only BeginTable, which takes the cell padding there: 8 points between a
// name and its value.
void ImGuiToolkit::grid(std::string_view id, std::span<const std::array<std::string, 2>> rows) {
    // Room between a name and its value, as a grid's column spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f * units_, ImGui::GetStyle().CellPadding.y));
    const bool shown = ImGui::BeginTable(text_of(id).c_str(), 2, ImGuiTableFlags_SizingFixedFit);
    ImGui::PopStyleVar();
    if (!shown) return;
    for (const auto& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Both cells are noted before they are drawn.
        glyphs_.note(row[0]);
        glyphs_.note(row[1]);
        ImGui::TextUnformatted(row[0].c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row[1].c_str());
    }
    ImGui::EndTable();
}

// ---------------------------------------------------------------- viewport

float ImGuiToolkit::points_of(float units) const {
    // Gives the smallest float whose product with units_ reaches units again, so truncating that
    // product back to pixels loses none.
    float points = units / units_;
    // The viewport turns points back into whole pixels by truncation: none may be lost on the way.
    while (points * units_ < units) points = std::nextafter(points, FLT_MAX);
    return points;
}

ViewportInput ImGuiToolkit::viewport_area() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    const ImVec2 area(std::max(size.x, 0.0f), std::max(size.y, 0.0f));
    ViewportInput input;
    input.width = points_of(area.x);
    input.height = points_of(area.y);
    viewport_min_ = ImGui::GetCursorScreenPos();
    viewport_max_ = ImVec2(viewport_min_.x + area.x, viewport_min_.y + area.y);
    // An empty area gets no button; dragged and hovered keep their initial values.
    if (area.x > 0.0f && area.y > 0.0f) {
        ImGui::InvisibleButton("##viewport", area,
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                   ImGuiButtonFlags_MouseButtonMiddle);
        // A press is not yet a drag: the pointer's jump to where it was pressed must not turn
        // the model.
        input.dragged = ImGui::IsItemActive() && !ImGui::IsItemActivated();
        input.hovered = ImGui::IsItemHovered();
    }
    input.primary_down = io.MouseDown[0];
    // Motion counts only when both the current and the previous pointer positions are valid, so a
    // pointer that has just entered the window does not jump.
    if (ImGui::IsMousePosValid() && ImGui::IsMousePosValid(&io.MousePosPrev)) {
        // Pointer motion is in points.
        input.pointer_dx = io.MouseDelta.x / units_;
        input.pointer_dy = io.MouseDelta.y / units_;
    }
    // Wheel lines become points.
    input.scroll_y = io.MouseWheel * POINTS_PER_WHEEL_LINE;
    // The pixel density uses only the framebuffer's horizontal scale.
    input.pixels_per_point = units_ * io.DisplayFramebufferScale.x;
    return input;
}

TextureId ImGuiToolkit::load_texture(std::string_view name, ColorImage image) {
    GLuint gl = 0;
    glGenTextures(1, &gl);
    upload(gl, image, false);
    // textures_ is keyed by the GL name, the same value the TextureId carries.
    textures_.insert_or_assign(gl, Texture{std::string(name), image.width, image.height});
    return TextureId{gl};
}

std::array<std::uint32_t, 2> ImGuiToolkit::texture_size(TextureId texture) {
    const auto found = textures_.find(texture.value);
    // An unknown texture reports size zero.
    if (found == textures_.end()) return {0, 0};
    return {found->second.width, found->second.height};
}

void ImGuiToolkit::replace_texture(TextureId texture, ColorImage image) {
    const auto found = textures_.find(texture.value);
    // Unknown textures are ignored.
    if (found == textures_.end()) return;
    const bool same_size = found->second.width == image.width && found->second.height == image.height;
    upload(gl_name(texture), image, same_size);
    found->second.width = image.width;
    found->second.height = image.height;
}

void ImGuiToolkit::paint_texture(TextureId texture) {
    // The GL name travels in ImTextureID as a pointer-sized integer.
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.value));
    // The whole texture is stretched over the rectangle that the last viewport_area call measured.
    ImGui::GetWindowDrawList()->AddImage(id, viewport_min_, viewport_max_, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                                         IM_COL32_WHITE);
}

void ImGuiToolkit::paint_centered_text(std::string_view text) {
    const std::string kept = shown(text);
    // Falls back to the current font when the atlas gave no heading font.
    ImFont* font = heading_font_ ? heading_font_ : ImGui::GetFont();
    // Multiplied by the global scale, so the text comes out in ImGui units like the other text.
    const float font_size = font->FontSize * ImGui::GetIO().FontGlobalScale;
    const ImVec2 size = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, kept.c_str());
    const ImVec2 centre((viewport_min_.x + viewport_max_.x) * 0.5f, (viewport_min_.y + viewport_max_.y) * 0.5f);
    // The text's box is centred on the viewport rectangle.
    ImGui::GetWindowDrawList()->AddText(font, font_size, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
                                        IM_COL32_WHITE, kept.c_str());
}

}  // namespace kalvix::studio
