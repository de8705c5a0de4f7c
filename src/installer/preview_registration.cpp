/*
 * Registers the preview handler's COM class under the current user's classes, attaches it to .glb
 * keys through their shellex subkey, and later takes both away again. register_preview_handler
 * writes the class first, then gathers the candidate keys (the two defaults plus the ProgIds .glb
 * now resolves to) and attaches to none of them if any of them carries another program's handler.
 * Each key it attaches to is appended to the newline-separated AssociationPaths value under the
 * class key before the key itself is written. unregister_preview_handler can then find those
 * attachments and delete only the values that still name this class.
 */
#include "installer/preview_registration.hpp"

#include <algorithm>

namespace kalvix::installer {

namespace {

// Matches PREVIEW_HANDLER_IID; every attached key is CLASSES_PREFIX, then an extension or ProgId,
// then this suffix.
constexpr std::string_view SHELLEX_SUFFIX = "\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";

// Outside input: a NUL would cut the name short in every registry call and aim it at another key.
bool is_usable_progid(std::string_view text) {
    // Separators are refused too, so a ProgId can only name a key directly under Classes; the
    // explicit length 5 keeps the NUL inside the set instead of ending the literal there.
    return !text.empty() && text.find_first_of(std::string_view("\n\r/\\\0", 5)) == std::string_view::npos;
}

}  // namespace

std::string association_path(std::string_view name) {
    // Example: ".glb" gives "Software\Classes\.glb\shellex\" followed by the IID in braces.
    return std::string(CLASSES_PREFIX) + std::string(name) + std::string(SHELLEX_SUFFIX);
}

std::vector<std::string> default_association_paths() {
    return {association_path(".glb"), association_path("kalvix.glb")};
}

// Lines read back from AssociationPaths are kept only in this shape, so a damaged value cannot aim
// the later deletions outside the Classes shellex keys.
bool is_association_path(std::string_view line) {
    return line.size() > 16 && line.starts_with(CLASSES_PREFIX) && line.ends_with(SHELLEX_SUFFIX) &&
           line.find('\0') == std::string_view::npos;
}

// Any error other than a missing key or value aborts the lookup.
InstallResult<GlbProgIds> current_glb_progids(System& system) {
    const auto chosen = read_value(system, Root::current_user, USER_CHOICE_KEY, "ProgId");
    if (!chosen) return std::unexpected(chosen.error());
    const auto by_default = read_value(system, Root::classes_root, ".glb", "");
    if (!by_default) return std::unexpected(by_default.error());
    GlbProgIds progids;
    // The user's choice comes before the class default, so usable keeps that order; the same
    // ProgId can appear twice.
    for (const StoredValue* value : {&*chosen, &*by_default}) {
        if (value->form == StoredValue::Form::other) progids.foreign_form = true;
        if (value->form != StoredValue::Form::text) continue;
        // The text read ends in one NUL, which is dropped before the conversion.
        std::string text = from_units(without_nul(value->text));
        if (is_usable_progid(text)) progids.usable.push_back(std::move(text));
    }
    return progids;
}

InstallResult<bool> has_foreign_preview_handler(System& system, std::string_view key) {
    const auto value = read_value(system, Root::classes_root, key, "");
    if (!value) return std::unexpected(value.error());
    if (value->form == StoredValue::Form::absent) return false;
    // This installer writes only REG_SZ here; a value of any other form is another program's, and
    // taking it for absent would overwrite it and later delete it.
    if (value->form == StoredValue::Form::other) return true;
    // An empty default, or this class's own CLSID compared without case, is not foreign; any other
    // text is.
    return !equal_ignoring_case(system, value->text, wide_text("")) &&
           !equal_ignoring_case(system, value->text, wide_text(PREVIEW_HANDLER_CLSID));
}

InstallResult<std::vector<std::string>> read_association_paths(System& system) {
    const auto value = read_string_value(system, Root::current_user, CLSID_KEY, ASSOCIATION_PATHS_VALUE);
    if (!value) return std::unexpected(value.error());
    // No value, or one that is not a plain string, means the two default keys, so removal still
    // cleans .glb and kalvix.glb.
    if (!*value) return default_association_paths();
    const std::string text = from_units(without_nul(**value));
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Example: "A\r\nB" gives the line "A" (the newline is at 2, and the carriage return before it
    // is cut off), then "B" up to the end; empty lines are then rejected by is_association_path.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        } else if (end > start && text[end - 1] == '\r') {
            --end;
        }
        const std::string_view line(text.data() + start, end - start);
        if (is_association_path(line)) paths.emplace_back(line);
        start = next;
    }
    return paths;
}

InstallResult<bool> register_preview_handler(System& system, std::u16string_view viewer_path) {
    const Units library = with_file_name(viewer_path, PREVIEW_DLL_FILE_NAME);
    if (!system.is_existing_file(library.c_str())) return false;
    auto dll_path = registry_path(system, library);
    if (!dll_path) return std::unexpected(dll_path.error());
    // set_string_value writes data.size()*2 bytes, so the NUL pushed here is stored as the
    // string's terminator.
    dll_path->push_back(u'\0');

    const std::string inproc_key = std::string(CLSID_KEY) + "\\InprocServer32";
    struct Entry {
        std::string_view key, name;
        WideString data;
    };
    // The class is complete before any shellex key points at it; a failure midway returns and
    // leaves the earlier entries in place.
    const Entry entries[] = {
        {CLSID_KEY, "", wide_text(PREVIEW_HANDLER_NAME)},
        {CLSID_KEY, "AppID", wide_text(PREVIEW_HOST_APPID)},
        {inproc_key, "", *dll_path},
        {inproc_key, "ThreadingModel", wide_text("Apartment")},
        {PREVIEW_HANDLERS_KEY, PREVIEW_HANDLER_CLSID, wide_text(PREVIEW_HANDLER_NAME)},
    };
    for (const Entry& entry : entries) {
        if (auto written = set_string_value(system, entry.key, entry.name, entry.data); !written) {
            return std::unexpected(written.error());
        }
    }

    std::vector<std::string> keys = default_association_paths();
    const auto progids = current_glb_progids(system);
    if (!progids) return std::unexpected(progids.error());
    // A ProgId stored in another form may name a class with its own handler: attach nowhere.
    if (progids->foreign_form) return true;
    for (const std::string& progid : progids->usable) keys.push_back(association_path(progid));

    // Another program's handler on any of these keys: register the class but attach it nowhere.
    for (const std::string& key : keys) {
        // The prefix is cut off because has_foreign_preview_handler reads through
        // HKEY_CLASSES_ROOT, which also shows the machine-wide classes.
        const auto foreign = has_foreign_preview_handler(system, std::string_view(key).substr(CLASSES_PREFIX.size()));
        if (!foreign) return std::unexpected(foreign.error());
        // This still reports the handler as registered: the class exists, but no key refers to it.
        if (*foreign) return true;
    }

    auto paths = read_association_paths(system);
    if (!paths) return std::unexpected(paths.error());
    const WideString clsid = wide_text(PREVIEW_HANDLER_CLSID);
    for (const std::string& key : keys) {
        const auto foreign = has_foreign_preview_handler(system, std::string_view(key).substr(CLASSES_PREFIX.size()));
        if (!foreign) return std::unexpected(foreign.error());
        if (*foreign) continue;
        // The list is rewritten before each key is attached, so an interrupted run never leaves an
        // attached key unrecorded; a repeated key is recorded only once.
        if (std::find(paths->begin(), paths->end(), key) == paths->end()) paths->push_back(key);
        std::string joined;
        for (std::size_t i = 0; i < paths->size(); ++i) {
            if (i != 0) joined += '\n';
            joined += (*paths)[i];
        }
        const auto joined_wide = to_wide(joined);
        if (!joined_wide) return std::unexpected(joined_wide.error());
        if (auto written = set_string_value(system, CLSID_KEY, ASSOCIATION_PATHS_VALUE, *joined_wide); !written) {
            return std::unexpected(written.error());
        }
        // Reached only when the value is absent, empty or already this CLSID.
        if (auto written = set_string_value(system, key, "", clsid); !written) {
            return std::unexpected(written.error());
        }
    }
    return true;
}

InstallResult<bool> unregister_preview_handler(System& system, std::u16string_view viewer_path) {
    // No file check here: the comparison below needs only the path the library would have.
    auto dll_path = registry_path(system, with_file_name(viewer_path, PREVIEW_DLL_FILE_NAME));
    if (!dll_path) return std::unexpected(dll_path.error());
    dll_path->push_back(u'\0');
    const auto registered =
        read_string_value(system, Root::current_user, std::string(CLSID_KEY) + "\\InprocServer32", "");
    if (!registered) return std::unexpected(registered.error());
    // Both sides end in a NUL and are compared without case, so a class registered from another
    // folder's library is left alone.
    if (!*registered || !equal_ignoring_case(system, **registered, *dll_path)) return false;

    const auto paths = read_association_paths(system);
    if (!paths) return std::unexpected(paths.error());
    const WideString clsid = wide_text(PREVIEW_HANDLER_CLSID);
    for (const std::string& path : *paths) {
        // A recorded value is deleted only while it still names this CLSID, so a handler another
        // program set later survives.
        if (auto removed = delete_value_if_equals(system, path, "", clsid); !removed) {
            return std::unexpected(removed.error());
        }
    }
    if (auto removed = delete_value_if_equals(system, PREVIEW_HANDLERS_KEY, PREVIEW_HANDLER_CLSID,
                                              wide_text(PREVIEW_HANDLER_NAME));
        !removed) {
        return std::unexpected(removed.error());
    }
    // The class key goes last and takes AssociationPaths with it; if an earlier step fails, the
    // list is still there for another attempt.
    if (auto removed = delete_tree(system, CLSID_KEY); !removed) return std::unexpected(removed.error());
    return true;
}

}  // namespace kalvix::installer
