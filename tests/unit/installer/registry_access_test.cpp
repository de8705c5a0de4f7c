/*
 * Tests the installer's registry and path helpers against FakeSystem, an in-memory registry and
 * folder tree whose `fault` hook makes a chosen call fail with a chosen code. It covers UTF-8 to
 * UTF-16 conversion, reading string values with lenient NUL handling, per-user precedence under
 * the classes root, writing, deleting whole trees, and deleting a value only when it matches. It
 * also covers turning a file path into the form stored in the registry and into the open command.
 * Most tests finish by checking `open_handles()`, so every key a helper opens must be closed on
 * success and failure alike.
 */
#include "installer/registry_access.hpp"

#include <gtest/gtest.h>

#include "unit/installer/fake_system.hpp"

namespace kalvix::installer {
namespace {

using testing::bytes_of;
using testing::Call;
using testing::FakeSystem;
using testing::units;

// Builds the expected WideString: the text with exactly one trailing NUL added, so u"ab" becomes
// three units.
WideString wide_of(std::u16string text) {
    text.push_back(u'\0');
    return text;
}

TEST(InstallerToWide, EncodesUtf16WithOneNulAndRefusesAnInteriorNul) {
    // Even an empty input yields one unit, the terminator.
    EXPECT_EQ(to_wide("").value(), std::u16string(1, u'\0'));
    EXPECT_EQ(to_wide("kalvix の登録").value(), wide_of(u"kalvix の登録"));
    // The four UTF-8 bytes of one code point become two UTF-16 units, followed by the NUL.
    EXPECT_EQ(to_wide("\xF0\x9F\x98\x80").value(), wide_of(u"\xD83D\xDE00"));  // outside the BMP: a pair
    // The explicit length 3 makes the embedded NUL part of the input rather than its end.
    const auto refused = to_wide(std::string_view("X\0Y", 3));
    ASSERT_FALSE(refused);
    // This refusal carries code 0 and its own message. The OS failures below carry a code and an
    // empty message.
    EXPECT_EQ(refused.error(), (InstallError{0, "Text contains a NUL character"}));
    // from_units decodes UTF-16 back to UTF-8. The unpaired unit D800 becomes the three bytes EF
    // BF BD.
    EXPECT_EQ(from_units(u"a\xD800z"), "a\xEF\xBF\xBDz");  // a lone surrogate reads as U+FFFD
}

// A table of stored types and byte strings, each read back through read_string_value and
// read_value.
TEST(InstallerReadStringValue, ToleratesMissingOrExtraNulsAndTellsAbsentFromEmpty) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        // nullopt means the read succeeds but reports that there is no string.
        std::optional<std::u16string> expected;  // without the NUL
    };
    // Any number of trailing NULs is dropped and one is added back, while an interior NUL
    // survives. An odd byte count cannot be UTF-16 and so is not text. Only REG_SZ_TYPE reads as a
    // string.
    const std::vector<Case> cases = {
        {"no NUL", REG_SZ_TYPE, bytes_of(u"abc"), u"abc"},
        {"one NUL", REG_SZ_TYPE, bytes_of(std::u16string(u"abc\0", 4)), u"abc"},
        {"several NULs", REG_SZ_TYPE, bytes_of(std::u16string(u"abc\0\0\0", 6)), u"abc"},
        {"interior NUL kept", REG_SZ_TYPE, bytes_of(std::u16string(u"a\0b", 3)), std::u16string(u"a\0b", 3)},
        {"empty, lone NUL", REG_SZ_TYPE, bytes_of(std::u16string(1, u'\0')), u""},
        {"empty, no bytes", REG_SZ_TYPE, {}, u""},
        {"odd size", REG_SZ_TYPE, {'a', 0, 'b'}, std::nullopt},
        {"REG_EXPAND_SZ", 2, bytes_of(std::u16string(u"abc\0", 4)), std::nullopt},
        {"REG_MULTI_SZ", 7, bytes_of(std::u16string(u"abc\0\0", 5)), std::nullopt},
        {"REG_DWORD", 4, {1, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case, so stored values and handle counts cannot carry over.
        FakeSystem fake;
        fake.put_raw(fake.current_user, "Software\\Test", "v", c.type, c.bytes);
        // The result has two levels: the outer one reports failure, and the inner optional tells a
        // string apart from no string.
        const auto read = read_string_value(fake, Root::current_user, "Software\\Test", "v");
        ASSERT_TRUE(read) << c.what;
        if (c.expected) {
            ASSERT_TRUE(read->has_value()) << c.what;
            // Whatever the stored NUL count, the result ends in exactly one NUL.
            EXPECT_EQ(**read, wide_of(*c.expected)) << c.what;
        } else {
            EXPECT_FALSE(read->has_value()) << c.what;
        }
        // Present all the same: a value of another form is told apart from a missing one.
        const auto stored = read_value(fake, Root::current_user, "Software\\Test", "v");
        ASSERT_TRUE(stored) << c.what;
        // Even the odd-size REG_SZ case reports `other`, not `text`.
        EXPECT_EQ(stored->form, c.expected ? StoredValue::Form::text : StoredValue::Form::other) << c.what;
        EXPECT_EQ(fake.open_handles(), 0) << c.what;
    }
}

// Only a missing key or value counts as absence. How other failures are treated depends on which
// call failed.
TEST(InstallerReadStringValue, MissingKeysAndValuesAreAbsentOtherFailuresAreErrors) {
    FakeSystem fake;
    fake.put(fake.current_user, "Software\\Test", "v", "x");
    // A missing key is success with nullopt, not an error.
    EXPECT_EQ(read_string_value(fake, Root::current_user, "Software\\None", "v").value(), std::nullopt);
    EXPECT_EQ(read_string_value(fake, Root::current_user, "Software\\Test", "w").value(), std::nullopt);
    EXPECT_EQ(read_value(fake, Root::current_user, "Software\\None", "v")->form, StoredValue::Form::absent);
    EXPECT_EQ(read_value(fake, Root::current_user, "Software\\Test", "w")->form, StoredValue::Form::absent);

    // A non-zero return from the hook makes that call fail with that code, and 0 lets it proceed.
    // A refused open with code 5 comes back as an error.
    fake.fault = [](Call call, const std::string&, const std::string&) { return call == Call::open_key ? 5u : 0u; };
    EXPECT_EQ(read_string_value(fake, Root::current_user, "Software\\Test", "v").error(), (InstallError{5, {}}));
    // A failed query with code 3, by contrast, is read as an absent value.
    fake.fault = [](Call call, const std::string&, const std::string&) {
        return call == Call::query_value ? 3u : 0u;
    };
    EXPECT_EQ(read_string_value(fake, Root::current_user, "Software\\Test", "v").value(), std::nullopt);

    // The value grows between the size query and the read: the read fails, it does not cut.
    int queries = 0;
    // On the second query the hook lengthens the stored value. The size learned from the first
    // query is then too small for the read.
    fake.fault = [&](Call call, const std::string&, const std::string&) {
        if (call == Call::query_value && ++queries == 2) fake.put(fake.current_user, "Software\\Test", "v", "longer");
        return 0u;
    };
    // The helper reports ERROR_MORE_DATA_CODE; it neither truncates nor retries.
    EXPECT_EQ(read_string_value(fake, Root::current_user, "Software\\Test", "v").error(),
              (InstallError{ERROR_MORE_DATA_CODE, {}}));
    EXPECT_EQ(fake.open_handles(), 0);
}

// Under the classes root the machine value is seen until a per-user value exists, and then the
// per-user value wins.
TEST(InstallerReadStringValue, ClassesRootPrefersThePerUserValue) {
    FakeSystem fake;
    fake.put(fake.local_machine, "Software\\Classes\\.glb", "", "machine");
    EXPECT_EQ(read_string_value(fake, Root::classes_root, ".glb", "").value(), wide_of(u"machine"));
    fake.put(fake.current_user, "Software\\Classes\\.glb", "", "user");
    EXPECT_EQ(read_string_value(fake, Root::classes_root, ".glb", "").value(), wide_of(u"user"));
}

TEST(InstallerSetStringValue, WritesOneNulAndLeavesTheCreatedKeyWhenTheWriteIsRefused) {
    FakeSystem fake;
    ASSERT_TRUE(set_string_value(fake, "Software\\A\\B", "name", wide_of(u"data")));
    // The fake stores names upper-cased, hence "SOFTWARE" and "NAME". The data is written with
    // exactly one NUL: 10 bytes for "data".
    EXPECT_EQ(fake.current_user.subkeys.at(u"SOFTWARE").subkeys.at(u"A").subkeys.at(u"B").values.at(u"NAME").bytes,
              bytes_of(std::u16string(u"data\0", 5)));
    // An empty value name addresses the key's default value, and an empty string round-trips as
    // "".
    ASSERT_TRUE(set_string_value(fake, "Software\\A", "", wide_of(u"")));
    EXPECT_EQ(fake.get(fake.current_user, "Software\\A", ""), "");

    // The key is created before the write is refused and is not removed afterwards, so it remains
    // without the value.
    fake.fault = [](Call call, const std::string&, const std::string&) { return call == Call::set_string ? 5u : 0u; };
    EXPECT_EQ(set_string_value(fake, "Software\\New", "v", wide_of(u"x")).error(), (InstallError{5, {}}));
    EXPECT_TRUE(fake.has_key(fake.current_user, "Software\\New"));
    EXPECT_EQ(fake.get(fake.current_user, "Software\\New", "v"), std::nullopt);

    // When creating the key is refused, nothing is left behind.
    fake.fault = [](Call call, const std::string&, const std::string&) { return call == Call::create_key ? 5u : 0u; };
    EXPECT_EQ(set_string_value(fake, "Software\\Other", "v", wide_of(u"x")).error(), (InstallError{5, {}}));
    EXPECT_FALSE(fake.has_key(fake.current_user, "Software\\Other"));
    EXPECT_EQ(fake.open_handles(), 0);
    // error_text appends " (os error N)" to the system's message for the code.
    EXPECT_EQ(error_text(fake, InstallError{5, {}}), "Access is denied. (os error 5)");
}

TEST(InstallerDeleteTree, MissingKeyIsSuccessOtherFailuresAreErrors) {
    FakeSystem fake;
    fake.put(fake.current_user, "Software\\A\\B\\C", "v", "x");
    // Deleting B also removes its subkey C, while the parent A stays.
    ASSERT_TRUE(delete_tree(fake, "Software\\A\\B"));
    EXPECT_FALSE(fake.has_key(fake.current_user, "Software\\A\\B"));
    EXPECT_TRUE(fake.has_key(fake.current_user, "Software\\A"));
    // Deleting again, or deleting a path missing at several levels, still succeeds.
    EXPECT_TRUE(delete_tree(fake, "Software\\A\\B"));
    EXPECT_TRUE(delete_tree(fake, "Software\\Nowhere\\At\\All"));
    // A hook that fails every call with 1 surfaces as code 1.
    fake.fault = [](Call, const std::string&, const std::string&) { return 1u; };
    EXPECT_EQ(delete_tree(fake, "Software\\A").error(), (InstallError{1, {}}));
}

TEST(InstallerDeleteValueIfEquals, RemovesOnlyAValueEqualIgnoringCase) {
    struct Case {
        const char* stored;
        bool removed;
    };
    // The match is on the whole string ignoring case. A value one character longer or shorter is
    // kept.
    for (const Case& c : {Case{"C:\\Tools\\App", true}, Case{"c:\\tools\\app", true},
                          Case{"C:\\Tools\\App2", false}, Case{"C:\\Tools\\Ap", false}}) {
        FakeSystem fake;
        fake.put(fake.current_user, "Software\\K", "v", c.stored);
        // The call succeeds whether or not it removed anything, and the key is never deleted.
        ASSERT_TRUE(delete_value_if_equals(fake, "Software\\K", "v", wide_of(u"C:\\TOOLS\\app")));
        EXPECT_EQ(!fake.get(fake.current_user, "Software\\K", "v").has_value(), c.removed) << c.stored;
        EXPECT_TRUE(fake.has_key(fake.current_user, "Software\\K"));
    }
    FakeSystem fake;
    // A missing key or a missing value counts as success, with nothing done.
    EXPECT_TRUE(delete_value_if_equals(fake, "Software\\Missing", "v", wide_of(u"x")));
    fake.put(fake.current_user, "Software\\K", "v", "x");
    EXPECT_TRUE(delete_value_if_equals(fake, "Software\\K", "other", wide_of(u"x")));
    fake.fault = [](Call call, const std::string&, const std::string&) {
        return call == Call::delete_value ? 5u : 0u;
    };
    // "X" matches the stored "x", so the delete is attempted, and its refusal surfaces as error 5.
    EXPECT_EQ(delete_value_if_equals(fake, "Software\\K", "v", wide_of(u"X")).error(), (InstallError{5, {}}));
    EXPECT_EQ(fake.open_handles(), 0);
}

TEST(InstallerRegistryPath, StoresTheFinalFolderAndTheFileName) {
    FakeSystem fake;
    // A second argument gives the final path the fake resolves the folder to. With one argument,
    // the folder resolves to itself.
    fake.add_folder(u"C:\\Link", u"D:\\Real Target");
    fake.add_folder(u"C:\\UPPER ÄÖ", u"C:\\Upper äö");
    fake.add_folder(u"\\\\server\\share\\dir");
    fake.add_folder(u"C:\\");
    struct Case {
        std::u16string path;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {u"C:\\Kalvix Tools\\kalvix.exe", u"C:\\Kalvix Tools\\kalvix.exe"},
        {u"C:/Kalvix Tools/missing.dll", u"C:\\Kalvix Tools\\missing.dll"},  // the file need not exist
        {u"C:\\upper äö\\Kalvix.EXE", u"C:\\Upper äö\\Kalvix.EXE"},          // the folder's stored case
        {u"C:\\Link\\kalvix.exe", u"D:\\Real Target\\kalvix.exe"},            // a folder link resolved
        {u"\\\\server\\share\\dir\\kalvix.exe", u"\\\\server\\share\\dir\\kalvix.exe"},
        {u"\\\\?\\C:\\Kalvix Tools\\kalvix.exe", u"C:\\Kalvix Tools\\kalvix.exe"},
        {u"C:\\kalvix.exe", u"C:\\kalvix.exe"},
        {u"kalvix.exe", u"C:\\work\\kalvix.exe"},
    };
    for (const Case& c : cases) {
        const auto stored = registry_path(fake, c.path);
        ASSERT_TRUE(stored) << testing::utf8(c.path);
        EXPECT_EQ(*stored, c.expected) << testing::utf8(c.path);
    }
}

// An empty path, a root with no file part, a last part of "..", and a folder that does not exist
// each fail differently. A missing folder yields the OS path-not-found code.
TEST(InstallerRegistryPath, Failures) {
    FakeSystem fake;
    EXPECT_EQ(registry_path(fake, u"").error().message, "cannot make an empty path absolute");
    EXPECT_EQ(registry_path(fake, u"C:\\").error().message, "Expected a file path");
    EXPECT_EQ(registry_path(fake, u"\\\\?\\C:\\Kalvix Tools\\..").error().message, "Expected a file name");
    EXPECT_EQ(registry_path(fake, u"C:\\No Such Folder\\kalvix.exe").error(),
              (InstallError{ERROR_PATH_NOT_FOUND_CODE, {}}));
}

// The result is the quoted executable path, a space, and a quoted "%1", ending in one NUL.
TEST(InstallerOpenCommand, QuotesTheViewerAndTheFileArgument) {
    FakeSystem fake;
    EXPECT_EQ(open_command(fake, u"C:\\Kalvix Tools\\kalvix.exe").value(),
              wide_of(u"\"C:\\Kalvix Tools\\kalvix.exe\" \"%1\""));
    // The name's letter case is kept as given.
    EXPECT_EQ(open_command(fake, u"C:\\Kalvix Tools\\KALVIX.Exe").value(),
              wide_of(u"\"C:\\Kalvix Tools\\KALVIX.Exe\" \"%1\""));
    EXPECT_EQ(open_command(fake, u"").error().message, "cannot make an empty path absolute");
    // Only a file named kalvix.exe, in any letter case, is accepted. Another name, a .lnk, a root
    // or ".." all give the same message.
    for (const std::u16string path : {u"C:\\Kalvix Tools\\kalvix-studio.exe", u"C:\\Kalvix Tools\\kalvix.exe.lnk",
                                      u"C:\\", u"\\\\?\\C:\\Kalvix Tools\\.."}) {
        EXPECT_EQ(open_command(fake, path).error().message, "Expected kalvix.exe") << testing::utf8(path);
    }
    // The name passes, but resolving the missing folder fails with the path-not-found code.
    EXPECT_EQ(open_command(fake, u"C:\\Gone\\kalvix.exe").error(), (InstallError{ERROR_PATH_NOT_FOUND_CODE, {}}));
}

// Only the last path component is swapped. The prefix is kept for \\?\UNC paths and for a drive
// root.
TEST(InstallerPaths, WithFileNameReplacesTheProgramName) {
    EXPECT_EQ(with_file_name(u"C:\\Kalvix Tools\\kalvix_install.exe", u"kalvix.exe"), u"C:\\Kalvix Tools\\kalvix.exe");
    EXPECT_EQ(with_file_name(u"\\\\?\\UNC\\srv\\share\\kalvix_uninstall.exe", u"kalvix.exe"),
              u"\\\\?\\UNC\\srv\\share\\kalvix.exe");
    EXPECT_EQ(with_file_name(u"C:\\kalvix_install.exe", u"kalvix.exe"), u"C:\\kalvix.exe");
}

}  // namespace
}  // namespace kalvix::installer
