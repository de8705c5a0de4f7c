#pragma once
// `main` of the studio without the platform: the command line, the version line, and the report
// of a runner that could not start or run.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "studio/studio_app.hpp"
#include "ui/icon.hpp"

namespace kalvix::studio {

// One argument in the platform's own string units.
using NativeArgument = std::filesystem::path::string_type;

inline constexpr std::uint32_t ICON_SIZE = 48;
inline constexpr std::uint32_t MB_ICONERROR_STYLE = 0x10;
// What a fatal end of the runner reports, after the program title.
inline constexpr std::string_view OUT_OF_MEMORY_TEXT = "Out of memory.";
inline constexpr std::string_view UNEXPECTED_END_TEXT = "An unexpected error ended the studio.";

struct WindowOptions {
    float inner_width = 1060.0f;  // points
    float inner_height = 720.0f;
    float min_inner_width = 600.0f;
    float min_inner_height = 420.0f;
    ui::IconImage icon;
    std::string_view app_id = APPLICATION_ID;
};

using AppCreator = std::function<StudioApp(Toolkit&)>;
// Runs the window until it closes; the creator is called once the toolkit is ready.
using Runner = std::function<Result<void>(std::string_view app_name, const WindowOptions& options,
                                          const AppCreator& create)>;

class EntryHost {
public:
    virtual ~EntryHost() = default;
    virtual void write_stdout(std::string_view text) = 0;
    virtual void write_stderr(std::string_view text) = 0;
    virtual void show_error_box(std::string_view caption, std::string_view text) = 0;
};

// Only the first argument after the program name counts: exactly "--version", or the file.
std::optional<NativeArgument> first_argument(std::span<const NativeArgument> arguments);

WindowOptions window_options();

// Returns the exit code. A runner that fails, runs out of memory or throws anything else ends in
// the standard-error line and the error box with the same text, and exit code 1.
int run_studio(std::span<const NativeArgument> arguments, EntryHost& host, const Runner& runner);

// The start-up failure box as MessageBoxW takes it: UTF-16 texts with one terminating zero
// (c_str; the same code units as wchar_t on Windows), no owner window, the error icon alone so it has one OK button.
struct ErrorBoxTexts {
    std::u16string caption;
    std::u16string text;
    std::uint32_t style = MB_ICONERROR_STYLE;
};
ErrorBoxTexts startup_error_box(std::string_view error_text);

}  // namespace kalvix::studio
