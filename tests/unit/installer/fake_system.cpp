/*
 * Provides an in-memory registry, folder table, file list and message-box log for installer tests.
 * Registry keys form a tree of FakeKey nodes whose subkeys and values are looked up by an
 * upper-cased name, while the first spelling is kept for display. Open keys are numbered handles
 * that map to paths. Classes-root handles are read under Software\Classes from current_user first,
 * then local_machine, but written only to current_user. Each registry call first goes through
 * check, so a test can install fault to make that call return an error code. Strings pass between
 * the tests' UTF-8 text and UTF-16 units through units and utf8.
 */
#include "unit/installer/fake_system.hpp"

#include <algorithm>
#include <cstring>

#include "installer/registry_access.hpp"

namespace kalvix::installer::testing {

namespace {

// memcpy that also takes the null pointers of empty lists.
void copy_bytes(void* to, const void* from, std::size_t size) {
    if (size != 0) std::memcpy(to, from, size);
}

// Simple upper-case mapping of basic Latin and Latin-1, enough for the names the tests use.
std::u16string upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        // Shifts a–z and the Latin-1 letters 0xE0–0xFE down by 0x20, except 0xF7, which is not a
        // letter. 0xFF is left unchanged.
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 0x20);
    }
    return out;
}

// Splits on backslashes and drops empty parts, so leading, trailing or doubled backslashes are
// ignored: "A\\\\B\\" gives ["A", "B"]. An empty path gives no parts, so lookups return the root
// itself.
std::vector<std::u16string> parts_of(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        // Once the last part ends at path.size(), start moves past the end and the loop stops.
        start = end + 1;
    }
    return parts;
}

// Case-insensitive walk from root. It returns nullptr as soon as any part is missing.
FakeKey* find_key(FakeKey& root, std::u16string_view path) {
    FakeKey* key = &root;
    for (const std::u16string& part : parts_of(path)) {
        const auto found = key->subkeys.find(upper(part));
        if (found == key->subkeys.end()) return nullptr;
        key = &found->second;
    }
    return key;
}

const FakeKey* find_key(const FakeKey& root, std::u16string_view path) {
    // The mutable overload never changes the tree, so casting away const here only reuses it.
    return find_key(const_cast<FakeKey&>(root), path);
}

FakeKey& make_key(FakeKey& root, std::u16string_view path) {
    FakeKey* key = &root;
    for (const std::u16string& part : parts_of(path)) {
        // operator[] creates missing keys. The name is set only on creation, so a later path with
        // other casing reaches the same key and keeps its first spelling.
        FakeKey& child = key->subkeys[upper(part)];
        if (child.name.empty()) child.name = part;
        key = &child;
    }
    return *key;
}

// A null pointer counts as an empty string.
std::u16string terminated(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Emits one "path|name=data" line per value and recurses into subkeys with backslash-joined paths.
// Values of the root get an empty path, as in "|name=data".
void dump_key(const FakeKey& key, const std::string& path, std::vector<std::string>& out) {
    for (const auto& [_, value] : key.values) {
        std::string data;
        if (value.type == REG_SZ_TYPE) {
            // Uses whole UTF-16 units only, so an odd last byte is dropped. Trailing NULs are then
            // stripped.
            std::u16string text(value.bytes.size() / 2, u'\0');
            copy_bytes(text.data(), value.bytes.data(), text.size() * 2);
            while (!text.empty() && text.back() == u'\0') text.pop_back();
            data = utf8(text);
        } else {
            data = "<type " + std::to_string(value.type) + ">";
        }
        out.push_back(path + "|" + utf8(value.name) + "=" + data);
    }
    for (const auto& [_, child] : key.subkeys) {
        dump_key(child, path.empty() ? utf8(child.name) : path + "\\" + utf8(child.name), out);
    }
}

}  // namespace

std::u16string units(const std::string& text) {
    // Piece by piece, so that tests can store texts with a NUL inside.
    std::u16string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = text.find('\0', start);
        // When no NUL remains, nul is npos, and the length npos - start takes the rest of the
        // text. So "a\0b" becomes u"a", a NUL unit, then u"b".
        WideString piece = to_wide(std::string_view(text).substr(start, nul - start)).value();
        piece.pop_back();
        out += piece;
        if (nul == std::string::npos) return out;
        out.push_back(u'\0');
        start = nul + 1;
    }
}

std::string utf8(std::u16string_view text) { return from_units(text); }

// Copies the units as raw bytes without adding a terminator.
std::vector<std::uint8_t> bytes_of(std::u16string_view text) {
    std::vector<std::uint8_t> bytes(text.size() * 2);
    copy_bytes(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Registers two folders so final_folder_path can resolve them from the start.
FakeSystem::FakeSystem() {
    add_folder(u"C:\\Kalvix Tools");
    add_folder(u"C:\\work");
}

void FakeSystem::put(FakeKey& root, const std::string& key, const std::string& name, const std::string& data) {
    std::u16string text = units(data);
    // Stored string data ends in one NUL unit, so "ab" is stored as 6 bytes.
    text.push_back(u'\0');
    std::vector<std::uint8_t> bytes(text.size() * 2);
    copy_bytes(bytes.data(), text.data(), bytes.size());
    put_raw(root, key, name, REG_SZ_TYPE, std::move(bytes));
}

void FakeSystem::put_raw(FakeKey& root, const std::string& key, const std::string& name, std::uint32_t type,
                         std::vector<std::uint8_t> bytes) {
    FakeKey& target = make_key(root, units(key));
    // Replaces any value of the same name regardless of case, and keeps the spelling given here.
    target.values[upper(units(name))] = FakeValue{units(name), type, std::move(bytes)};
}

void FakeSystem::add_key(FakeKey& root, const std::string& key) { make_key(root, units(key)); }

bool FakeSystem::has_key(const FakeKey& root, const std::string& key) const {
    return find_key(root, units(key)) != nullptr;
}

const FakeValue* FakeSystem::find_value(const FakeKey& root, const std::string& key, const std::string& name) const {
    const FakeKey* found = find_key(root, units(key));
    if (!found) return nullptr;
    const auto value = found->values.find(upper(units(name)));
    return value == found->values.end() ? nullptr : &value->second;
}

std::optional<std::string> FakeSystem::get(const FakeKey& root, const std::string& key,
                                           const std::string& name) const {
    const FakeValue* value = find_value(root, key, name);
    // Non-string values read as absent, like missing ones.
    if (!value || value->type != REG_SZ_TYPE) return std::nullopt;
    std::u16string text(value->bytes.size() / 2, u'\0');
    copy_bytes(text.data(), value->bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return utf8(text);
}

std::vector<std::string> FakeSystem::dump(const FakeKey& root) const {
    std::vector<std::string> out;
    dump_key(root, "", out);
    // Sorting makes the listing independent of map order and recursion order.
    std::sort(out.begin(), out.end());
    return out;
}

void FakeSystem::add_folder(const std::u16string& folder, const std::u16string& final_path) {
    // An empty final_path means the folder resolves to itself.
    folders[upper(folder)] = final_path.empty() ? folder : final_path;
}

void FakeSystem::add_file(const std::u16string& path) { files.push_back(upper(path)); }

void FakeSystem::add_kalvix_files() {
    add_file(u"C:\\Kalvix Tools\\kalvix.exe");
    add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
}

std::uint32_t FakeSystem::check(Call call, const std::u16string& key, const char16_t* name) {
    // With no fault installed every call succeeds. Otherwise the fault sees the call, the key path
    // with its root prefix, and the value name as UTF-8.
    if (!fault) return 0;
    return fault(call, utf8(key), name ? utf8(terminated(name)) : std::string());
}

// Always creates, or reopens, the path under current_user. Handle numbers only grow, so a closed
// handle's number is not reused.
std::uint32_t FakeSystem::create_key(const char16_t* key, Key* out) {
    const std::u16string path = terminated(key);
    if (const std::uint32_t code = check(Call::create_key, u"HKCU\\" + path, nullptr)) return code;
    make_key(current_user, path);
    handles_[next_handle_] = Handle{false, path};
    *out = next_handle_++;
    return 0;
}

// Access is ignored. A classes-root path is mapped under Software\Classes and counts as present if
// it exists in either root. A missing key yields no handle.
std::uint32_t FakeSystem::open_key(Root root, const char16_t* key, Access, Key* out) {
    const std::u16string path = terminated(key);
    const bool classes = root == Root::classes_root;
    if (const std::uint32_t code = check(Call::open_key, (classes ? u"HKCR\\" : u"HKCU\\") + path, nullptr)) {
        return code;
    }
    Handle handle{classes, classes ? u"Software\\Classes\\" + path : path};
    const bool exists = find_key(current_user, handle.path) || (classes && find_key(local_machine, handle.path));
    if (!exists) return ERROR_FILE_NOT_FOUND_CODE;
    handles_[next_handle_] = std::move(handle);
    *out = next_handle_++;
    return 0;
}

// The handle must still be open. Writes go only to current_user, even for classes handles, and
// exactly size bytes are copied from data as given.
std::uint32_t FakeSystem::set_string(Key key, const char16_t* name, const char16_t* data, std::uint32_t size) {
    const Handle& handle = handles_.at(key);
    if (const std::uint32_t code = check(Call::set_string, u"HKCU\\" + handle.path, name)) return code;
    FakeKey* target = find_key(current_user, handle.path);
    if (!target) return 1018;  // ERROR_KEY_DELETED
    std::vector<std::uint8_t> bytes(size);
    copy_bytes(bytes.data(), data, size);
    target->values[upper(terminated(name))] = FakeValue{terminated(name), REG_SZ_TYPE, std::move(bytes)};
    return 0;
}

std::uint32_t FakeSystem::query_value(Key key, const char16_t* name, std::uint32_t* type, char16_t* data,
                                      std::uint32_t* size) {
    const Handle& handle = handles_.at(key);
    if (const std::uint32_t code =
            check(Call::query_value, (handle.classes ? u"HKCR\\" : u"HKCU\\") + handle.path, name)) {
        return code;
    }
    const FakeValue* value = nullptr;
    // current_user is searched first, so its value hides one of the same name in local_machine.
    // For other handles the second entry is null and is skipped.
    for (FakeKey* root : {&current_user, handle.classes ? &local_machine : nullptr}) {
        if (!root || value) continue;
        if (const FakeKey* found = find_key(*root, handle.path)) {
            const auto it = found->values.find(upper(terminated(name)));
            if (it != found->values.end()) value = &it->second;
        }
    }
    if (!value) return ERROR_FILE_NOT_FOUND_CODE;
    const auto needed = static_cast<std::uint32_t>(value->bytes.size());
    *type = value->type;
    // Follows the size protocol: with a null data pointer only size and type are reported. With a
    // buffer too small, size is set to the need and ERROR_MORE_DATA_CODE is returned, for example
    // 8 bytes offered for a 10-byte value leaves *size = 10. The type is written in every found
    // case.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA_CODE;
    }
    if (data) copy_bytes(data, value->bytes.data(), needed);
    *size = needed;
    return 0;
}

std::uint32_t FakeSystem::delete_value(Key key, const char16_t* name) {
    const Handle& handle = handles_.at(key);
    if (const std::uint32_t code = check(Call::delete_value, u"HKCU\\" + handle.path, name)) return code;
    FakeKey* target = find_key(current_user, handle.path);
    // Only current_user is searched. A missing key and a missing value give the same code.
    if (!target || target->values.erase(upper(terminated(name))) == 0) return ERROR_FILE_NOT_FOUND_CODE;
    return 0;
}

std::uint32_t FakeSystem::delete_tree(const char16_t* key) {
    const std::u16string path = terminated(key);
    if (const std::uint32_t code = check(Call::delete_tree, u"HKCU\\" + path, nullptr)) return code;
    const std::vector<std::u16string> parts = parts_of(path);
    if (parts.empty()) return 87;  // ERROR_INVALID_PARAMETER
    FakeKey* parent = &current_user;
    // Walks to the parent of the last part. Erasing that map entry removes the whole subtree below
    // it.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto found = parent->subkeys.find(upper(parts[i]));
        if (found == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND_CODE;
        parent = &found->second;
    }
    return parent->subkeys.erase(upper(parts.back())) ? 0 : ERROR_FILE_NOT_FOUND_CODE;
}

void FakeSystem::close_key(Key key) { handles_.erase(key); }

bool FakeSystem::equal_ignoring_case(const char16_t* first, const char16_t* second) {
    return upper(terminated(first)) == upper(terminated(second));
}

PathAnswer FakeSystem::full_path(const char16_t* path) {
    std::u16string text = terminated(path);
    std::replace(text.begin(), text.end(), u'/', u'\\');
    // Absolute means a drive letter followed by ":\" or a leading "\\". Anything else is joined to
    // current_directory, so "sub/x" under a current_directory of C:\work becomes C:\work\sub\x.
    const bool absolute = (text.size() >= 3 && text[1] == u':' && text[2] == u'\\') || text.starts_with(u"\\\\");
    if (!absolute) text = current_directory + u"\\" + text;
    return {0, text};
}

PathAnswer FakeSystem::final_folder_path(const char16_t* folder) {
    std::u16string key = upper(terminated(folder));
    // Strips a "\\?\" prefix and a trailing backslash, except on a root such as "C:\", so lookups
    // match the keys stored by add_folder.
    if (key.starts_with(u"\\\\?\\")) key.erase(0, 4);
    if (key.size() > 3 && key.back() == u'\\') key.pop_back();
    const auto found = folders.find(key);
    if (found == folders.end()) return {ERROR_PATH_NOT_FOUND_CODE, {}};
    const std::u16string& final_path = found->second;
    // A UNC result "\\server\share" is returned as "\\?\UNC\server\share". Other results only get
    // the "\\?\" prefix.
    if (final_path.starts_with(u"\\\\")) return {0, u"\\\\?\\UNC\\" + final_path.substr(2)};
    return {0, u"\\\\?\\" + final_path};
}

bool FakeSystem::is_existing_file(const char16_t* path) {
    // Matches whole paths without regard to case.
    return std::find(files.begin(), files.end(), upper(terminated(path))) != files.end();
}

void FakeSystem::message_box(const char16_t* caption, const char16_t* text, std::uint32_t flags) {
    boxes.push_back(Box{utf8(terminated(caption)), utf8(terminated(text)), flags});
}

std::string FakeSystem::os_error_text(std::uint32_t code) {
    const std::map<std::uint32_t, std::string> messages = {
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
    };
    const auto found = messages.find(code);
    // Codes 2, 3 and 5 have fixed texts and others read "Error N.". Every text ends with the code,
    // so 7 gives "Error 7. (os error 7)".
    const std::string text = found != messages.end() ? found->second : "Error " + std::to_string(code) + ".";
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace kalvix::installer::testing
