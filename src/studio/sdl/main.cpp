// The studio program `kalvix-studio`: the native runner (SDL2 window, OpenGL 3 context, Dear ImGui
// and its SDL2 and OpenGL 3 back ends, the event wait) around the portable StudioApp.
//
// How the studio's toolkit terms map onto this runner:
// - points are logical window pixels; pixels per point = the display scale (drawable size over
//   window size) times the UI zoom, which is 1;
// - "repaint after 33 ms" waits for events with a 33 ms time-out; otherwise the loop waits without
//   a time-out, so an idle studio uses no processor time;
// - the application id is the X11 class and Wayland app id "kalvix"; the 48 x 48 icon is drawn by
//   the product icon code;
// - Space and R presses that count as shortcuts never reach ImGui: they wait in the frame's input
//   for StudioApp, which takes them out;
// - a minimised or hidden window draws nothing and waits for input; a playing clip's clock goes
//   on by the frames' own elapsed time when it shows again.
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "studio/frame_pacing.hpp"
#include "studio/imgui_toolkit.hpp"
#include "studio/sdl/x_errors.hpp"
#include "studio/studio_main.hpp"

namespace kalvix::studio::sdl {

namespace {

Error sdl_error() { return Error{SDL_GetError()}; }

// Everything the runner made, released in reverse order however it ends.
struct Session {
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool imgui = false;
    bool sdl_backend = false;
    bool gl_backend = false;

    ~Session() {
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

std::optional<Key> studio_key(SDL_Keycode code) {
    if (code == SDLK_SPACE) return Key::Space;
    if (code == SDLK_r) return Key::R;
    return std::nullopt;
}

KeyPress press_of(Key key, Uint16 mods) {
    KeyPress press{key, (mods & KMOD_CTRL) != 0, false, (mods & KMOD_SHIFT) != 0, (mods & KMOD_ALT) != 0};
#ifdef __APPLE__
    press.command = (mods & KMOD_GUI) != 0;
#else
    press.command = press.ctrl;
#endif
    return press;
}

void set_window_icon(SDL_Window* window, const ui::IconImage& icon) {
    const int size = static_cast<int>(icon.size);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    for (int row = 0; row < size; ++row) {
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(row) * surface->pitch,
                    icon.rgba.data() + static_cast<std::size_t>(row) * icon.size * 4, icon.size * 4);
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

Result<void> run_native(std::string_view app_name, const WindowOptions& options, const AppCreator& create) {
    Session session;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::string app_id(options.app_id);
    // SDL takes the X11 class and the Wayland app id from its environment only.
    ::setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 1);
    // Only drivers that show a window to someone (as the viewer): no silent off-screen run.
    std::string drivers;
    if (std::getenv("DISPLAY")) drivers = "x11";
    if (std::getenv("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "x11" : drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_error());
    session.sdl = true;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    {
        // The window through Dear ImGui's GL objects, made before the command-line file takes its
        // memory.
        const XErrorGuard x_errors;
        const std::string title(app_name);
        session.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          static_cast<int>(options.inner_width), static_cast<int>(options.inner_height),
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (auto error = x_errors.error(session.window)) return fail(*error);
        if (!session.window) return std::unexpected(sdl_error());
        SDL_SetWindowMinimumSize(session.window, static_cast<int>(options.min_inner_width),
                                 static_cast<int>(options.min_inner_height));
        set_window_icon(session.window, options.icon);
        session.context = SDL_GL_CreateContext(session.window);
        if (auto error = x_errors.error(session.window)) return fail(*error);
        if (!session.context) return std::unexpected(sdl_error());
        if (SDL_GL_MakeCurrent(session.window, session.context) != 0) return std::unexpected(sdl_error());
        SDL_GL_SetSwapInterval(1);

        create_imgui_context();
        session.imgui = true;
        if (!ImGui_ImplSDL2_InitForOpenGL(session.window, session.context)) {
            return fail("Unable to start the window back end.");
        }
        session.sdl_backend = true;
        if (!ImGui_ImplOpenGL3_Init("#version 150")) return fail("Unable to start the OpenGL back end.");
        session.gl_backend = true;
        const bool made = ImGui_ImplOpenGL3_CreateDeviceObjects();
        if (auto error = x_errors.error(session.window)) return fail(*error);
        if (!made) return fail("Unable to create the OpenGL objects of the window.");
    }
    ImGuiIO& io = ImGui::GetIO();

    ImGuiToolkit toolkit([&session](const std::string& title) { SDL_SetWindowTitle(session.window, title.c_str()); },
                         gl_max_texture_size());
    StudioApp app = create(toolkit);
    FramePacer pacer;

    NextFrame next{true, std::nullopt};  // the first frame comes at once
    std::vector<std::optional<std::filesystem::path>> drops;
    std::vector<KeyPress> keys;
    bool handled = false;
    bool hide_text = false;
    bool quit = false;
    const auto handle = [&](SDL_Event& event) {
        handled = true;
        switch (event.type) {
            case SDL_QUIT: quit = true; return;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
                break;
            case SDL_DROPFILE:
                if (event.drop.file) {
                    drops.emplace_back(std::filesystem::path(event.drop.file));
                    SDL_free(event.drop.file);
                }
                return;
            case SDL_DROPTEXT:
            case SDL_DROPBEGIN:
            case SDL_DROPCOMPLETE:
                if (event.drop.file) SDL_free(event.drop.file);
                return;
            case SDL_KEYDOWN:
                hide_text = false;
                if (auto key = studio_key(event.key.keysym.sym)) {
                    const KeyPress press = press_of(*key, event.key.keysym.mod);
                    keys.push_back(press);
                    if (counts_as_shortcut(press)) {
                        hide_text = true;  // and the character it types
                        return;
                    }
                }
                break;
            case SDL_TEXTINPUT:
                if (hide_text) {
                    hide_text = false;
                    return;
                }
                break;
            default: break;
        }
        ImGui_ImplSDL2_ProcessEvent(&event);
    };

    const auto shown = [&session] {
        return (SDL_GetWindowFlags(session.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
    };
    while (!quit) {
        SDL_Event event;
        const auto wait = shown() ? wait_units(next, Clock::now(), std::chrono::milliseconds(1)) : std::nullopt;
        if (wait != 0) {
            int got;
            if (wait) {
                got = SDL_WaitEventTimeout(&event, static_cast<int>(std::min<std::int64_t>(*wait, 1000)));
            } else {
                got = SDL_WaitEvent(&event);
                if (!got) return std::unexpected(sdl_error());
            }
            if (got) handle(event);
            if (!got && next.at && Clock::now() < *next.at) continue;
        }
        while (SDL_PollEvent(&event)) handle(event);
        if (quit) break;
        // Nothing to see: the frame that shows the window again comes with the event that does.
        if (!shown()) continue;
        const Clock::time_point started = Clock::now();

        // The back end latches a press until the frame after it, so a press and its release in
        // one batch still make a click; the frame that follows input sees the release.
        ImGui_ImplSDL2_NewFrame();
        // The back end reads X11's global pointer state, which SDL refreshes only on some events:
        // the pointer as the window's own motion events left it is always current.
        if (SDL_GetMouseFocus() == session.window) {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
        } else if (SDL_GetMouseState(nullptr, nullptr) == 0) {
            // The back end keeps the last position while the window has the keyboard: a pointer
            // that has left, with no drag going on, is nowhere, so no widget stays hovered.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        }
        const std::uint64_t picture = toolkit.draw_frame(app, std::move(drops), std::move(keys));
        drops.clear();
        keys.clear();
        SDL_GL_SwapWindow(session.window);
        next = pacer.after_frame(std::exchange(handled, false), picture, toolkit.repaint_now(), toolkit.repaint_after(),
                                 started);
    }
    return {};
}

}  // namespace

}  // namespace kalvix::studio::sdl

int main(int argc, char** argv) {
    std::vector<kalvix::studio::NativeArgument> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return kalvix::studio::studio_main(arguments, kalvix::studio::sdl::run_native);
}
