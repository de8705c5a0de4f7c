/*
 * Drives the viewer from shell events. create_window opens the single window and its surface, and
 * handle_window_event sends each event to a handler that changes the camera, menu or pointer state
 * and asks for a redraw. redraw then renders the model, paints the menu on top and presents the
 * frame. Fatal failures keep their message in error and end the loop; in benchmark mode the first
 * presented model frame writes its timing line and also ends it.
 */
#include "viewer/viewer_app.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "base/numeric.hpp"
#include "platform/path.hpp"
#include "base/text.hpp"

namespace kalvix::viewer {

std::string stderr_line(std::string_view text) { return "kalvix: " + std::string(text) + "\n"; }

void show_error(ViewerHost& host, std::string_view text) {
    host.write_stderr(stderr_line(text));
    host.show_error_box(VERSION_TEXT, text);
}

std::string benchmark_line(std::chrono::steady_clock::duration elapsed) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Whole seconds and the remainder are converted separately so large counts keep nanosecond
    // precision; for example 1'234'567'890 ns gives 1 + 0.23456789 s, printed as 1234.568.
    const double seconds = static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
    // Fixed notation, rounded to the nearest, locale-independent.
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds * 1000.0, std::chars_format::fixed, 3);
    return "{\"event\":\"first_frame\",\"elapsed_ms\":" + std::string(digits, written.ptr) + "}\n";
}

ViewerApp::ViewerApp(ViewerHost& host, Presenter& presenter, bool benchmark_mode,
                     std::chrono::steady_clock::time_point start)
    : started(start), benchmark(benchmark_mode), host_(host), presenter_(presenter) {}

ViewerApp::~ViewerApp() { release(); }

// The surface goes before the window it was created for.
void ViewerApp::release() {
    surface.reset();
    window.reset();
    model.reset();
    status.clear();
    path.reset();
    error.reset();
    scratch = RenderScratch{};
}

std::string ViewerApp::normal_title() const { return std::string(VERSION_TEXT) + " | " + status + std::string(TITLE_HINTS); }

void ViewerApp::create_window(EventLoop& loop) {
    // Later resumed calls find the window already open and do nothing.
    if (window) return;
    WindowAttributes attributes;
    attributes.title = normal_title();
    attributes.logical_width = WINDOW_WIDTH;
    attributes.logical_height = WINDOW_HEIGHT;
    // Without its icon the window keeps the system's default one; that is not worth a report.
    if (auto icon = loop.program_icon()) attributes.icon = std::move(*icon);

    auto created = loop.create_window(attributes);
    if (!created) {
        fatal_error(loop, std::move(created.error()));
        return;
    }
    std::shared_ptr<Window> new_window = std::move(*created);
    auto new_surface = presenter_.create_surface(new_window);
    if (!new_surface) {
        // Nothing is stored until both steps succeed, so window and surface are either both set or
        // both empty.
        new_window.reset();
        fatal_error(loop, std::move(new_surface.error()));
        return;
    }
    new_window->request_redraw();
    window = std::move(new_window);
    surface = std::move(*new_surface);
}

Result<void> ViewerApp::open_model(std::filesystem::path given) {
    // Both fallible steps run before any field is written.
    auto absolute = platform::make_absolute(given);
    if (!absolute) return std::unexpected(std::move(absolute.error()));
    auto loaded = host_.load_model(*absolute);
    if (!loaded) return std::unexpected(std::move(loaded.error()));

    const std::filesystem::path name = absolute->filename();
    // The title shows only the file name; a path without one, such as a root, shows the whole
    // absolute path.
    status = path_to_display(name.empty() ? *absolute : name);
    path = std::move(*absolute);
    // A new model closes the menu, ends any drag and restarts the camera from the model's own yaw
    // offset.
    menu.reset();
    dragging = false;
    model = std::move(*loaded);
    camera = start_camera(model->yaw_offset);
    if (window) {
        window->set_title(normal_title());
        window->request_redraw();
    }
    return {};
}

void ViewerApp::fatal_error(EventLoop& loop, Error failure) {
    if (!benchmark) show_error(host_, failure.message);
    error = std::move(failure.message);
    loop.exit();
}

void ViewerApp::open_in_studio(EventLoop& loop) {
    // Without an opened model there is nothing to pass to the studio.
    if (!path) return;
    auto launched = host_.launch_studio(*path);
    if (launched) {
        loop.exit();
        return;
    }
    // On failure the viewer stays open and the title shows the launch error.
    if (window) window->set_title(std::string(VERSION_TEXT) + " | " + launched.error().message);
}

void ViewerApp::handle_window_event(EventLoop& loop, WindowId window_id, WindowEvent event) {
    // Events for another window id, or arriving before the window exists, are ignored.
    if (!window || window_id != window->id()) return;

    if (std::holds_alternative<Resized>(event) || std::holds_alternative<ScaleFactorChanged>(event)) {
        // The next frame takes the new size from the window; a proposed size is accepted as it is.
        menu.reset();
        window->request_redraw();
    } else if (std::holds_alternative<CloseRequested>(event)) {
        // In benchmark mode, closing before any model frame has been shown ends the run with its
        // own error text for main.
        if (benchmark && !first_frame_shown) error = std::string(WINDOW_CLOSED_EARLY_TEXT);
        loop.exit();
    } else if (auto* dropped = std::get_if<FileDropped>(&event)) {
        auto opened = open_model(std::move(dropped->path));
        // A failed drop keeps the previous model and view; only the title reports it.
        if (!opened && window) {
            window->set_title(std::string(VERSION_TEXT) + " | Unable to open: " + opened.error().message +
                              " | Drop another file");
        }
    } else if (auto* focus = std::get_if<FocusChanged>(&event)) {
        if (!focus->focused) forget_pointer();
    } else if (std::holds_alternative<CursorLeft>(event)) {
        forget_pointer();
    } else if (auto* key = std::get_if<KeyboardInput>(&event)) {
        on_key(loop, *key);
    } else if (auto* moved = std::get_if<CursorMoved>(&event)) {
        on_cursor_moved(moved->x, moved->y);
    } else if (auto* wheel = std::get_if<MouseWheel>(&event)) {
        on_wheel(*wheel);
    } else if (auto* button = std::get_if<MouseInput>(&event)) {
        on_button(loop, *button);
    } else if (std::holds_alternative<RedrawRequested>(event)) {
        redraw(loop);
    }
}

namespace {

bool is_reset_key(const LogicalKey& key) {
    const auto* text = std::get_if<std::string>(&key);
    // Reset matches the typed character r or R, so it follows the active layout.
    return text && text->size() == 1 && ((*text)[0] == 'r' || (*text)[0] == 'R');
}

}  // namespace

void ViewerApp::forget_pointer() {
    dragging = false;
    cursor.reset();
    const bool was_open = menu.has_value();
    menu.reset();
    // Only an open menu needs a repaint to disappear.
    if (was_open) window->request_redraw();
}

void ViewerApp::on_key(EventLoop& loop, const KeyboardInput& input) {
    // Auto-repeated presses count like first presses.
    if (!input.pressed) return;
    const auto* named = std::get_if<NamedKey>(&input.key);
    // With no menu, R resets the view and Escape closes the viewer; with a menu open, only Enter
    // and Escape act, both close it, and Enter also starts the studio.
    if (!menu) {
        if (is_reset_key(input.key)) {
            camera = start_camera(model ? model->yaw_offset : 0.0f);
            window->request_redraw();
        } else if (named && *named == NamedKey::Escape) {
            loop.exit();
        }
        return;
    }
    if (!named) return;
    if (*named == NamedKey::Enter) {
        menu.reset();
        open_in_studio(loop);
        window->request_redraw();
    } else if (*named == NamedKey::Escape) {
        menu.reset();
        window->request_redraw();
    }
}

void ViewerApp::on_cursor_moved(double x, double y) {
    // Orbiting needs the left button held, no menu and a known earlier position; for example a
    // 100-pixel drag to the right adds 0.8 to the yaw.
    if (dragging && !menu && cursor) {
        const auto dx = static_cast<float>(x - cursor->first);
        const auto dy = static_cast<float>(y - cursor->second);
        // The picture is mirror-correct, so a drag to the right turns the yaw up: the near
        // surface follows the pointer.
        camera.yaw = camera.yaw + dx * ORBIT_SPEED;
        // Dragging down lowers the pitch, which is then held within plus or minus 1.55.
        camera.pitch = camera.pitch - dy * ORBIT_SPEED;
        camera.pitch = std::fmax(camera.pitch, -PITCH_LIMIT);
        camera.pitch = std::fmin(camera.pitch, PITCH_LIMIT);
        cursor = std::pair{x, y};
        window->request_redraw();
        return;
    }
    // The position is tracked even when not dragging, for placing the menu and for its hit test.
    cursor = std::pair{x, y};
}

void ViewerApp::on_wheel(const MouseWheel& wheel) {
    if (menu) return;
    float lines;
    if (const auto* in_lines = std::get_if<LineDelta>(&wheel.delta)) {
        lines = in_lines->y;
    } else {
        // Pixel deltas count 60 pixels as one line, so 120 pixels is 2 lines.
        lines = static_cast<float>(std::get<PixelDelta>(wheel.delta).y) / WHEEL_PIXELS_PER_LINE;
    }
    // Each line multiplies the zoom by e^0.12, about 1.127, so equal steps in and out cancel and
    // two lines give about 1.27.
    camera.zoom = camera.zoom * std::exp(lines * WHEEL_ZOOM_STEP);
    // fmax and fmin drop a NaN, so a broken delta cannot take the zoom out of its limits.
    camera.zoom = std::fmax(camera.zoom, MIN_ZOOM);
    camera.zoom = std::fmin(camera.zoom, MAX_ZOOM);
    window->request_redraw();
}

void ViewerApp::on_button(EventLoop& loop, const MouseInput& input) {
    if (input.button == MouseButton::Right) {
        if (!input.pressed) return;
        dragging = false;
        // The menu opens on press only, and only with an opened model and a known cursor;
        // otherwise the right click just ends any drag.
        if (path && cursor) {
            place_menu();
            window->request_redraw();
        }
        return;
    }
    if (input.button != MouseButton::Left) return;
    if (!menu) {
        // With no menu, a left press starts a drag and the release ends it.
        dragging = input.pressed;
        return;
    }
    if (!input.pressed) return;
    // With a menu open, any left press closes it without starting a drag, and a press inside also
    // runs the menu's command.
    const bool inside = cursor && menu->contains(cursor->first, cursor->second);
    menu.reset();
    dragging = false;
    if (inside) open_in_studio(loop);
    window->request_redraw();
}

void ViewerApp::place_menu() {
    const InnerSize size = window->inner_size();
    const std::size_t w = size.width;
    const std::size_t h = size.height;
    StudioMenu placed;
    placed.width = std::min(w, MENU_WIDTH);
    placed.height = std::min(h, MENU_HEIGHT);
    // Width and height are first capped at the window size, so these subtractions cannot wrap; the
    // box then shifts left or up to stay inside. In an 800-wide window with the cursor at x 600, x
    // becomes min(440, 600) = 440.
    placed.x = std::min(w - placed.width, saturating_cast<std::size_t>(cursor->first));
    placed.y = std::min(h - placed.height, saturating_cast<std::size_t>(cursor->second));
    menu = placed;
}

void ViewerApp::redraw(EventLoop& loop) {
    const InnerSize size = window->inner_size();
    // A minimised window reports zero size; the frame is skipped without an error.
    if (size.width == 0 || size.height == 0) return;
    if (!surface) return;
    // The surface follows the window's current size on every frame, which is how resize events
    // take effect.
    if (auto resized = surface->resize(size.width, size.height); !resized) {
        fatal_error(loop, std::move(resized.error()));
        return;
    }
    auto pixels = surface->buffer();
    if (!pixels) {
        fatal_error(loop, std::move(pixels.error()));
        return;
    }
    render(scratch, *pixels, size.width, size.height, model ? &*model : nullptr, camera);
    // Painted after the model so the menu sits on top.
    if (menu) menu->draw(*pixels, size.width, size.height);
    if (auto presented = surface->present(); !presented) {
        fatal_error(loop, std::move(presented.error()));
        return;
    }
    // Only a presented frame with a model counts as the first frame, and in benchmark mode the run
    // ends right after its timing line.
    if (!model || first_frame_shown) return;
    first_frame_shown = true;
    if (benchmark) {
        host_.write_stdout(benchmark_line(std::chrono::steady_clock::now() - started));
        loop.exit();
    }
}

}  // namespace kalvix::viewer
