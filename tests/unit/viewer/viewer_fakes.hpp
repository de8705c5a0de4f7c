/*
 * Stands in for the viewer's platform so its logic runs without a real window or screen. FakeLoop
 * makes FakeWindow objects and keeps only a weak reference to the newest one, so a test can tell
 * whether the code under test still holds that window. FakePresenter hands out FakeSurface objects
 * that all write into the presenter's one SurfaceLog. FakeHost serves models from a fixed table
 * and, once its loop pointer is set, records at each error box whether the window was still alive.
 * Each failure is driven by a flag or optional that the test sets before the run.
 */
#pragma once
// A fake window shell, presenter and host for the viewer's logic: they record titles, redraw
// requests, exit requests, frames, messages and studio launches.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "viewer/viewer_app.hpp"

namespace kalvix::viewer::testing {

// Every FakeWindow reports this id, so events a shell sends with it reach the window a FakeLoop
// made.
constexpr WindowId FAKE_WINDOW_ID = 7;

struct FakeWindow final : Window {
    InnerSize size{800, 600};
    // Every title the window was given, oldest first; create_window puts the creation title first.
    std::vector<std::string> titles;
    int redraw_requests = 0;

    WindowId id() const override { return FAKE_WINDOW_ID; }
    InnerSize inner_size() const override { return size; }
    void set_title(std::string_view title) override { titles.emplace_back(title); }
    void request_redraw() override { ++redraw_requests; }
    // The current title is the last one set; this relies on titles being non-empty, which
    // create_window ensures.
    const std::string& title() const { return titles.back(); }
};

struct FakeIcon final : Icon {};

struct FakeLoop final : EventLoop {
    int exit_requests = 0;
    int windows_created = 0;
    // When set, create_window fails before counting or recording anything, so windows_created and
    // attributes keep their old values.
    bool refuse_window = false;
    bool no_icon = false;
    WindowAttributes attributes;
    // Weak, so it expires once the code under test drops its last shared_ptr to the window; tests
    // read expired() to learn that the window was destroyed.
    std::weak_ptr<FakeWindow> window;

    void exit() override { ++exit_requests; }
    Result<std::shared_ptr<Window>> create_window(const WindowAttributes& given) override {
        if (refuse_window) return fail("No window for you.");
        ++windows_created;
        attributes = given;
        auto made = std::make_shared<FakeWindow>();
        // The title from the attributes becomes the first entry of titles, as if the shell had set
        // it at creation.
        made->titles.push_back(given.title);
        window = made;
        return made;
    }
    Result<std::shared_ptr<const Icon>> program_icon() override {
        if (no_icon) return fail("The icon is missing.");
        return std::make_shared<FakeIcon>();
    }
};

// What the surfaces of one presenter do; the test flips the failures.
struct SurfaceLog {
    // Each failure flag makes the matching FakeSurface call fail before it changes any state.
    bool fail_resize = false;
    bool fail_buffer = false;
    bool fail_present = false;
    // Counts only successful presents; last_frame is a copy of the pixels taken at the latest one.
    int presents = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> last_frame;
};

struct FakeSurface final : Surface {
    std::shared_ptr<Window> window;
    // A reference into the presenter's log, so the presenter must outlive every surface it makes.
    SurfaceLog& log;
    std::vector<std::uint32_t> pixels;

    FakeSurface(std::shared_ptr<Window> w, SurfaceLog& l) : window(std::move(w)), log(l) {}
    Result<void> resize(std::uint32_t width, std::uint32_t height) override {
        if (log.fail_resize) return fail("Resize refused.");
        log.width = width;
        log.height = height;
        // Garbage, so a frame that leaves a pixel unwritten shows.
        pixels.assign(static_cast<std::size_t>(width) * height, 0xDEADBEEF);
        return {};
    }
    Result<std::span<std::uint32_t>> buffer() override {
        if (log.fail_buffer) return fail("No buffer.");
        // The span views pixels directly, so the caller's writes are what present() copies; it is
        // empty before the first successful resize.
        return std::span<std::uint32_t>(pixels);
    }
    Result<void> present() override {
        if (log.fail_present) return fail("Present refused.");
        ++log.presents;
        log.last_frame = pixels;
        return {};
    }
};

struct FakePresenter final : Presenter {
    bool refuse = false;
    SurfaceLog log;
    Result<std::unique_ptr<Surface>> create_surface(std::shared_ptr<Window> window) override {
        if (refuse) return fail("No surface.");
        // The FakeSurface pointer is converted to a Surface pointer explicitly so it matches the
        // Result's value type.
        return std::unique_ptr<Surface>(std::make_unique<FakeSurface>(std::move(window), log));
    }
};

// A small loaded model: one triangle in the unit ball.
inline Model triangle_model(float yaw_offset = 0.0f) {
    // Each vertex lies sqrt(0.49 + 0.49), about 0.99, from the origin, which keeps it inside the
    // unit ball.
    Model model;
    Mesh mesh;
    mesh.positions = {{-0.7f, -0.7f, 0.0f}, {0.7f, -0.7f, 0.0f}, {-0.7f, 0.7f, 0.0f}};
    mesh.triangles = {{0, 1, 2}};
    model.meshes.push_back(mesh);
    model.yaw_offset = yaw_offset;
    return model;
}

struct FakeHost final : ViewerHost {
    // By file name: what load_model gives. Names not listed fail like a missing file.
    std::map<std::string, Result<Model>> files{
        {"cube.stl", triangle_model()},
        {"other.obj", triangle_model()},
        {"duck.glb", triangle_model(GLTF_YAW_OFFSET)},
        {"flat.stl", std::unexpected(Error{"The model has no drawable surface."})},
    };
    // Every path asked for, in order, including the ones that fail.
    std::vector<std::filesystem::path> loads;
    std::vector<std::filesystem::path> launches;
    // When set, launch_studio still records the path and then fails with this message.
    std::optional<std::string> launch_failure;
    std::string out;
    std::string err;
    std::vector<std::pair<std::string, std::string>> boxes;
    // Whether the fake window still existed when each box was shown.
    std::vector<bool> window_alive_at_box;
    // Set by the fixture; while it is null, window_alive_at_box records false.
    FakeLoop* loop = nullptr;

    Result<Model> load_model(const std::filesystem::path& path) override {
        loads.push_back(path);
        // Only the file name is looked up, so "dir/cube.stl" and "cube.stl" give the same result.
        auto found = files.find(path_to_display(path.filename()));
        if (found == files.end()) return fail("No such file or directory (os error 2)");
        // Returns a copy of the table entry, so one name can be loaded any number of times.
        return found->second;
    }
    Result<void> launch_studio(const std::filesystem::path& model_path) override {
        launches.push_back(model_path);
        if (launch_failure) return fail(*launch_failure);
        return {};
    }
    void write_stdout(std::string_view text) override { out += text; }
    void write_stderr(std::string_view text) override { err += text; }
    void show_error_box(std::string_view caption, std::string_view text) override {
        boxes.emplace_back(caption, text);
        // The weak pointer expires only when nothing holds the window any more, so true means the
        // box came before the window was destroyed.
        window_alive_at_box.push_back(loop && !loop->window.expired());
    }
};

}  // namespace kalvix::viewer::testing
