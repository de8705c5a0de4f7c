#pragma once
// The whole state of the viewer program and its handling of the window's events. Written against
// the shell, presenter and host interfaces only, so that every platform shares it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/model.hpp"
#include "render/render.hpp"
#include "viewer/presenter.hpp"
#include "viewer/shell.hpp"
#include "viewer/studio_menu.hpp"

namespace kalvix::viewer {

inline constexpr std::string_view VERSION_TEXT = "kalvix 0.1.3";
inline constexpr std::string_view USAGE_TEXT = "Usage: kalvix [FILE] | kalvix --version | kalvix --benchmark FILE";
inline constexpr std::string_view NO_MODEL_STATUS = "Drop a 3D file here";
inline constexpr std::string_view TITLE_HINTS =
    " | Drag: orbit  Wheel: zoom  Right click: Studio  R: reset  Esc: close";
inline constexpr std::string_view WINDOW_CLOSED_EARLY_TEXT = "Window closed before first model frame";
inline constexpr std::string_view NO_MODEL_FRAME_TEXT = "No model frame was presented";

inline constexpr std::uint32_t WINDOW_WIDTH = 800;
inline constexpr std::uint32_t WINDOW_HEIGHT = 600;
inline constexpr int ICON_RESOURCE_ID = 1;

inline constexpr float ORBIT_SPEED = 0.008f;
inline constexpr float PITCH_LIMIT = 1.55f;
inline constexpr float WHEEL_ZOOM_STEP = 0.12f;
inline constexpr float WHEEL_PIXELS_PER_LINE = 60.0f;
inline constexpr float MIN_ZOOM = 0.1f;
inline constexpr float MAX_ZOOM = 15.0f;
inline constexpr std::size_t MENU_WIDTH = 360;
inline constexpr std::size_t MENU_HEIGHT = 40;

// What the viewer asks of its surroundings besides the window: loading, the studio start, the
// standard streams and the error box.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    virtual Result<Model> load_model(const std::filesystem::path& path) = 0;
    virtual Result<void> launch_studio(const std::filesystem::path& model_path) = 0;
    virtual void write_stdout(std::string_view text) = 0;
    virtual void write_stderr(std::string_view text) = 0;
    virtual void show_error_box(std::string_view caption, std::string_view text) = 0;
};

// "kalvix: {text}" and a line feed.
std::string stderr_line(std::string_view text);

// The viewer's one way of showing a fatal error: a "kalvix: " line on standard error, then a
// modal error box captioned with the version.
void show_error(ViewerHost& host, std::string_view text);

// {"event":"first_frame","elapsed_ms":X} and a line feed, X with three decimals.
std::string benchmark_line(std::chrono::steady_clock::duration elapsed);

class ViewerApp final : public ApplicationHandler {
public:
    ViewerApp(ViewerHost& host, Presenter& presenter, bool benchmark, std::chrono::steady_clock::time_point started);
    ~ViewerApp() override;
    ViewerApp(const ViewerApp&) = delete;
    ViewerApp& operator=(const ViewerApp&) = delete;

    void resumed(EventLoop& loop) override { create_window(loop); }
    void window_event(EventLoop& loop, WindowId window_id, WindowEvent event) override {
        handle_window_event(loop, window_id, std::move(event));
    }

    // Opens the window and its surface, once per process.
    void create_window(EventLoop& loop);
    // Makes the path absolute and loads it; on failure the state is left exactly as it was.
    Result<void> open_model(std::filesystem::path path);
    // Shows the error (not in benchmark mode), keeps its text for main and ends the loop.
    void fatal_error(EventLoop& loop, Error error);
    std::string normal_title() const;
    void handle_window_event(EventLoop& loop, WindowId window_id, WindowEvent event);
    // The menu's command: starts the studio with the open model and ends the viewer's run.
    void open_in_studio(EventLoop& loop);
    // Releases the owning fields in order: surface, window, model, texts, scratch.
    void release();

    // The state, in release order.
    std::unique_ptr<Surface> surface;
    std::shared_ptr<Window> window;
    std::optional<Model> model;
    std::string status{NO_MODEL_STATUS};
    std::optional<std::filesystem::path> path;
    RenderScratch scratch;
    std::optional<std::string> error;
    std::optional<StudioMenu> menu;
    std::optional<std::pair<double, double>> cursor;
    Camera camera = start_camera(0.0f);
    std::chrono::steady_clock::time_point started;
    bool dragging = false;
    bool first_frame_shown = false;
    bool benchmark = false;

private:
    // Focus or pointer gone: no drag, no known cursor, no menu.
    void forget_pointer();
    void on_key(EventLoop& loop, const KeyboardInput& input);
    void on_cursor_moved(double x, double y);
    void on_wheel(const MouseWheel& wheel);
    void on_button(EventLoop& loop, const MouseInput& input);
    void place_menu();
    void redraw(EventLoop& loop);

    ViewerHost& host_;
    Presenter& presenter_;
};

}  // namespace kalvix::viewer
