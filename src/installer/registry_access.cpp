/*
 * Wraps the registry and path calls of System for the installer. UTF-8 key and value names become
 * NUL-terminated UTF-16 before each call, every opened key is closed through KeyHandle, and a
 * missing key or value counts as nothing there instead of as an error. Values are read as
 * StoredValue, holding text only for REG_SZ, with trailing NULs reduced to exactly one. Paths are
 * split the way Windows reads them, prefix and root first, so a sibling file name can replace the
 * last component. registry_path resolves the folder's final path and strips the verbatim prefix
 * before the path is stored.
 */
#include "installer/registry_access.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/text.hpp"

namespace kalvix::installer {

namespace {

// These two codes mean the key or value is not there; reads and deletions treat that as success.
bool is_tolerated_missing(std::uint32_t code) {
    return code == ERROR_FILE_NOT_FOUND_CODE || code == ERROR_PATH_NOT_FOUND_CODE;
}

// Closes a key handle on every path out of a scope.
class KeyHandle {
public:
    explicit KeyHandle(System& system) : system_(system) {}
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle() {
        if (open_) system_.close_key(key_);
    }
    // Marks the handle open before the call fills it, so the caller must call not_opened when the
    // open fails; otherwise the destructor would close a key that was never returned.
    System::Key* out() {
        open_ = true;
        return &key_;
    }
    void not_opened() { open_ = false; }
    System::Key get() const { return key_; }

private:
    System& system_;
    System::Key key_ = 0;
    bool open_ = false;
};

// Clears the open flag on failure so KeyHandle never closes a handle the system did not give out.
std::uint32_t open(System& system, Root root, const WideString& key, Access access, KeyHandle& handle) {
    const std::uint32_t code = system.open_key(root, key.c_str(), access, handle.out());
    if (code != 0) handle.not_opened();
    return code;
}

// Inside a "\\?\" path only the backslash separates; elsewhere the forward slash does too.
bool is_separator(char16_t unit, bool verbatim) { return unit == u'\\' || (!verbatim && unit == u'/'); }

// A Windows path taken apart the way the system reads it: the prefix and root, then the components.
struct PathParts {
    std::size_t root_end = 0;  // where the prefix and its root separator end
    struct Component {
        std::size_t begin, end;
    };
    // Offsets into the string that was split, so a PathParts is meaningful only together with that
    // same string.
    std::vector<Component> components;
    bool verbatim = false;
};

std::size_t find_separator(std::u16string_view path, std::size_t from, bool verbatim) {
    while (from < path.size() && !is_separator(path[from], verbatim)) ++from;
    return from;
}

// Example: "C:\a\.\b" gives root_end 3 and the components "a" and "b"; the "." is dropped and ".."
// would be kept.
PathParts split_path(std::u16string_view path) {
    PathParts parts;
    std::size_t pos = 0;
    auto skip_one_separator = [&](bool verbatim) {
        if (pos < path.size() && is_separator(path[pos], verbatim)) ++pos;
    };
    if (path.starts_with(u"\\\\?\\")) {
        parts.verbatim = true;
        pos = 4;
        if (path.substr(pos).starts_with(u"UNC\\")) {
            // "\\?\UNC\server\share\": the root reaches past server and share.
            pos = find_separator(path, pos + 4, true);  // server
            if (pos < path.size()) pos = find_separator(path, pos + 1, true);  // share
        } else {
            pos = find_separator(path, pos, true);  // "C:" or another volume name
        }
        skip_one_separator(true);
    } else if (path.starts_with(u"\\\\.\\") || path.starts_with(u"//./")) {
        // A "\\.\" device path: the device name belongs to the root.
        pos = find_separator(path, 4, false);
        skip_one_separator(false);
    } else if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
        pos = find_separator(path, 2, false);  // server
        if (pos < path.size()) pos = find_separator(path, pos + 1, false);  // share
        skip_one_separator(false);
    } else {
        // A drive-relative path such as "C:x" gets root_end 2, with no separator to skip.
        if (path.size() >= 2 && path[1] == u':') pos = 2;
        skip_one_separator(false);
    }
    parts.root_end = pos;
    while (pos < path.size()) {
        const std::size_t end = find_separator(path, pos, parts.verbatim);
        const std::u16string_view part = path.substr(pos, end - pos);
        // Empty parts from doubled separators are dropped, and "." too except in verbatim paths,
        // where the system takes names literally.
        if (!part.empty() && (parts.verbatim || part != u".")) parts.components.push_back({pos, end});
        // end can be path.size(), so pos may pass the end, which stops the loop.
        pos = end + 1;
    }
    return parts;
}

// Example: "C:\a\b" has the parent "C:\a", and "C:\a" has "C:\", the root with its separator; a
// bare root has no parent.
std::optional<std::u16string_view> parent_of(std::u16string_view path, const PathParts& parts) {
    if (parts.components.empty()) return std::nullopt;
    if (parts.components.size() == 1) return path.substr(0, parts.root_end);
    return path.substr(0, parts.components[parts.components.size() - 2].end);
}

std::optional<std::u16string_view> file_name_of(std::u16string_view path, const PathParts& parts) {
    if (parts.components.empty()) return std::nullopt;
    const auto [begin, end] = parts.components.back();
    const std::u16string_view name = path.substr(begin, end - begin);
    // ".." names no file, so it is refused as a file name.
    if (name == u"..") return std::nullopt;
    return name;
}

Units join(std::u16string_view folder, std::u16string_view name) {
    Units joined(folder);
    // A drive root already ends with its separator.
    if (!joined.empty() && joined.back() != u'\\' && joined.back() != u'/') joined.push_back(u'\\');
    joined.append(name);
    return joined;
}

// Absolute the way GetFullPathNameW makes it; a "\\?\" path is already as absolute as it gets.
InstallResult<Units> absolute_path(System& system, std::u16string_view path) {
    if (path.empty()) return message_error("cannot make an empty path absolute");
    // Returned unchanged, without asking the system.
    if (path.starts_with(u"\\\\?\\")) return Units(path);
    const Units given(path);
    PathAnswer answer = system.full_path(given.c_str());
    if (answer.code != 0) return system_error(answer.code);
    return std::move(answer.path);
}

}  // namespace

// A nonzero code takes the system's text and ignores message.
std::string error_text(System& system, const InstallError& error) {
    return error.code != 0 ? system.os_error_text(error.code) : error.message;
}

InstallResult<WideString> to_wide(std::string_view text) {
    // A NUL inside would end the text early in the system call; the NUL appended below makes the
    // REG_SZ byte counts include the terminator.
    if (text.find('\0') != std::string_view::npos) return message_error("Text contains a NUL character");
    WideString units = utf8_to_utf16_units(text);
    units.push_back(u'\0');
    return units;
}

std::string from_units(std::u16string_view units) { return utf16_to_utf8(units); }

// Drops at most one trailing NUL.
std::u16string_view without_nul(const WideString& text) {
    std::u16string_view view(text);
    if (!view.empty() && view.back() == u'\0') view.remove_suffix(1);
    return view;
}

bool equal_ignoring_case(System& system, const WideString& first, const WideString& second) {
    return system.equal_ignoring_case(first.c_str(), second.c_str());
}

InstallResult<void> set_string_value(System& system, std::string_view key, std::string_view name,
                                     const WideString& data) {
    const auto wide_key = to_wide(key);
    if (!wide_key) return std::unexpected(wide_key.error());
    const auto wide_name = to_wide(name);
    if (!wide_name) return std::unexpected(wide_name.error());
    KeyHandle handle(system);
    // out() has already marked the handle open, so a failed create must clear it.
    if (const std::uint32_t code = system.create_key(wide_key->c_str(), handle.out()); code != 0) {
        handle.not_opened();
        return system_error(code);
    }
    // The byte count is data.size()*2 in a u32; comparing against max/2 first keeps the
    // multiplication from overflowing.
    if (data.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
        return message_error("Registry value is too large");
    }
    const auto size = static_cast<std::uint32_t>(data.size() * 2);
    if (const std::uint32_t code = system.set_string(handle.get(), wide_name->c_str(), data.data(), size);
        code != 0) {
        return system_error(code);
    }
    return {};
}

InstallResult<StoredValue> read_value(System& system, Root root, std::string_view key, std::string_view name) {
    const auto wide_key = to_wide(key);
    if (!wide_key) return std::unexpected(wide_key.error());
    const auto wide_name = to_wide(name);
    if (!wide_name) return std::unexpected(wide_name.error());
    KeyHandle handle(system);
    if (const std::uint32_t code = open(system, root, *wide_key, Access::query_value, handle); code != 0) {
        // A missing key reads as a default StoredValue, not as an error.
        if (is_tolerated_missing(code)) return StoredValue{};
        return system_error(code);
    }
    const StoredValue other{StoredValue::Form::other, {}};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // This first query passes no buffer and asks only for the type and the byte size.
    std::uint32_t code = system.query_value(handle.get(), wide_name->c_str(), &type, nullptr, &size);
    if (code != 0) {
        if (is_tolerated_missing(code)) return StoredValue{};
        return system_error(code);
    }
    // An odd byte count cannot hold whole UTF-16 units, so such a value counts as another
    // program's, the same as a non-REG_SZ type.
    if (type != REG_SZ_TYPE || size % 2 != 0) return other;
    // The extra unit leaves room for a NUL when the stored data has none.
    WideString buffer(size / 2 + 1, u'\0');
    code = system.query_value(handle.get(), wide_name->c_str(), &type, buffer.data(), &size);
    if (code != 0) return system_error(code);  // ERROR_MORE_DATA included: the value changed meanwhile
    if (type != REG_SZ_TYPE || size % 2 != 0) return other;
    // The stored size may or may not count a terminating NUL, or count several.
    buffer.resize(std::min<std::size_t>(size / 2, buffer.size()));
    while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
    // Example: a stored "ab\0\0" (8 bytes) is cut to 4 units, loses both NULs, and becomes "ab\0";
    // a stored "ab" (4 bytes) also ends as "ab\0".
    buffer.push_back(u'\0');
    return StoredValue{StoredValue::Form::text, std::move(buffer)};
}

InstallResult<std::optional<WideString>> read_string_value(System& system, Root root, std::string_view key,
                                                           std::string_view name) {
    auto value = read_value(system, root, key, name);
    if (!value) return std::unexpected(value.error());
    // Expandable and multi-string values are not the plain texts this installer writes.
    if (value->form != StoredValue::Form::text) return std::nullopt;
    return std::move(value->text);
}

InstallResult<void> delete_tree(System& system, std::string_view key) {
    const auto wide_key = to_wide(key);
    if (!wide_key) return std::unexpected(wide_key.error());
    const std::uint32_t code = system.delete_tree(wide_key->c_str());
    // A key that is already gone counts as deleted.
    if (code != 0 && !is_tolerated_missing(code)) return system_error(code);
    return {};
}

InstallResult<void> delete_value_if_equals(System& system, std::string_view key, std::string_view name,
                                           const WideString& expected) {
    const auto current = read_string_value(system, Root::current_user, key, name);
    if (!current) return std::unexpected(current.error());
    // Absent, not a plain string, or other text: nothing is deleted, and that is not an error.
    if (!current->has_value() || !equal_ignoring_case(system, **current, expected)) return {};
    const auto wide_key = to_wide(key);
    const auto wide_name = to_wide(name);  // both converted once already by the read
    KeyHandle handle(system);
    // The read has already closed its own handle, so the key is opened again for writing; a key
    // that vanished in between is fine.
    if (const std::uint32_t code = open(system, Root::current_user, *wide_key, Access::set_value, handle);
        code != 0) {
        if (is_tolerated_missing(code)) return {};
        return system_error(code);
    }
    const std::uint32_t code = system.delete_value(handle.get(), wide_name->c_str());
    if (code != 0 && !is_tolerated_missing(code)) return system_error(code);
    return {};
}

// Example: "C:\tools\kalvix_install.exe" with "kalvix.exe" gives "C:\tools\kalvix.exe"; "C:\" has
// no component, so the name is appended to give "C:\kalvix.exe".
Units with_file_name(std::u16string_view path, std::u16string_view file_name) {
    const PathParts parts = split_path(path);
    const auto parent = parent_of(path, parts);
    return join(parent ? *parent : path, file_name);
}

// Only the folder goes through final_folder_path; the file name is joined back unchanged.
InstallResult<Units> registry_path(System& system, std::u16string_view path) {
    const auto absolute = absolute_path(system, path);
    if (!absolute) return std::unexpected(absolute.error());
    const PathParts parts = split_path(*absolute);
    const auto parent = parent_of(*absolute, parts);
    if (!parent) return message_error("Expected a file path");
    const Units folder(*parent);
    PathAnswer final_folder = system.final_folder_path(folder.c_str());
    if (final_folder.code != 0) return system_error(final_folder.code);
    const auto name = file_name_of(*absolute, parts);
    if (!name) return message_error("Expected a file name");
    Units stored = join(final_folder.path, *name);
    // Example: "\\?\UNC\srv\share\x.dll" becomes "\\srv\share\x.dll" and "\\?\C:\x.dll" becomes
    // "C:\x.dll".
    if (stored.starts_with(u"\\\\?\\UNC\\")) {
        stored.replace(0, 8, u"\\\\");
    } else if (stored.starts_with(u"\\\\?\\")) {
        stored.erase(0, 4);
    }
    return stored;
}

InstallResult<WideString> open_command(System& system, std::u16string_view viewer_path) {
    const auto absolute = absolute_path(system, viewer_path);
    if (!absolute) return std::unexpected(absolute.error());
    const auto name = file_name_of(*absolute, split_path(*absolute));
    WideString wide_name = name ? Units(*name) : Units();
    wide_name.push_back(u'\0');
    WideString expected(VIEWER_FILE_NAME);
    expected.push_back(u'\0');
    // Both names carry a NUL for the system comparison, which ignores case, so "KALVIX.EXE" is
    // accepted.
    if (!name || !equal_ignoring_case(system, wide_name, expected)) return message_error("Expected kalvix.exe");
    const auto stored = registry_path(system, *absolute);
    if (!stored) return std::unexpected(stored.error());
    // Both the program path and %1 are quoted, so paths with spaces stay one argument each.
    WideString command = u"\"" + *stored + u"\" \"%1\"";
    command.push_back(u'\0');
    return command;
}

}  // namespace kalvix::installer
