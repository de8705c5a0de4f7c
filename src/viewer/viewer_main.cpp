/*
 * Turns the viewer's arguments into a mode and an optional model path, then runs the viewer: build
 * the ViewerApp, open the model, create the shell and run its event loop. Every failure goes
 * through one exit path that destroys the app first, so its window is gone before anything is
 * reported. In benchmark mode every error goes to stderr. Otherwise an error the app stored during
 * the loop is not shown again, because it was shown already. A benchmark that never showed a frame
 * also ends with 1.
 */
#include "viewer/viewer_main.hpp"

#include <algorithm>

namespace kalvix::viewer {

namespace {

// Arguments compare as exact native strings: no case folding, no prefixes.
bool is(const NativeArgument& argument, std::string_view ascii) {
    // The four-iterator std::equal also compares lengths, so "--versions" does not match
    // "--version"; each ASCII char is widened to the platform's unit before comparing.
    return std::equal(argument.begin(), argument.end(), ascii.begin(), ascii.end(),
                      [](auto unit, char c) { return unit == static_cast<decltype(unit)>(c); });
}

}  // namespace

Result<CommandLine> parse_command_line(std::span<const NativeArgument> arguments) {
    // With no arguments the default CommandLine applies: Interactive, with no file.
    if (arguments.empty()) return CommandLine{};
    // Anything after "--version" is ignored.
    if (is(arguments[0], "--version")) return CommandLine{CommandLine::Mode::Version, std::nullopt};
    if (is(arguments[0], "--benchmark")) {
        // "--benchmark a.obj" passes; "--benchmark" alone or with two paths fails.
        if (arguments.size() != 2) return fail(std::string(USAGE_TEXT));
        return CommandLine{CommandLine::Mode::Benchmark, std::filesystem::path(arguments[1])};
    }
    // Any other single argument, even one starting with dashes, is taken as the model's path.
    if (arguments.size() != 1) return fail(std::string(USAGE_TEXT));
    return CommandLine{CommandLine::Mode::Interactive, std::filesystem::path(arguments[0])};
}

int run_viewer(std::span<const NativeArgument> arguments, std::chrono::steady_clock::time_point started,
               ViewerHost& host, Presenter& presenter, const ShellFactory& make_shell) {
    std::optional<ViewerApp> app;

    // Every failure ends here. An error that ViewerApp::fatal_error stored has been shown already,
    // while its window was still open.
    const auto exit_path = [&](std::string_view text, bool stored) {
        // Copied first, so the message stays valid whatever app.reset() destroys.
        const std::string kept(text);
        app.reset();
        // Checked on the raw arguments, not the parsed command, because parsing may have failed.
        if (!arguments.empty() && is(arguments[0], "--benchmark")) {
            host.write_stderr(stderr_line(kept));
        } else if (!stored) {
            show_error(host, kept);
        }
        return 1;
    };

    auto command = parse_command_line(arguments);
    if (!command) return exit_path(command.error().message, false);
    if (command->mode == CommandLine::Mode::Version) {
        host.write_stdout(std::string(VERSION_TEXT) + "\n");
        return 0;
    }

    app.emplace(host, presenter, command->mode == CommandLine::Mode::Benchmark, started);
    if (command->file) {
        // An unreadable model fails before any shell or window exists.
        if (auto opened = app->open_model(*command->file); !opened) return exit_path(opened.error().message, false);
    }

    auto shell = make_shell();
    if (!shell) return exit_path(shell.error().message, false);
    auto ran = (*shell)->run(*app);
    if (!ran) return exit_path(ran.error().message, false);

    // The loop has returned: release the state (the window closes) before anything is reported.
    const std::optional<std::string> stored = std::move(app->error);
    const bool benchmark = app->benchmark;
    const bool first_frame_shown = app->first_frame_shown;
    app.reset();
    // The app, which holds the windows, goes before the shell that created them.
    shell->reset();
    // stored is true, so outside benchmark mode the message is not shown a second time.
    if (stored) return exit_path(*stored, true);
    // For example, a benchmark window closed before any model frame appeared ends with
    // NO_MODEL_FRAME_TEXT.
    if (benchmark && !first_frame_shown) return exit_path(NO_MODEL_FRAME_TEXT, false);
    return 0;
}

}  // namespace kalvix::viewer
