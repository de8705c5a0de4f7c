#pragma once
// The layer under every registry operation of the installer: its error value, wide texts, the four
// registry primitives, the comparison rule and the two stored path forms.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "installer/system.hpp"

namespace kalvix::installer {

// A list of UTF-16 units ending with exactly one NUL unit, as the registry calls expect.
using WideString = Units;

// A failure of the installer: a system error (code != 0) or a message of its own (code == 0).
struct InstallError {
    std::uint32_t code = 0;
    std::string message;

    bool operator==(const InstallError&) const = default;
};

template <class T>
using InstallResult = std::expected<T, InstallError>;

inline std::unexpected<InstallError> system_error(std::uint32_t code) {
    return std::unexpected(InstallError{code, {}});
}
inline std::unexpected<InstallError> message_error(std::string message) {
    return std::unexpected(InstallError{0, std::move(message)});
}

// The text shown to the user: the message, or the system's text for the code with " (os error N)".
std::string error_text(System& system, const InstallError& error);

// UTF-8 text as UTF-16 with one terminating NUL. A text holding a NUL would be cut short by every
// system call, so it is refused.
InstallResult<WideString> to_wide(std::string_view text);
// to_wide of a text of the program's own, which holds no NUL.
inline WideString wide_text(std::string_view text) { return to_wide(text).value_or(WideString(1, u'\0')); }
// UTF-16 units (no NUL) back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string from_units(std::u16string_view units);
// A wide string without its terminating NUL.
std::u16string_view without_nul(const WideString& text);

// Ordinal, case-insensitive comparison of two wide strings up to their NUL.
bool equal_ignoring_case(System& system, const WideString& first, const WideString& second);

// A value as stored: absent, a REG_SZ text (as a wide string), or present in a form this installer
// never writes (another type, or a REG_SZ of an odd byte count).
struct StoredValue {
    enum class Form { absent, text, other };
    Form form = Form::absent;
    WideString text;
};

InstallResult<void> set_string_value(System& system, std::string_view key, std::string_view name,
                                     const WideString& data);
InstallResult<StoredValue> read_value(System& system, Root root, std::string_view key, std::string_view name);
// read_value with a value of another form taken as absent.
InstallResult<std::optional<WideString>> read_string_value(System& system, Root root, std::string_view key,
                                                           std::string_view name);
InstallResult<void> delete_tree(System& system, std::string_view key);
InstallResult<void> delete_value_if_equals(System& system, std::string_view key, std::string_view name,
                                           const WideString& expected);

// The form in which a file path of this folder is stored: the folder's final path, a backslash and
// the file name, without "\\?\" (or with "\\" for "\\?\UNC\"). No NUL.
InstallResult<Units> registry_path(System& system, std::u16string_view path);
// "\"<registry path of the viewer>\" \"%1\"" with its NUL.
InstallResult<WideString> open_command(System& system, std::u16string_view viewer_path);

// The path with its last component replaced by file_name (the running program's folder).
Units with_file_name(std::u16string_view path, std::u16string_view file_name);

inline constexpr std::u16string_view VIEWER_FILE_NAME = u"kalvix.exe";

}  // namespace kalvix::installer
