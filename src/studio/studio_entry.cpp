#include "studio/studio_entry.hpp"

#include <algorithm>
#include <new>

#include "base/text.hpp"

namespace kalvix::studio {

std::optional<NativeArgument> first_argument(std::span<const NativeArgument> arguments) {
    if (arguments.empty()) return std::nullopt;
    return arguments.front();
}

WindowOptions window_options() {
    WindowOptions options;
    options.icon = ui::draw_icon(ICON_SIZE);
    return options;
}

namespace {

bool is_version_flag(const NativeArgument& argument) {
    constexpr std::string_view flag = "--version";
    return std::equal(argument.begin(), argument.end(), flag.begin(), flag.end(),
                      [](auto unit, char c) { return unit == static_cast<decltype(unit)>(c); });
}

}  // namespace

int run_studio(std::span<const NativeArgument> arguments, EntryHost& host, const Runner& runner) {
    std::optional<std::filesystem::path> file;
    if (auto first = first_argument(arguments)) {
        if (is_version_flag(*first)) {
            host.write_stdout(std::string(PROGRAM_TITLE) + "\n");
            return 0;
        }
        file = std::filesystem::path(std::move(*first));
    }
    const AppCreator create = [&file](Toolkit& ui) { return create_app(ui, file); };
    // A windowed program's standard error goes nowhere: a fatal end is told in the box too, once
    // the runner has let go of the window and the scene (and with them most of the memory).
    Result<void> ran;
    try {
        ran = runner(PROGRAM_TITLE, window_options(), create);
    } catch (const std::bad_alloc&) {
        ran = std::unexpected(Error{std::string(OUT_OF_MEMORY_TEXT)});
    } catch (...) {
        ran = std::unexpected(Error{std::string(UNEXPECTED_END_TEXT)});
    }
    if (ran) return 0;
    host.write_stderr(std::string(PROGRAM_TITLE) + ". " + ran.error().message + "\n");
    host.show_error_box(PROGRAM_TITLE, ran.error().message);
    return 1;
}

ErrorBoxTexts startup_error_box(std::string_view error_text) {
    return {utf8_to_utf16_units(PROGRAM_TITLE), utf8_to_utf16_units(error_text), MB_ICONERROR_STYLE};
}

}  // namespace kalvix::studio
