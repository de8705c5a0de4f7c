/*
 * Registers and unregisters the viewer for the current user. register_all first checks that the
 * viewer exists, then collects every key, value name and text in a list and writes them in order,
 * stopping at the first failure. Entries already written before a failure stay in place. It then
 * registers the preview handler and notifies the shell. unregister_all first removes the preview
 * handler, and only removes the rest when the stored application command matches this folder's
 * command, ignoring case.
 */
#include "installer/windows_associations.hpp"

#include <string>

#include "installer/preview_registration.hpp"

namespace kalvix::installer {

namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal + std::string at -O3.
std::string joined(std::string_view first, std::string_view second) {
    // Reserving first means the two appends need a single allocation.
    std::string text;
    text.reserve(first.size() + second.size());
    text.append(first).append(second);
    return text;
}

// For example, "glb" becomes "kalvix.glb".
std::string progid_of(std::string_view extension) { return joined("kalvix.", extension); }

// Only ASCII letters are upper-cased, so "gltf" gives "GLTF 3D model".
std::string description_of(std::string_view extension) {
    std::string upper(extension);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper + " 3D model";
}

std::string classes_key(std::string_view name) { return joined(CLASSES_PREFIX, name); }

}  // namespace

InstallResult<bool> register_all(System& system, std::u16string_view viewer_path) {
    const Units viewer(viewer_path);
    // Every open command points at this file, so nothing is written if it does not exist.
    if (!system.is_existing_file(viewer.c_str())) {
        return message_error("kalvix.exe was not found beside the installer");
    }
    const auto command = open_command(system, viewer_path);
    if (!command) return std::unexpected(command.error());

    const std::string application_command = std::string(APPLICATION_KEY) + "\\shell\\open\\command";
    const std::string supported_types = std::string(APPLICATION_KEY) + "\\SupportedTypes";
    const std::string file_associations = std::string(CAPABILITIES_KEY) + "\\FileAssociations";
    struct Entry {
        std::string key, name;
        WideString data;
    };
    // These common entries come first, and the per-extension ones follow.
    std::vector<Entry> entries = {
        {application_command, "", *command},
        {std::string(APPLICATION_KEY), "FriendlyAppName", wide_text("kalvix")},
        {std::string(CAPABILITIES_KEY), "ApplicationName", wide_text("kalvix")},
        {std::string(CAPABILITIES_KEY), "ApplicationDescription", wide_text("View GLB, glTF, OBJ, and STL models.")},
    };
    // Each extension adds five entries. For "stl" these are: ".stl" under SupportedTypes, the
    // class key kalvix.stl with its description, kalvix.stl's open command, kalvix.stl as an empty
    // value under .stl's OpenWithProgids, and ".stl" mapped to kalvix.stl under FileAssociations.
    for (const std::string_view extension : SUPPORTED_EXTENSIONS) {
        const std::string dotted = joined(".", extension);
        const std::string progid = progid_of(extension);
        entries.push_back({supported_types, dotted, wide_text("")});
        entries.push_back({classes_key(progid), "", wide_text(description_of(extension))});
        entries.push_back({classes_key(progid) + "\\shell\\open\\command", "", *command});
        entries.push_back({classes_key(dotted) + "\\OpenWithProgids", progid, wide_text("")});
        entries.push_back({file_associations, dotted, wide_text(progid)});
    }
    // RegisteredApplications is written last, so it names the capabilities key only after all of
    // that key's values are in place.
    entries.push_back({std::string(REGISTERED_APPLICATIONS_KEY), "kalvix", wide_text(CAPABILITIES_KEY)});
    for (const Entry& entry : entries) {
        if (auto written = set_string_value(system, entry.key, entry.name, entry.data); !written) {
            return std::unexpected(written.error());
        }
    }

    // A missing preview library gives false here and is not an error; that flag becomes
    // register_all's result.
    const auto with_preview = register_preview_handler(system, viewer_path);
    if (!with_preview) return std::unexpected(with_preview.error());
    system.notify_association_changed();
    return *with_preview;
}

InstallResult<bool> unregister_all(System& system, std::u16string_view viewer_path) {
    const auto removed = unregister_preview_handler(system, viewer_path);
    if (!removed) return std::unexpected(removed.error());
    const auto command = open_command(system, viewer_path);
    if (!command) return std::unexpected(command.error());

    // This command is how the code tells whether the registration belongs to this folder's viewer.
    const auto registered =
        read_string_value(system, Root::current_user, std::string(APPLICATION_KEY) + "\\shell\\open\\command", "");
    if (!registered) return std::unexpected(registered.error());
    // When the command is absent or belongs to another folder, nothing but the preview handler is
    // touched, and the result reports whether that removal did anything.
    if (!*registered || !equal_ignoring_case(system, **registered, *command)) {
        // The application belongs to no folder or to another one.
        if (*removed) system.notify_association_changed();
        return *removed;
    }

    for (const std::string_view extension : SUPPORTED_EXTENSIONS) {
        const std::string progid = progid_of(extension);
        const auto progid_command =
            read_string_value(system, Root::current_user, classes_key(progid) + "\\shell\\open\\command", "");
        if (!progid_command) return std::unexpected(progid_command.error());
        // A progid whose command names another folder, or that has no command, is left in place.
        if (*progid_command && equal_ignoring_case(system, **progid_command, *command)) {
            if (auto deleted = delete_tree(system, classes_key(progid)); !deleted) {
                return std::unexpected(deleted.error());
            }
        }
        // The OpenWithProgids value is removed only when it still holds the empty text that
        // register_all wrote.
        if (auto deleted = delete_value_if_equals(system, classes_key(joined(".", extension)) + "\\OpenWithProgids",
                                                  progid, wide_text(""));
            !deleted) {
            return std::unexpected(deleted.error());
        }
    }
    // The RegisteredApplications value is removed only when it still names this capabilities key.
    if (auto deleted = delete_value_if_equals(system, REGISTERED_APPLICATIONS_KEY, "kalvix", wide_text(CAPABILITIES_KEY));
        !deleted) {
        return std::unexpected(deleted.error());
    }
    // The trees are deleted last, after the entries that point to them have been removed.
    if (auto deleted = delete_tree(system, CAPABILITIES_KEY); !deleted) return std::unexpected(deleted.error());
    if (auto deleted = delete_tree(system, APPLICATION_KEY); !deleted) return std::unexpected(deleted.error());
    system.notify_association_changed();
    return true;
}

}  // namespace kalvix::installer
