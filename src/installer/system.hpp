#pragma once
// The installer's only contact with the system: the registry, file and shell calls it makes, one
// function each, shaped like the Win32 calls behind them (result codes, NUL-terminated UTF-16). The
// tables above this seam are plain code, so that they run the same against a fake registry.
#include <cstdint>
#include <string>
#include <vector>

namespace kalvix::installer {

// UTF-16 code units. Texts handed to the system end with one NUL unit of their own.
using Units = std::u16string;

enum class Root { current_user, classes_root };

// The two kinds of access the installer asks for when it opens a key.
enum class Access { query_value, set_value };

// Result codes the installer tells apart; every other non-zero code is passed on as it is.
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND_CODE = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND_CODE = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED_CODE = 5;
inline constexpr std::uint32_t ERROR_MORE_DATA_CODE = 234;

inline constexpr std::uint32_t REG_SZ_TYPE = 1;

// MessageBoxW flags the installer uses.
inline constexpr std::uint32_t MB_ICONERROR_FLAGS = 0x10;        // MB_OK | MB_ICONERROR
inline constexpr std::uint32_t MB_ICONINFORMATION_FLAGS = 0x40;  // MB_OK | MB_ICONINFORMATION

// A path from the system, or the error code of the call that failed to give one.
struct PathAnswer {
    std::uint32_t code = 0;
    Units path;
};

class System {
public:
    using Key = std::uintptr_t;

    virtual ~System() = default;

    // RegCreateKeyExW under HKEY_CURRENT_USER, non-volatile, asking for KEY_SET_VALUE.
    virtual std::uint32_t create_key(const char16_t* key, Key* out) = 0;
    // RegOpenKeyExW. Under classes_root the key is looked up in the per-user classes first, then in
    // the machine-wide ones, as the merged HKEY_CLASSES_ROOT view does.
    virtual std::uint32_t open_key(Root root, const char16_t* key, Access access, Key* out) = 0;
    // RegSetValueExW of a REG_SZ value; size in bytes.
    virtual std::uint32_t set_string(Key key, const char16_t* name, const char16_t* data, std::uint32_t size) = 0;
    // RegQueryValueExW; data may be null to ask for the type and size only.
    virtual std::uint32_t query_value(Key key, const char16_t* name, std::uint32_t* type, char16_t* data,
                                      std::uint32_t* size) = 0;
    // RegDeleteValueW.
    virtual std::uint32_t delete_value(Key key, const char16_t* name) = 0;
    // RegDeleteTreeW under HKEY_CURRENT_USER.
    virtual std::uint32_t delete_tree(const char16_t* key) = 0;
    // RegCloseKey.
    virtual void close_key(Key key) = 0;

    // CompareStringOrdinal(first, -1, second, -1, TRUE) == CSTR_EQUAL.
    virtual bool equal_ignoring_case(const char16_t* first, const char16_t* second) = 0;

    // GetFullPathNameW.
    virtual PathAnswer full_path(const char16_t* path) = 0;
    // The final path (GetFinalPathNameByHandleW, flags 0) of a folder opened with
    // FILE_FLAG_BACKUP_SEMANTICS.
    virtual PathAnswer final_folder_path(const char16_t* folder) = 0;
    // The path names an item that exists and is not a folder, links followed; any failure is false.
    virtual bool is_existing_file(const char16_t* path) = 0;
    // GetModuleFileNameW of the running program.
    virtual PathAnswer executable_path() = 0;
    // The arguments after the program path, split by the standard Windows rules.
    virtual std::vector<Units> arguments() = 0;

    // SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL).
    virtual void notify_association_changed() = 0;
    // MessageBoxW without an owner window; the button pressed is of no interest.
    virtual void message_box(const char16_t* caption, const char16_t* text, std::uint32_t flags) = 0;
    // The system's message for code, trailing white space removed, then " (os error <code>)".
    virtual std::string os_error_text(std::uint32_t code) = 0;
};

}  // namespace kalvix::installer
