// The registry primitives and path forms against the real system (Windows and Wine only).
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installer/registry_access.hpp"
#include "installer/win32/system_win32.hpp"

namespace kalvix::installer {
namespace {

// Relies on wchar_t being a 16-bit UTF-16 unit on Windows, so the cast reinterprets without
// converting.
const wchar_t* w(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The same expected form as in the fake-system tests: the text plus one NUL.
WideString wide_of(std::u16string text) {
    text.push_back(u'\0');
    return text;
}

// A scratch key under HKEY_CURRENT_USER\Software\Classes, removed again at the end.
struct InstallerWin32Registry : ::testing::Test {
    Win32System system;
    // The process id keeps concurrent runs from sharing a key. Under Software\Classes the name is
    // also visible through the classes root.
    std::string name = ".kalvix-installer-test-" + std::to_string(GetCurrentProcessId());
    std::string key = "Software\\Classes\\" + name;

    // Removes the whole scratch tree even after a failed test. The result of RegDeleteTreeW is
    // ignored.
    ~InstallerWin32Registry() override { RegDeleteTreeW(HKEY_CURRENT_USER, w(to_wide(key)->c_str())); }

    // Writes the units exactly as given, at two bytes each, so the test controls how many NULs are
    // stored. Nothing is appended.
    void put_raw(const char* value, DWORD type, const std::u16string& data) {
        HKEY handle = nullptr;
        // An ASSERT here only returns from this helper, and the test itself carries on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, w(to_wide(key)->c_str()), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &handle, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(handle, w(to_wide(value)->c_str()), 0, type,
                                 reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size() * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }
};

// Writes the same text with zero, one and three trailing NULs, plus an empty value and an
// expandable string, directly through the Win32 API.
TEST_F(InstallerWin32Registry, ReadsBackWhatIsStoredWithAnyNumberOfNuls) {
    put_raw("none", REG_SZ, u"text");
    put_raw("one", REG_SZ, std::u16string(u"text\0", 5));
    put_raw("many", REG_SZ, std::u16string(u"text\0\0\0", 7));
    put_raw("empty", REG_SZ, std::u16string(1, u'\0'));
    put_raw("expand", REG_EXPAND_SZ, std::u16string(u"text\0", 5));
    for (const char* value : {"none", "one", "many"}) {
        EXPECT_EQ(read_string_value(system, Root::current_user, key, value).value(), wide_of(u"text")) << value;
    }
    EXPECT_EQ(read_string_value(system, Root::current_user, key, "empty").value(), wide_of(u""));
    // An expandable string is not read as a string.
    EXPECT_EQ(read_string_value(system, Root::current_user, key, "expand").value(), std::nullopt);
    EXPECT_EQ(read_string_value(system, Root::current_user, key, "missing").value(), std::nullopt);
    // A missing subkey reads as absent.
    EXPECT_EQ(read_string_value(system, Root::current_user, key + "\\missing", "").value(), std::nullopt);
    // The same key through the classes root, per-user classes included.
    EXPECT_EQ(read_string_value(system, Root::classes_root, name, "one").value(), wide_of(u"text"));
}

TEST_F(InstallerWin32Registry, WritesOneNulAndDeletesByTheRules) {
    ASSERT_TRUE(set_string_value(system, key + "\\Sub", "v", wide_of(u"kalvix の登録")));
    DWORD type = 0, size = 0;
    // A null data buffer makes RegGetValueW report only the type and size. RRF_NOEXPAND keeps it
    // from expanding anything.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, w(to_wide(key + "\\Sub")->c_str()), L"v", RRF_RT_ANY | RRF_NOEXPAND,
                           &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // "kalvix の登録" is 10 UTF-16 units, plus one NUL makes 11 units, or 22 bytes.
    EXPECT_EQ(size, 11u * 2);
    // The stored lower-case "kalvix" still matches the upper-case text given here.
    ASSERT_TRUE(delete_value_if_equals(system, key + "\\Sub", "v", wide_of(u"KALVIX の登録")));
    EXPECT_EQ(read_string_value(system, Root::current_user, key + "\\Sub", "v").value(), std::nullopt);
    EXPECT_TRUE(delete_value_if_equals(system, key + "\\Nowhere", "v", wide_of(u"x")));
    ASSERT_TRUE(delete_tree(system, key));
    EXPECT_TRUE(delete_tree(system, key));
}

// The comparison works unit by unit ignoring case: Ä matches ä, but ß is not expanded to SS, and a
// trailing space makes a difference.
TEST(InstallerWin32Compare, IsOrdinalAndIgnoresCase) {
    Win32System system;
    EXPECT_TRUE(equal_ignoring_case(system, wide_of(u"C:\\ÄÖ\\Kalvix.EXE"), wide_of(u"c:\\äö\\kalvix.exe")));
    EXPECT_FALSE(equal_ignoring_case(system, wide_of(u"straße"), wide_of(u"STRASSE")));
    EXPECT_FALSE(equal_ignoring_case(system, wide_of(u"abc"), wide_of(u"abc ")));
}

TEST(InstallerWin32Paths, RegistryPathUsesTheFoldersStoredName) {
    Win32System system;
    // A real temporary folder whose name mixes case, has non-ASCII letters and includes the
    // process id.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (L"Kalvix Test Ünï " + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    // The wchar_t units are reinterpreted as char16_t. The temporary's buffer lives until the
    // u16string has copied it.
    const std::u16string given =
        reinterpret_cast<const char16_t*>((folder.wstring() + L"\\kalvix.exe").c_str());
    // Only ASCII A–Z are lowered, by adding 32, so Ü and ï keep their case. registry_path must
    // bring back the folder's stored capitalisation.
    std::u16string lower = given;
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    const auto stored = registry_path(system, lower);
    ASSERT_TRUE(stored) << stored.error().code;
    EXPECT_FALSE(stored->starts_with(u"\\\\?\\"));
    // The folder part must come back exactly as it was created, in its original case.
    EXPECT_TRUE(stored->ends_with(u"\\Kalvix Test Ünï " + std::u16string(reinterpret_cast<const char16_t*>(
                                                              std::to_wstring(GetCurrentProcessId()).c_str())) +
                                  u"\\kalvix.exe"));
    // open_command quotes the same stored path that registry_path returned.
    EXPECT_EQ(open_command(system, given).value(), wide_of(u"\"" + *stored + u"\" \"%1\""));

    // Cutting the 11 units of "\kalvix.exe" and appending " gone\kalvix.exe" names a sibling
    // folder that does not exist.
    const auto missing = registry_path(system, given.substr(0, given.size() - 11) + u" gone\\kalvix.exe");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().code, 0u);
    // A real OS code is formatted with the same suffix as in the fake tests.
    EXPECT_TRUE(error_text(system, missing.error()).ends_with(" (os error " + std::to_string(missing.error().code) + ")"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kalvix::installer
#endif
