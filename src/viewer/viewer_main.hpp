#pragma once
// The viewer's entry: the command line, the run of the event loop and the exit path that reports
// each error exactly once.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "viewer/presenter.hpp"
#include "viewer/shell.hpp"
#include "viewer/viewer_app.hpp"

namespace kalvix::viewer {

// One argument in the platform's own string units.
using NativeArgument = std::filesystem::path::string_type;

struct CommandLine {
    enum class Mode { Version, Interactive, Benchmark };
    Mode mode = Mode::Interactive;
    std::optional<std::filesystem::path> file;
};

// The arguments after the program name; a malformed line fails with USAGE_TEXT.
Result<CommandLine> parse_command_line(std::span<const NativeArgument> arguments);

using ShellFactory = std::function<Result<std::unique_ptr<Shell>>()>;

// Runs the viewer and returns the process exit code (0 or 1). started is the moment the program
// began, the origin of the benchmark's time.
int run_viewer(std::span<const NativeArgument> arguments, std::chrono::steady_clock::time_point started,
               ViewerHost& host, Presenter& presenter, const ShellFactory& make_shell);

}  // namespace kalvix::viewer
