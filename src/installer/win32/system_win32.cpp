/*
 * Win32System carries out each System call with the Win32 API, translating between char16_t and
 * wchar_t text and returning Win32 status codes unchanged. A registry Key is the address of a
 * heap-allocated OpenKey that create_key or open_key hands out and close_key frees. Under
 * classes_root that OpenKey holds both the per-user and the machine-wide class keys: reads check
 * the per-user key first, while writes and deletes use only the per-user handle. Path calls go
 * through one retry loop that grows the buffer until the answer fits.
 */
#include "installer/win32/system_win32.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>

#include "platform/file.hpp"

namespace kalvix::installer {

namespace {

// These casts are sound because wchar_t is 16 bits on Windows, which matches char16_t.
const wchar_t* w(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
const char16_t* u(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// An open key: one handle, or for HKEY_CLASSES_ROOT the per-user and the machine-wide class keys.
// The merged view is read explicitly so that a per-user class is seen the same everywhere (Wine's
// HKEY_CLASSES_ROOT shows only the machine-wide classes).
struct OpenKey {
    // Set for keys from create_key and from current_user opens; under classes_root, null when the
    // per-user class key does not exist.
    HKEY user = nullptr;
    HKEY machine = nullptr;
};

// A Key is only ever a pointer that create_key or open_key released from a unique_ptr.
OpenKey* as_key(System::Key key) { return reinterpret_cast<OpenKey*>(key); }

// Both codes count as absent, so a missing parent key is treated like a missing key.
bool is_missing(LSTATUS code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Asks a path-returning call for its answer, growing the buffer as it says.
template <class Call>
PathAnswer ask_for_path(Call call) {
    // MAX_PATH (260) is only a first guess; the loop below grows the buffer.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // The call returns the number of units copied, without the NUL, when the buffer was big
        // enough, and otherwise the size it needs, counting the NUL.
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {GetLastError(), {}};
        // If a 260-unit buffer needs 300, the call returns 300, so the buffer becomes 300 units.
        // The next call returns 299, which is less than 300, and the answer is cut to 299 units.
        if (length < buffer.size()) {
            buffer.resize(length);
            return {0, Units(u(buffer.c_str()), length)};
        }
        buffer.resize(length);
    }
}

}  // namespace

std::uint32_t Win32System::create_key(const char16_t* key, Key* out) {
    auto opened = std::make_unique<OpenKey>();
    // On failure the unique_ptr frees the OpenKey, and *out is left unchanged.
    const LSTATUS code = RegCreateKeyExW(HKEY_CURRENT_USER, w(key), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &opened->user, nullptr);
    if (code != ERROR_SUCCESS) return static_cast<std::uint32_t>(code);
    *out = reinterpret_cast<Key>(opened.release());
    return 0;
}

std::uint32_t Win32System::open_key(Root root, const char16_t* key, Access access, Key* out) {
    const REGSAM sam = access == Access::query_value ? KEY_QUERY_VALUE : KEY_SET_VALUE;
    auto opened = std::make_unique<OpenKey>();
    if (root == Root::current_user) {
        const LSTATUS code = RegOpenKeyExW(HKEY_CURRENT_USER, w(key), 0, sam, &opened->user);
        if (code != ERROR_SUCCESS) return static_cast<std::uint32_t>(code);
    } else {
        const std::wstring classes = std::wstring(L"Software\\Classes\\") + w(key);
        const LSTATUS user = RegOpenKeyExW(HKEY_CURRENT_USER, classes.c_str(), 0, sam, &opened->user);
        // A failed open may leave the handle undefined, so it is set back to null before the
        // checks below read it.
        if (user != ERROR_SUCCESS) opened->user = nullptr;
        // A per-user failure other than absence, such as access denied, ends the open without
        // trying the machine-wide key.
        if (user != ERROR_SUCCESS && !is_missing(user)) return static_cast<std::uint32_t>(user);
        const LSTATUS machine = RegOpenKeyExW(HKEY_LOCAL_MACHINE, classes.c_str(), 0, sam, &opened->machine);
        if (machine != ERROR_SUCCESS) opened->machine = nullptr;
        // A machine-wide failure other than absence matters only when there is no per-user key to
        // fall back on.
        if (machine != ERROR_SUCCESS && !is_missing(machine) && !opened->user) {
            return static_cast<std::uint32_t>(machine);
        }
        // When both keys are missing, the open fails with the machine-wide absence code.
        if (!opened->user && !opened->machine) return static_cast<std::uint32_t>(machine);
    }
    *out = reinterpret_cast<Key>(opened.release());
    return 0;
}

std::uint32_t Win32System::set_string(Key key, const char16_t* name, const char16_t* data, std::uint32_t size) {
    return static_cast<std::uint32_t>(
        RegSetValueExW(as_key(key)->user, w(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(data), size));
}

std::uint32_t Win32System::query_value(Key key, const char16_t* name, std::uint32_t* type, char16_t* data,
                                       std::uint32_t* size) {
    const OpenKey& opened = *as_key(key);
    DWORD value_type = 0;
    DWORD value_size = *size;
    auto query = [&](HKEY handle) {
        // The first query overwrites value_size, so the caller's buffer size is restored before
        // each query.
        value_size = *size;
        return RegQueryValueExW(handle, w(name), nullptr, &value_type, reinterpret_cast<BYTE*>(data), &value_size);
    };
    // A value of the per-user class key hides the machine-wide one.
    LSTATUS code = opened.user ? query(opened.user) : ERROR_FILE_NOT_FOUND;
    // Only absence falls through to the machine-wide key; any other result, including
    // ERROR_MORE_DATA, comes from the per-user key.
    if (is_missing(code) && opened.machine) code = query(opened.machine);
    *type = value_type;
    *size = value_size;
    return static_cast<std::uint32_t>(code);
}

std::uint32_t Win32System::delete_value(Key key, const char16_t* name) {
    return static_cast<std::uint32_t>(RegDeleteValueW(as_key(key)->user, w(name)));
}

std::uint32_t Win32System::delete_tree(const char16_t* key) {
    return static_cast<std::uint32_t>(RegDeleteTreeW(HKEY_CURRENT_USER, w(key)));
}

void Win32System::close_key(Key key) {
    // The unique_ptr takes back ownership and deletes the OpenKey when the function returns, so
    // each Key must be closed exactly once.
    const std::unique_ptr<OpenKey> opened(as_key(key));
    if (opened->user) RegCloseKey(opened->user);
    if (opened->machine) RegCloseKey(opened->machine);
}

bool Win32System::equal_ignoring_case(const char16_t* first, const char16_t* second) {
    return CompareStringOrdinal(w(first), -1, w(second), -1, TRUE) == CSTR_EQUAL;
}

PathAnswer Win32System::full_path(const char16_t* path) {
    return ask_for_path([&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(w(path), size, buffer, nullptr); });
}

PathAnswer Win32System::final_folder_path(const char16_t* folder) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and access 0 asks for no
    // read or write rights.
    const HANDLE handle = CreateFileW(w(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {GetLastError(), {}};
    PathAnswer answer =
        ask_for_path([&](wchar_t* buffer, DWORD size) { return GetFinalPathNameByHandleW(handle, buffer, size, 0); });
    // The handle is closed after the path has been taken, on success and on failure alike.
    CloseHandle(handle);
    return answer;
}

bool Win32System::is_existing_file(const char16_t* path) {
    // Opening follows links; the attributes are then those of the target.
    const HANDLE handle = CreateFileW(w(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A missing item and one without permission to open both give false.
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    // The backup flag also opens folders, so this check on the attributes is what rules them out.
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

PathAnswer Win32System::executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {GetLastError(), {}};
        // A cut-short answer fills the whole buffer.
        if (length < buffer.size()) return {0, Units(u(buffer.c_str()), length)};
        if (buffer.size() >= 0x8000) return {ERROR_INSUFFICIENT_BUFFER, {}};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<Units> Win32System::arguments() {
    std::vector<Units> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return arguments;
    // Index 0 is the program path, so it is skipped. If CommandLineToArgvW fails, the list is
    // empty.
    for (int i = 1; i < count; ++i) arguments.emplace_back(u(list[i]));
    // CommandLineToArgvW allocates the array with LocalAlloc, so it is freed here after its
    // strings have been copied.
    LocalFree(list);
    return arguments;
}

void Win32System::notify_association_changed() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

void Win32System::message_box(const char16_t* caption, const char16_t* text, std::uint32_t flags) {
    // MessageBoxW takes the text before the caption, which is the reverse of this method's
    // parameters.
    MessageBoxW(nullptr, w(text), w(caption), flags);
}

std::string Win32System::os_error_text(std::uint32_t code) {
    return platform::os_error_text(static_cast<int>(code));
}

}  // namespace kalvix::installer
