/*
 * Runs the Linux viewer on SDL2. create_shell sets hints, starts SDL's video subsystem and
 * registers the one user event type used for redraws. SdlShell creates windows, builds the program
 * icon, and runs a blocking loop that routes each SDL event to its window by id and passes the
 * translated event to the ApplicationHandler. SdlWindow owns an SDL_Window and merges redraw
 * requests into a single queued event, while the shell keeps only weak references to its windows.
 * SdlPresenter's SdlSurface holds a 0x00RRGGBB pixel vector and copies it into the window's SDL
 * surface on present. Destroying the shell calls SDL_Quit.
 */
#include "viewer/sdl/sdl_shell.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ui/icon.hpp"

namespace kalvix::viewer::sdl {

namespace {

constexpr std::uint32_t ICON_SIZE = 64;

Error sdl_error() { return Error{SDL_GetError()}; }

// Owns the SDL surface and frees it on destruction. create_window reads it through surface() to
// set a window's icon.
class SdlIcon final : public Icon {
public:
    explicit SdlIcon(SDL_Surface* surface) : surface_(surface) {}
    ~SdlIcon() override { SDL_FreeSurface(surface_); }
    SdlIcon(const SdlIcon&) = delete;
    SdlIcon& operator=(const SdlIcon&) = delete;
    SDL_Surface* surface() const { return surface_; }

private:
    SDL_Surface* surface_;
};

// Owns the SDL window and destroys it with itself. redraw_event_ is the event type that
// create_shell registered.
class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window* window, Uint32 redraw_event) : window_(window), redraw_event_(redraw_event) {}
    ~SdlWindow() override { SDL_DestroyWindow(window_); }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    WindowId id() const override { return SDL_GetWindowID(window_); }

    InnerSize inner_size() const override {
        // A minimised window reports the empty default size rather than its last size.
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) return {};
        int width = 0;
        int height = 0;
        // Physical pixels, which differ from the logical size on high-DPI displays.
        SDL_GetWindowSizeInPixels(window_, &width, &height);
        return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
    }

    void set_title(std::string_view title) override { SDL_SetWindowTitle(window_, std::string(title).c_str()); }

    // One queued event stands for every request made until it is handled.
    void request_redraw() override {
        if (redraw_pending_) return;
        SDL_Event event{};
        event.type = redraw_event_;
        event.user.windowID = SDL_GetWindowID(window_);
        // If the push fails, the flag stays false, so the next request tries again.
        redraw_pending_ = SDL_PushEvent(&event) == 1;
    }

    // Called when the queued redraw event comes out of the queue.
    void redraw_delivered() { redraw_pending_ = false; }

    // Physical pixels per logical pixel.
    double scale() const {
        int logical = 0;
        int physical = 0;
        SDL_GetWindowSize(window_, &logical, nullptr);
        SDL_GetWindowSizeInPixels(window_, &physical, nullptr);
        // For example, a window 800 logical and 1600 physical pixels wide gives 2.0. Only widths
        // are compared, and a logical width of 0 gives 1.0.
        return logical > 0 ? static_cast<double>(physical) / logical : 1.0;
    }

    SDL_Window* handle() const { return window_; }

private:
    SDL_Window* window_;
    Uint32 redraw_event_;
    bool redraw_pending_ = false;
};

// Serves both as the shell and as the event loop: run passes *this to the handler in that role.
class SdlShell final : public Shell, public EventLoop {
public:
    explicit SdlShell(Uint32 redraw_event) : redraw_event_(redraw_event) {}
    ~SdlShell() override { SDL_Quit(); }
    SdlShell(const SdlShell&) = delete;
    SdlShell& operator=(const SdlShell&) = delete;

    Result<void> run(ApplicationHandler& handler) override;
    void exit() override { exit_requested_ = true; }
    Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) override;
    Result<std::shared_ptr<const Icon>> program_icon() override;

private:
    // The event as the viewer knows it, or nothing for the events it does not use.
    std::optional<WindowEvent> translate(const SDL_Event& event, SdlWindow& window);
    std::shared_ptr<SdlWindow> window_for(Uint32 id) const;

    Uint32 redraw_event_;
    bool exit_requested_ = false;
    // The shell's own view of the windows it made; the application owns them.
    std::vector<std::weak_ptr<SdlWindow>> windows_;
    // The scale recorded at the last window creation or at the last reported display change. It is
    // one value shared by all windows.
    double last_scale_ = 1.0;
};

Result<std::shared_ptr<Window>> SdlShell::create_window(const WindowAttributes& attributes) {
    SDL_Window* handle = SDL_CreateWindow(
        attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        static_cast<int>(attributes.logical_width), static_cast<int>(attributes.logical_height),
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
    if (!handle) return std::unexpected(sdl_error());
    // An icon of any other Icon type, or an empty pointer, leaves the window without an icon.
    if (const auto* icon = dynamic_cast<const SdlIcon*>(attributes.icon.get())) {
        SDL_SetWindowIcon(handle, icon->surface());
    }
    auto window = std::make_shared<SdlWindow>(handle, redraw_event_);
    last_scale_ = window->scale();
    // Only a weak reference is kept: the window dies when the application drops it, and window_for
    // then skips it.
    windows_.push_back(window);
    return std::shared_ptr<Window>(std::move(window));
}

Result<std::shared_ptr<const Icon>> SdlShell::program_icon() {
    const ui::IconImage image = ui::draw_icon(ICON_SIZE);
    // RGBA32 stores the bytes R, G, B, A in that order on any byte order, matching IconImage's
    // rows.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, ICON_SIZE, ICON_SIZE, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return std::unexpected(sdl_error());
    // Copied row by row because the surface's pitch may be wider than 64 x 4 bytes.
    for (std::uint32_t row = 0; row < ICON_SIZE; ++row) {
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(row) * surface->pitch,
                    image.rgba.data() + static_cast<std::size_t>(row) * ICON_SIZE * 4, ICON_SIZE * 4);
    }
    return std::shared_ptr<const Icon>(std::make_shared<SdlIcon>(surface));
}

// A linear search. Expired entries are skipped but never removed, and an unknown id gives null.
std::shared_ptr<SdlWindow> SdlShell::window_for(Uint32 id) const {
    for (const auto& weak : windows_) {
        if (auto window = weak.lock(); window && SDL_GetWindowID(window->handle()) == id) return window;
    }
    return nullptr;
}

MouseButton button_of(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        default: return MouseButton::Other;
    }
}

// SDL's key codes follow the active layout: a printable key's code is its character.
LogicalKey key_of(SDL_Keycode code) {
    // All three return keys count as Enter.
    if (code == SDLK_RETURN || code == SDLK_RETURN2 || code == SDLK_KP_ENTER) return NamedKey::Enter;
    if (code == SDLK_ESCAPE) return NamedKey::Escape;
    // For printable ASCII the code is the character itself, so 'a' is 0x61.
    if (code >= 0x20 && code < 0x7F) return std::string(1, static_cast<char>(code));
    // Codes with SDLK_SCANCODE_MASK set belong to keys with no character. The range also leaves
    // out DEL and the C1 controls, 0x7F to 0x9F.
    if (code >= 0xA0 && code <= 0x10FFFF && !(code & SDLK_SCANCODE_MASK)) {
        // Non-ASCII characters as UTF-8.
        std::string text;
        const auto c = static_cast<std::uint32_t>(code);
        // For example, U+00E9 is below 0x800 and encodes as 0xC3 0xA9.
        if (c < 0x800) {
            text = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            text = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            text = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        return text;
    }
    return NamedKey::Other;
}

std::optional<WindowEvent> SdlShell::translate(const SDL_Event& event, SdlWindow& window) {
    // Mouse positions arrive in logical pixels, and multiplying by this scale turns them into
    // physical ones.
    const double scale = window.scale();
    switch (event.type) {
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: return Resized{window.inner_size()};
                case SDL_WINDOWEVENT_EXPOSED:
                    // Exposure becomes a redraw request instead of an event, merged with any
                    // request still pending.
                    window.request_redraw();
                    return std::nullopt;
                case SDL_WINDOWEVENT_CLOSE: return CloseRequested{};
                case SDL_WINDOWEVENT_FOCUS_GAINED: return FocusChanged{true};
                case SDL_WINDOWEVENT_FOCUS_LOST: return FocusChanged{false};
                case SDL_WINDOWEVENT_LEAVE: return CursorLeft{};
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    // A display change with an unchanged scale reports nothing.
                    if (scale == last_scale_) return std::nullopt;
                    last_scale_ = scale;
                    return ScaleFactorChanged{scale, window.inner_size()};
                default: return std::nullopt;
            }
        case SDL_MOUSEMOTION:
            // Mouse events that SDL generates from touch input are dropped here and in the two
            // cases below.
            if (event.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            return CursorMoved{event.motion.x * scale, event.motion.y * scale};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            return MouseInput{button_of(event.button.button), event.type == SDL_MOUSEBUTTONDOWN};
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            // A flipped wheel reports inverted values, and multiplying by -1 restores the usual
            // direction.
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            return MouseWheel{LineDelta{event.wheel.preciseX * sign, event.wheel.preciseY * sign}};
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // The last field is true for auto-repeated key presses.
            return KeyboardInput{key_of(event.key.keysym.sym), event.type == SDL_KEYDOWN, event.key.repeat != 0};
        default: return std::nullopt;
    }
}

// Returns 0 for any other event type.
Uint32 window_id_of(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT: return event.window.windowID;
        case SDL_MOUSEMOTION: return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return event.button.windowID;
        case SDL_MOUSEWHEEL: return event.wheel.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return event.key.windowID;
        default: return 0;
    }
}

Result<void> SdlShell::run(ApplicationHandler& handler) {
    // The handler gets resumed before the first event is read.
    handler.resumed(*this);
    while (!exit_requested_) {
        SDL_Event event;
        // Wait, never poll: an idle viewer sleeps here.
        if (!SDL_WaitEvent(&event)) return std::unexpected(sdl_error());
        // The pending flag is cleared before the handler runs, so a redraw requested while
        // handling queues a fresh event. Events for windows already gone are dropped.
        if (event.type == redraw_event_) {
            if (auto window = window_for(event.user.windowID)) {
                window->redraw_delivered();
                handler.window_event(*this, event.user.windowID, RedrawRequested{});
            }
            continue;
        }
        if (event.type == SDL_DROPFILE) {
            // The path is copied before SDL's string is freed, and the handler gets the copy.
            if (!event.drop.file) continue;
            std::filesystem::path dropped(event.drop.file);
            SDL_free(event.drop.file);
            handler.window_event(*this, event.drop.windowID, FileDropped{std::move(dropped)});
            continue;
        }
        if (event.type == SDL_DROPTEXT) {
            // Dropped text is not used, but SDL's string is still freed.
            SDL_free(event.drop.file);
            continue;
        }
        const Uint32 id = window_id_of(event);
        auto window = window_for(id);
        // Events for unknown or already released windows are discarded.
        if (!window) continue;
        if (auto translated = translate(event, *window)) handler.window_event(*this, id, std::move(*translated));
    }
    return {};
}

class SdlSurface final : public Surface {
public:
    explicit SdlSurface(std::shared_ptr<SdlWindow> window) : window_(std::move(window)) {}

    // The new size applies at once to both buffer and present. Old pixel values may remain, and
    // the Surface contract does not keep them.
    Result<void> resize(std::uint32_t width, std::uint32_t height) override {
        width_ = width;
        height_ = height;
        pixels_.resize(static_cast<std::size_t>(width) * height);
        return {};
    }

    Result<std::span<std::uint32_t>> buffer() override { return std::span<std::uint32_t>(pixels_); }

    Result<void> present() override {
        SDL_Surface* target = SDL_GetWindowSurface(window_->handle());
        if (!target) return std::unexpected(sdl_error());
        // The window may have changed size since the frame was drawn: copy what fits.
        const int width = std::min(target->w, static_cast<int>(width_));
        const int height = std::min(target->h, static_cast<int>(height_));
        if (width > 0 && height > 0) {
            // The surface is locked only where SDL requires it, and it is unlocked before a
            // conversion error is returned.
            if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return std::unexpected(sdl_error());
            // SDL_PIXELFORMAT_RGB888 is the 32-bit 0x00RRGGBB layout of the buffer, and SDL
            // converts it to the window surface's own format.
            const int converted =
                SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels_.data(), static_cast<int>(width_) * 4,
                                  target->format->format, target->pixels, target->pitch);
            if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
            if (converted != 0) return std::unexpected(sdl_error());
        }
        // The window surface is shown even when nothing was copied.
        if (SDL_UpdateWindowSurface(window_->handle()) != 0) return std::unexpected(sdl_error());
        return {};
    }

private:
    std::shared_ptr<SdlWindow> window_;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace

Result<std::unique_ptr<Shell>> create_shell() {
    // Signals end the program as usual instead of turning into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own software framebuffer: no GPU renderer behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Keeps the compositor running while the window is shown.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Only drivers that show a window to someone: without a display SDL would otherwise fall back
    // to an off-screen driver and run with no visible window at all. SDL_VIDEODRIVER still wins.
    std::string drivers;
    if (std::getenv("DISPLAY")) drivers = "x11";
    // If both variables are set this gives "x11,wayland", and if neither is set the hint falls
    // back to x11 alone.
    if (std::getenv("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "x11" : drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_error());
    // Text input events are switched off, so keys arrive only through key events.
    SDL_StopTextInput();
    const Uint32 redraw_event = SDL_RegisterEvents(1);
    // (Uint32)-1 is SDL's failure value. SDL is shut down here because there is no shell yet whose
    // destructor would do it.
    if (redraw_event == static_cast<Uint32>(-1)) {
        Error error = sdl_error();
        SDL_Quit();
        return std::unexpected(std::move(error));
    }
    return std::unique_ptr<Shell>(std::make_unique<SdlShell>(redraw_event));
}

Result<std::unique_ptr<Surface>> SdlPresenter::create_surface(std::shared_ptr<Window> window) {
    // Only windows made by SdlShell are accepted, and any other window fails with a message.
    auto sdl_window = std::dynamic_pointer_cast<SdlWindow>(std::move(window));
    if (!sdl_window) return fail("The window does not belong to this presenter.");
    // Checks that the window can give a surface now, so a failure shows up at creation rather than
    // at the first present.
    if (!SDL_GetWindowSurface(sdl_window->handle())) return std::unexpected(sdl_error());
    return std::unique_ptr<Surface>(std::make_unique<SdlSurface>(std::move(sdl_window)));
}

}  // namespace kalvix::viewer::sdl
