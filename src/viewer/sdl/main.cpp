// The viewer program `kalvix` on Linux.
#include <chrono>
#include <vector>

#include "platform/console.hpp"
#include "viewer/sdl/sdl_shell.hpp"
#include "viewer/system_host.hpp"
#include "viewer/viewer_main.hpp"

int main(int argc, char** argv) {
    // First: the benchmark's time includes everything that follows.
    const auto started = std::chrono::steady_clock::now();
    kalvix::platform::protect_standard_streams();
    std::vector<kalvix::viewer::NativeArgument> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    kalvix::viewer::SystemHost host;
    kalvix::viewer::sdl::SdlPresenter presenter;
    return kalvix::viewer::run_viewer(arguments, started, host, presenter, kalvix::viewer::sdl::create_shell);
}
