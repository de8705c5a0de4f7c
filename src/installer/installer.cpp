/*
 * Runs one of four registry operations (install, uninstall, preview-only register, preview-only
 * remove) and turns its result into an exit code and an optional dialog. run reads the options,
 * and perform picks the operation from uninstall and preview_only and reduces every result to an
 * Outcome. run then shows that text under the install or uninstall caption, with ERROR_PREFIX put
 * in front on failure. perform puts kalvix.exe in place of this program's own file name before
 * anything else, so every operation works on the folder the installer runs from.
 */
#include "installer/installer.hpp"

#include <string>

#include "installer/preview_registration.hpp"
#include "installer/registry_access.hpp"
#include "installer/windows_associations.hpp"

namespace kalvix::installer {

namespace {

// Whatever perform ended with, reduced to what run needs: the icon and exit code to choose, and
// the text to show.
struct Outcome {
    bool success = false;
    std::string text;  // the result text, or the error text without its prefix
};

Outcome succeeded(std::string_view text) { return {true, std::string(text)}; }

// A nonzero code becomes the system's own message for it; code 0 carries the installer's text in
// message.
Outcome failed(System& system, const InstallError& error) { return {false, error_text(system, error)}; }

Outcome perform(System& system, bool uninstall, bool preview_only) {
    PathAnswer program = system.executable_path();
    // Without its own path the installer cannot find the viewer, so the system code is reported as
    // it came.
    if (program.code != 0) return failed(system, InstallError{program.code, {}});
    const Units viewer = with_file_name(program.path, VIEWER_FILE_NAME);

    if (preview_only) {
        if (!uninstall) {
            // Three outcomes: an error, false when the library is not beside the viewer, which
            // becomes MSG_DLL_MISSING with code 0, or true.
            const auto registered = register_preview_handler(system, viewer);
            if (!registered) return failed(system, registered.error());
            if (!*registered) return failed(system, InstallError{0, std::string(MSG_DLL_MISSING)});
            // The shell is told of a change only after something was written; when nothing was
            // removed the notification is skipped.
            system.notify_association_changed();
            return succeeded(MSG_PREVIEW_REGISTERED);
        }
        const auto removed = unregister_preview_handler(system, viewer);
        if (!removed) return failed(system, removed.error());
        // False means the registered class belongs to another folder's library, which still counts
        // as success with nothing done.
        if (!*removed) return succeeded(MSG_NO_PREVIEW_TO_REMOVE);
        system.notify_association_changed();
        return succeeded(MSG_PREVIEW_REMOVED);
    }
    if (!uninstall) {
        // Found before any registry access, so that nothing is written.
        if (!system.is_existing_file(viewer.c_str())) {
            return failed(system, InstallError{0, std::string(MSG_VIEWER_MISSING)});
        }
        const auto registered = register_all(system, viewer);
        if (!registered) return failed(system, registered.error());
        // A true from register_all selects the message that also mentions the preview.
        return succeeded(*registered ? MSG_INSTALLED_WITH_PREVIEW : MSG_INSTALLED);
    }
    const auto removed = unregister_all(system, viewer);
    if (!removed) return failed(system, removed.error());
    return succeeded(*removed ? MSG_UNINSTALLED : MSG_NOTHING_TO_UNINSTALL);
}

}  // namespace

// Flags may come in any order and may repeat; matching is exact and case-sensitive, so "--Silent"
// is ignored.
InstallerOptions read_options(const std::vector<Units>& arguments) {
    InstallerOptions options;
    for (const Units& argument : arguments) {
        if (argument == u"--silent") options.silent = true;
        if (argument == u"--preview-only") options.preview_only = true;
    }
    return options;
}

void message_box(System& system, std::string_view caption, std::string_view text, std::uint32_t flags) {
    const auto wide_caption = to_wide(caption);
    const auto wide_message = to_wide(text);
    // If either text holds a NUL, to_wide fails and no dialog appears at all.
    if (wide_caption && wide_message) system.message_box(wide_caption->c_str(), wide_message->c_str(), flags);
}

int run(System& system, bool uninstall) {
    const InstallerOptions options = read_options(system.arguments());
    const std::string_view caption = uninstall ? CAPTION_UNINSTALL : CAPTION_INSTALL;
    const Outcome outcome = perform(system, uninstall, options.preview_only);
    if (outcome.success) {
        if (!options.silent) message_box(system, caption, outcome.text, MB_ICONINFORMATION_FLAGS);
        return 0;
    }
    // A silent run still returns 1, so callers see the failure only through the exit code.
    if (!options.silent) message_box(system, caption, std::string(ERROR_PREFIX) + outcome.text, MB_ICONERROR_FLAGS);
    return 1;
}

}  // namespace kalvix::installer
