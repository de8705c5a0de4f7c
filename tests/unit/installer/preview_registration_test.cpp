/*
 * Tests how the preview handler is registered and unregistered in the fake per-user registry.
 * Install writes the class entries and, unless a foreign handler or an odd-form value is found,
 * attaches the class to the .glb and kalvix.glb shellex keys and to the ProgIds that .glb resolves
 * to. It lists every attached key in the class's AssociationPaths value. Uninstall detaches only
 * listed keys that still name this class, then removes the class. Most tests compare whole sorted
 * dumps, so any stray write or leftover value makes them fail.
 */
#include "installer/preview_registration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/installer/fake_system.hpp"

namespace kalvix::installer {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Call;
using testing::FakeSystem;

constexpr const char16_t* VIEWER = u"C:\\Kalvix Tools\\kalvix.exe";
const std::string CLSID = "Software\\Classes\\CLSID\\{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}";
// The name of the shellex subkey whose default value names a preview class.
const std::string IID = "{8895b1c6-b41f-4c1c-a562-0d564250836f}";
const std::string GLB_KEY = "Software\\Classes\\.glb\\shellex\\" + IID;
const std::string PROGID_KEY = "Software\\Classes\\kalvix.glb\\shellex\\" + IID;
const std::string OWN = "{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}";
const std::string HANDLERS = "Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";
// Its ProgId value is the user's chosen ProgId for .glb, which the tests treat as one source of
// ProgIds to attach.
const std::string USER_CHOICE = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.glb\\UserChoice";

// The class entries P1 to P5, as FakeSystem::dump lists them.
std::vector<std::string> class_entries(const std::string& dll = "C:\\Kalvix Tools\\kalvix-preview.dll") {
    // Listed in dump's sorted order so they compare directly: '\\' (0x5C) sorts before '|' (0x7C),
    // so entries of the InprocServer32 subkey come before the CLSID key's own values.
    return {
        CLSID + "\\InprocServer32|=" + dll,
        CLSID + "\\InprocServer32|ThreadingModel=Apartment",
        CLSID + "|=kalvix GLB Preview",
        CLSID + "|AppID={6d2b5079-2f0b-48dd-ab7f-97cec514d30b}",
        HANDLERS + "|" + OWN + "=kalvix GLB Preview",
    };
}

// Appends the extra entries and sorts, so the result matches dump whatever order the caller gives;
// with({}, x) only sorts x.
std::vector<std::string> with(std::vector<std::string> entries, const std::vector<std::string>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    std::sort(entries.begin(), entries.end());
    return entries;
}

using InstallerPreviewFixture = testing::KalvixFolderTest;

// A fresh install lists the two default keys in AssociationPaths, joined by a line feed, before
// any ProgId keys. It sends no notification and leaves no key handle open.
TEST_F(InstallerPreviewFixture, FreshInstallAttachesAndListsTheTwoDefaultKeys) {
    ASSERT_EQ(register_preview_handler(fake, VIEWER), true);
    EXPECT_EQ(fake.dump(fake.current_user),
              with(class_entries(), {CLSID + "|AssociationPaths=" + GLB_KEY + "\n" + PROGID_KEY, GLB_KEY + "|=" + OWN,
                                     PROGID_KEY + "|=" + OWN}));
    EXPECT_EQ(fake.notifications, 0);  // the callers notify
    EXPECT_EQ(fake.open_handles(), 0);
}

// Without the DLL nothing is written and the result is false rather than an error.
TEST_F(InstallerPreviewFixture, MissingLibraryWritesNothingButUninstallStillWorks) {
    fake.files.pop_back();
    EXPECT_EQ(register_preview_handler(fake, VIEWER), false);
    EXPECT_THAT(fake.dump(fake.current_user), IsEmpty());

    fake.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
    ASSERT_EQ(register_preview_handler(fake, VIEWER), true);
    // The DLL is gone again, yet unregistering still finds and removes everything it wrote.
    fake.files.pop_back();
    EXPECT_EQ(unregister_preview_handler(fake, VIEWER), true);
    EXPECT_THAT(fake.dump(fake.current_user), IsEmpty());
}

// A foreign handler found anywhere blocks every attachment, not only the key where it was found.
// Registration still succeeds but writes only the class entries, with no AssociationPaths value.
TEST_F(InstallerPreviewFixture, AForeignHandlerAnywhereKeepsTheClassUnattached) {
    struct Case {
        const char* what;
        bool machine;
        std::string key;
        std::string progid;  // set as the user's choice when not empty
    };
    const std::vector<Case> cases = {
        {"per-user .glb", false, GLB_KEY, ""},
        {"machine-wide .glb", true, GLB_KEY, ""},
        {"machine-wide kalvix.glb", true, PROGID_KEY, ""},
        {"user's choice", false, "Software\\Classes\\Other.Glb\\shellex\\" + IID, "Other.Glb"},
    };
    for (const Case& c : cases) {
        // A fresh fake per case holds only the DLL, so no state leaks between cases.
        FakeSystem fake;
        fake.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
        fake.put(c.machine ? fake.local_machine : fake.current_user, c.key, "", "{AAAAAAAA-0000-0000-0000-000000000001}");
        if (!c.progid.empty()) fake.put(fake.current_user, USER_CHOICE, "ProgId", c.progid);
        const auto before = fake.dump(fake.current_user);
        ASSERT_EQ(register_preview_handler(fake, VIEWER), true) << c.what;
        EXPECT_EQ(fake.dump(fake.current_user), with(before, class_entries())) << c.what;
    }
}

// The standard registry value type numbers; REG_SZ_TYPE comes from the installer's own header.
constexpr std::uint32_t REG_NONE = 0, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7;

// A text's UTF-16 bytes with one NUL (two for a multi-string).
std::vector<std::uint8_t> utf16_bytes(const std::string& text, std::size_t nuls = 1) {
    // For example, "ab" with one NUL gives three UTF-16 units, six bytes.
    return testing::bytes_of(testing::units(text) + std::u16string(nuls, u'\0'));
}

// Values that are not a well-formed REG_SZ count as foreign: expandable, multi-string, number,
// REG_NONE and an odd byte count. They block attachment even when the text is this class's own ID.
// Install and uninstall both leave their type and bytes exactly as planted.
TEST_F(InstallerPreviewFixture, AValueOfAnyOtherFormIsForeignAndOutlivesInstallAndUninstall) {
    const std::string chosen_key = "Software\\Classes\\Other.Glb\\shellex\\" + IID;
    struct Case {
        const char* what;
        bool machine;
        std::string key;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        bool chosen = false;  // Other.Glb is the user's choice
    };
    const std::vector<Case> cases = {
        {"expandable, per-user .glb", false, GLB_KEY, REG_EXPAND_SZ, utf16_bytes("%ProgramFiles%\\x.dll")},
        {"multi-string, machine-wide .glb", true, GLB_KEY, REG_MULTI_SZ,
         utf16_bytes("{AAAAAAAA-0000-0000-0000-000000000001}", 2)},
        {"expandable own class, kalvix.glb", false, PROGID_KEY, REG_EXPAND_SZ, utf16_bytes(OWN)},
        {"number, user's choice", false, chosen_key, REG_DWORD, {1, 0, 0, 0}, true},
        {"REG_NONE without data, machine-wide kalvix.glb", true, PROGID_KEY, REG_NONE, {}},
        {"string of an odd byte count, per-user .glb", false, GLB_KEY, REG_SZ_TYPE, {'{', 0, 'A'}},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
        testing::FakeKey& root = c.machine ? fake.local_machine : fake.current_user;
        fake.put_raw(root, c.key, "", c.type, c.bytes);
        if (c.chosen) fake.put(fake.current_user, USER_CHOICE, "ProgId", "Other.Glb");
        const auto before = fake.dump(fake.current_user);
        const auto planted_is_kept = [&](const char* when) {
            const testing::FakeValue* value = fake.find_value(root, c.key, "");
            ASSERT_NE(value, nullptr) << c.what << when;
            EXPECT_EQ(value->type, c.type) << c.what << when;
            EXPECT_EQ(value->bytes, c.bytes) << c.what << when;
        };
        // Drops the per-user classes prefix to name the key as seen through the merged classes
        // root, which checks per-user entries and then machine-wide ones.
        const auto hkcr_key = std::string_view(c.key).substr(CLASSES_PREFIX.size());
        // value_or(false) turns a failed read into a failed expectation rather than a crash.
        EXPECT_TRUE(has_foreign_preview_handler(fake, hkcr_key).value_or(false)) << c.what;
        ASSERT_EQ(register_preview_handler(fake, VIEWER), true) << c.what;
        EXPECT_EQ(fake.dump(fake.current_user), with(before, class_entries())) << c.what;
        planted_is_kept(", after install");
        ASSERT_EQ(unregister_preview_handler(fake, VIEWER), true) << c.what;
        EXPECT_EQ(fake.dump(fake.current_user), before) << c.what;
        planted_is_kept(", after uninstall");
    }

    // A key attached at install and taken over since by a value of another form keeps that value.
    ASSERT_EQ(register_preview_handler(fake, VIEWER), true);
    fake.put_raw(fake.current_user, GLB_KEY, "", REG_EXPAND_SZ, utf16_bytes(OWN));
    ASSERT_EQ(unregister_preview_handler(fake, VIEWER), true);
    // Uninstall removes everything else but keeps that value; dump shows a value that is not
    // REG_SZ as its type number.
    EXPECT_EQ(fake.dump(fake.current_user), with({}, {GLB_KEY + "|=<type 2>"}));
}

// A ProgId source stored in any form other than plain REG_SZ marks the result as foreign_form and
// leaves out that ProgId. The other ProgId is still usable, but attachment is blocked all the
// same, and uninstall leaves the odd value intact.
TEST_F(InstallerPreviewFixture, AProgIdStoredInAnotherFormKeepsTheClassUnattached) {
    const std::string glb_class = "Software\\Classes\\.glb";
    struct Case {
        const char* what;
        bool machine;
        std::string key, name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"expandable user's choice", false, USER_CHOICE, "ProgId", REG_EXPAND_SZ, utf16_bytes("Glb.Chosen")},
        {"user's choice of an odd byte count", false, USER_CHOICE, "ProgId", REG_SZ_TYPE, {'G', 0, 'l'}},
        {"expandable per-user .glb", false, glb_class, "", REG_EXPAND_SZ, utf16_bytes("%GLB%")},
        {"binary machine-wide .glb", true, glb_class, "", REG_BINARY, {1, 2, 3, 4}},
        {"number per-user .glb", false, glb_class, "", REG_DWORD, {1, 0, 0, 0}},
        {"multi-string machine-wide .glb", true, glb_class, "", REG_MULTI_SZ, utf16_bytes("glbfile", 2)},
        {"empty REG_NONE user's choice", false, USER_CHOICE, "ProgId", REG_NONE, {}},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
        testing::FakeKey& root = c.machine ? fake.local_machine : fake.current_user;
        fake.put_raw(root, c.key, c.name, c.type, c.bytes);
        // The other one a plain, usable text: the odd one alone decides.
        if (c.key == USER_CHOICE) {
            fake.put(fake.local_machine, glb_class, "", "glbfile");
        } else {
            fake.put(fake.current_user, USER_CHOICE, "ProgId", "Glb.Chosen");
        }
        const auto progids = current_glb_progids(fake);
        ASSERT_TRUE(progids) << c.what;
        EXPECT_TRUE(progids->foreign_form) << c.what;
        EXPECT_EQ(progids->usable.size(), 1u) << c.what;

        const auto before = fake.dump(fake.current_user);
        ASSERT_EQ(register_preview_handler(fake, VIEWER), true) << c.what;
        EXPECT_EQ(fake.dump(fake.current_user), with(before, class_entries())) << c.what;
        ASSERT_EQ(unregister_preview_handler(fake, VIEWER), true) << c.what;
        EXPECT_EQ(fake.dump(fake.current_user), before) << c.what;
        const testing::FakeValue* value = fake.find_value(root, c.key, c.name);
        ASSERT_NE(value, nullptr) << c.what;
        EXPECT_EQ(value->type, c.type) << c.what;
        EXPECT_EQ(value->bytes, c.bytes) << c.what;
    }
}

// An empty default value and this class's ID in lower case are not foreign. Both keys get
// attached, and the per-user value is rewritten in the stored upper-case form.
TEST_F(InstallerPreviewFixture, EmptyOrOwnClassInAnyLetterCaseIsNoForeignHandler) {
    fake.put(fake.local_machine, GLB_KEY, "", "");
    fake.put(fake.current_user, PROGID_KEY, "", "{10ae1e7c-1c90-4cab-828e-3907ccd22e97}");
    ASSERT_EQ(register_preview_handler(fake, VIEWER), true);
    EXPECT_EQ(fake.get(fake.current_user, GLB_KEY, ""), OWN);
    EXPECT_EQ(fake.get(fake.current_user, PROGID_KEY, ""), OWN);
}

// The user's choice is attached before the .glb default. The own ProgId is skipped because its key
// is already a default key. Empty names, names with a line feed or slash, and names with an
// embedded NUL attach nothing, even when the text before the NUL is the own ProgId. A program-file
// choice is skipped, but the .glb default is still attached.
TEST_F(InstallerPreviewFixture, TheProgIdsGlbResolvesToAreAttachedWhenUsable) {
    struct Case {
        const char* what;
        std::optional<std::string> choice, glb_default;
        std::vector<std::string> attached;  // after the two default keys
    };
    const auto key = [](const std::string& name) { return "Software\\Classes\\" + name + "\\shellex\\" + IID; };
    const std::vector<Case> cases = {
        {"none", std::nullopt, std::nullopt, {}},
        {"both, in order", "Glb.Choice", "glbfile", {key("Glb.Choice"), key("glbfile")}},
        {"own ProgId chosen", "kalvix.glb", std::nullopt, {}},
        {"program file chosen", "Applications\\other.exe", "glbfile", {key("glbfile")}},
        {"empty and line feed", "", "a\nb", {}},
        {"slash", "a/b", std::nullopt, {}},
        {"embedded NUL", "kalvix.glb\0X"s, "Y\0Z"s, {}},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
        if (c.choice) fake.put(fake.current_user, USER_CHOICE, "ProgId", *c.choice);
        if (c.glb_default) fake.put(fake.local_machine, "Software\\Classes\\.glb", "", *c.glb_default);
        ASSERT_EQ(register_preview_handler(fake, VIEWER), true) << c.what;
        std::string list = GLB_KEY + "\n" + PROGID_KEY;
        for (const std::string& k : c.attached) {
            list += "\n" + k;
            EXPECT_EQ(fake.get(fake.current_user, k, ""), OWN) << c.what;
        }
        EXPECT_EQ(fake.get(fake.current_user, CLSID, "AssociationPaths"), list) << c.what;
        // Nothing outside the named keys: the classes hold .glb, kalvix.glb, the CLSID and what was attached.
        std::size_t attached = 0;
        // Only attached shellex keys hold exactly OWN as their value, so the count is the two
        // defaults plus each case's keys; any extra attachment would raise it.
        for (const std::string& line : fake.dump(fake.current_user)) attached += line.ends_with("|=" + OWN);
        EXPECT_EQ(attached, 2 + c.attached.size()) << c.what;
    }
}

// The stored list has CRLF line ends, a key without the shellex suffix, a blank line and a key
// with an embedded NUL. Only the two well-formed keys survive the read, with the carriage returns
// trimmed.
TEST_F(InstallerPreviewFixture, StoredAssociationPathsAreReadLineByLineAndKeptAhead) {
    const std::string old_key = "Software\\Classes\\Old.Glb\\shellex\\" + IID;
    fake.put(fake.current_user, CLSID, "AssociationPaths",
             old_key + "\r\n" + "Software\\Classes\\NoSuffix\r\n" + PROGID_KEY + "\r\n" + "\n" +
                 "Software\\Classes\\X\0Y\\shellex\\"s + IID + "\n");
    EXPECT_THAT(read_association_paths(fake).value(), ElementsAre(old_key, PROGID_KEY));
    ASSERT_EQ(register_preview_handler(fake, VIEWER), true);
    // Install keeps the stored keys first in their order and appends only GLB_KEY, so PROGID_KEY
    // is not listed twice.
    EXPECT_EQ(fake.get(fake.current_user, CLSID, "AssociationPaths"), old_key + "\n" + PROGID_KEY + "\n" + GLB_KEY);

    // An empty stored list reads as an empty list, not as an error.
    fake.put(fake.current_user, CLSID, "AssociationPaths", "");
    EXPECT_THAT(read_association_paths(fake).value(), IsEmpty());
    // The classes prefix and the shellex suffix share a backslash, so a path with nothing between
    // them still passes.
    EXPECT_TRUE(is_association_path("Software\\Classes\\shellex\\" + IID));  // the two tests overlap
    // The prefix is compared case-sensitively, so a lower-case path is rejected.
    EXPECT_FALSE(is_association_path("software\\classes\\.glb\\shellex\\" + IID));
}

// PROGID_KEY is listed but has since been taken over; other_key names this class in lower case;
// unlisted_key names it but is not listed. A second preview handler entry also sits under
// HANDLERS.
TEST_F(InstallerPreviewFixture, UninstallDetachesOnlyListedKeysThatStillNameThisClass) {
    const std::string other_key = "Software\\Classes\\Other\\shellex\\" + IID;
    const std::string unlisted_key = "Software\\Classes\\Unlisted\\shellex\\" + IID;
    ASSERT_EQ(register_preview_handler(fake, VIEWER), true);
    fake.put(fake.current_user, CLSID, "AssociationPaths", GLB_KEY + "\n" + PROGID_KEY + "\n" + other_key);
    fake.put(fake.current_user, PROGID_KEY, "", "{AAAAAAAA-0000-0000-0000-000000000001}");  // taken over since
    fake.put(fake.current_user, other_key, "", "{10ae1e7c-1c90-4cab-828e-3907ccd22e97}");
    fake.put(fake.current_user, unlisted_key, "", OWN);
    fake.put(fake.current_user, HANDLERS, "{AAAAAAAA-0000-0000-0000-000000000001}", "Another");

    // Uninstall clears GLB_KEY and other_key, the latter matched ignoring case. It leaves the
    // taken-over and unlisted values and the other handler entry, and deletes the whole CLSID
    // tree.
    ASSERT_EQ(unregister_preview_handler(fake, VIEWER), true);
    EXPECT_EQ(fake.dump(fake.current_user),
              with({}, {PROGID_KEY + "|={AAAAAAAA-0000-0000-0000-000000000001}", unlisted_key + "|=" + OWN,
                        HANDLERS + "|{AAAAAAAA-0000-0000-0000-000000000001}=Another"}));
    EXPECT_TRUE(fake.has_key(fake.current_user, GLB_KEY));  // the shellex keys themselves stay
    EXPECT_FALSE(fake.has_key(fake.current_user, CLSID));
}

// A registration that points at another folder's DLL is not this uninstaller's: the result is
// false and nothing changes.
TEST_F(InstallerPreviewFixture, UninstallLeavesAnotherFolderOrMachineWideRegistrationAlone) {
    fake.add_folder(u"D:\\Elsewhere");
    fake.add_file(u"D:\\Elsewhere\\kalvix-preview.dll");
    ASSERT_EQ(register_preview_handler(fake, u"D:\\Elsewhere\\kalvix.exe"), true);
    const auto before = fake.dump(fake.current_user);
    EXPECT_EQ(unregister_preview_handler(fake, VIEWER), false);
    EXPECT_EQ(fake.dump(fake.current_user), before);

    // A machine-wide registration alone also gives false, because only the per-user class is
    // considered.
    FakeSystem machine_only;
    machine_only.put(machine_only.local_machine, CLSID + "\\InprocServer32", "", "C:\\Kalvix Tools\\kalvix-preview.dll");
    EXPECT_EQ(unregister_preview_handler(machine_only, VIEWER), false);

    // Without a stored list the two default keys are detached, nothing else.
    FakeSystem no_list;
    // The stored DLL path differs only in letter case and still counts as this folder's.
    no_list.put(no_list.current_user, CLSID + "\\InprocServer32", "", "c:\\kalvix tools\\KALVIX-PREVIEW.DLL");
    no_list.put(no_list.current_user, GLB_KEY, "", OWN);
    no_list.put(no_list.current_user, "Software\\Classes\\Chosen\\shellex\\" + IID, "", OWN);
    EXPECT_EQ(unregister_preview_handler(no_list, VIEWER), true);
    EXPECT_EQ(no_list.dump(no_list.current_user), with({}, {"Software\\Classes\\Chosen\\shellex\\" + IID + "|=" + OWN}));

    // The viewer's folder is unknown to this fake, so resolving it fails with path-not-found, an
    // error rather than false.
    FakeSystem gone;  // the folder itself must exist
    EXPECT_EQ(unregister_preview_handler(gone, u"C:\\Gone\\kalvix.exe").error(),
              (InstallError{ERROR_PATH_NOT_FOUND_CODE, {}}));
}

// Refusing the InprocServer32 writes stops registration at the first one. Only the two CLSID
// values written before it remain, and the error carries code 5.
TEST_F(InstallerPreviewFixture, RefusedWritesStopAtOnceAndKeepWhatWasWritten) {
    // P3 refused: P1 and P2 stay.
    fake.fault = [](Call call, const std::string& key, const std::string&) {
        return call == Call::set_string && key.ends_with("InprocServer32") ? 5u : 0u;
    };
    EXPECT_EQ(register_preview_handler(fake, VIEWER).error(), (InstallError{5, {}}));
    EXPECT_EQ(fake.dump(fake.current_user),
              with({}, {CLSID + "|=kalvix GLB Preview", CLSID + "|AppID={6d2b5079-2f0b-48dd-ab7f-97cec514d30b}"}));

    // The second attachment refused: the first key stays attached and listed.
    FakeSystem second;
    second.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
    second.fault = [](Call call, const std::string& key, const std::string&) {
        return call == Call::set_string && key.find("kalvix.glb\\shellex") != std::string::npos ? 5u : 0u;
    };
    EXPECT_EQ(register_preview_handler(second, VIEWER).error(), (InstallError{5, {}}));
    EXPECT_EQ(second.dump(second.current_user),
              with(class_entries(), {CLSID + "|AssociationPaths=" + GLB_KEY + "\n" + PROGID_KEY, GLB_KEY + "|=" + OWN}));
    EXPECT_EQ(second.open_handles(), 0);
}

}  // namespace
}  // namespace kalvix::installer
