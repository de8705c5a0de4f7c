/*
 * Tests register_all and unregister_all by comparing the fake's dump of the current-user tree with
 * a table of expected entries. application_entries builds the application and per-extension part
 * of that table, and without_preview filters the preview-handler entries out so they can be
 * counted apart. The fixture supplies a FakeSystem `fake` with the program's files in place;
 * dropping its last file leaves the preview entries unwritten. The tests check repeated installs,
 * an uninstall that restores the earlier state, case-insensitive matching, sparing other installs
 * and user edits, and stopping at the first refused call without a change notification.
 */
#include "installer/windows_associations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/installer/fake_system.hpp"

namespace kalvix::installer {
namespace {

using ::testing::IsEmpty;
using testing::Call;
using testing::FakeSystem;

constexpr const char16_t* VIEWER = u"C:\\Kalvix Tools\\kalvix.exe";
// The open command for VIEWER, as a dump shows it, without the trailing NUL.
const std::string CMD = "\"C:\\Kalvix Tools\\kalvix.exe\" \"%1\"";
const std::string APP = "Software\\Classes\\Applications\\kalvix.exe";
const std::string CAPS = "Software\\kalvix\\Capabilities";
// Prefix of the preview handler's class key, used to pick out preview entries.
const std::string CLSID = "Software\\Classes\\CLSID\\{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}";

// What register_all writes for the application and the four extensions, as FakeSystem::dump lists it.
std::vector<std::string> application_entries(const std::string& command = CMD) {
    // Dump lines have the form "key|name=data", and an empty name is the key's default value.
    std::vector<std::string> entries = {
        APP + "\\shell\\open\\command|=" + command,
        APP + "|FriendlyAppName=kalvix",
        CAPS + "|ApplicationName=kalvix",
        CAPS + "|ApplicationDescription=View GLB, glTF, OBJ, and STL models.",
        "Software\\RegisteredApplications|kalvix=Software\\kalvix\\Capabilities",
    };
    const std::pair<const char*, const char*> extensions[] = {
        {"glb", "GLB"}, {"gltf", "GLTF"}, {"obj", "OBJ"}, {"stl", "STL"}};
    // Each extension adds five entries: a supported type, a type description, an open command, an
    // OpenWithProgids link and a capability association.
    for (const auto& [ext, upper] : extensions) {
        const std::string progid = std::string("kalvix.") + ext;
        entries.push_back(APP + "\\SupportedTypes|." + ext + "=");
        entries.push_back("Software\\Classes\\" + progid + "|=" + upper + " 3D model");
        entries.push_back("Software\\Classes\\" + progid + "\\shell\\open\\command|=" + command);
        entries.push_back("Software\\Classes\\." + std::string(ext) + "\\OpenWithProgids|" + progid + "=");
        entries.push_back(CAPS + "\\FileAssociations|." + std::string(ext) + "=" + progid);
    }
    // Sorted because the comparisons with dump are order-sensitive and expect dump's lines in this
    // order.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A line is a preview entry if its key lies under the CLSID key or under any shellex key, or if it
// mentions PreviewHandlers.
bool is_preview_entry(const std::string& line) {
    return line.starts_with(CLSID) || line.find("\\shellex\\") != std::string::npos ||
           line.find("PreviewHandlers") != std::string::npos;
}

std::vector<std::string> without_preview(const std::vector<std::string>& dump) {
    std::vector<std::string> kept;
    for (const std::string& line : dump) {
        if (!is_preview_entry(line)) kept.push_back(line);
    }
    return kept;
}

using InstallerAssociationsFixture = testing::KalvixFolderTest;

TEST_F(InstallerAssociationsFixture, InstallWritesExactlyTheTableAndThePreviewEntries) {
    ASSERT_EQ(register_all(fake, VIEWER), true);
    const auto dump = fake.dump(fake.current_user);
    EXPECT_EQ(without_preview(dump), application_entries());
    EXPECT_EQ(dump.size(), application_entries().size() + 8);  // P1-P5, the list and two attached keys
    // Install only adds its type to OpenWithProgids and leaves the extension's default value
    // alone.
    EXPECT_EQ(fake.get(fake.current_user, "Software\\Classes\\.glb", ""), std::nullopt);
    EXPECT_EQ(fake.notifications, 1);

    // A second install adds nothing.
    ASSERT_EQ(register_all(fake, VIEWER), true);
    // A repeated install leaves the tree unchanged.
    EXPECT_EQ(fake.dump(fake.current_user), dump);
    EXPECT_EQ(fake.open_handles(), 0);
}

TEST_F(InstallerAssociationsFixture, InstallWithoutTheLibraryRegistersTheApplicationOnly) {
    fake.files.pop_back();
    // A missing preview library is not an error: the result is false, and the application entries
    // are still written.
    ASSERT_EQ(register_all(fake, VIEWER), false);
    EXPECT_EQ(fake.dump(fake.current_user), application_entries());
    EXPECT_EQ(fake.notifications, 1);

    fake.files.clear();
    EXPECT_EQ(register_all(fake, VIEWER).error().message, "kalvix.exe was not found beside the installer");
}

TEST_F(InstallerAssociationsFixture, InstallThenUninstallLeavesNoValue) {
    // Another program's OpenWithProgids entry must survive the round trip.
    fake.put(fake.current_user, "Software\\Classes\\.obj\\OpenWithProgids", "Other.obj", "");
    const auto before = fake.dump(fake.current_user);
    ASSERT_TRUE(register_all(fake, VIEWER));
    ASSERT_EQ(unregister_all(fake, VIEWER), true);
    EXPECT_EQ(fake.dump(fake.current_user), before);
    EXPECT_TRUE(fake.has_key(fake.current_user, "Software\\kalvix"));  // the parent stays
    EXPECT_FALSE(fake.has_key(fake.current_user, APP));
    EXPECT_EQ(fake.notifications, 2);

    EXPECT_EQ(unregister_all(fake, VIEWER), false);  // a second time finds nothing
    // An uninstall that removed nothing sends no notification.
    EXPECT_EQ(fake.notifications, 2);
}

TEST_F(InstallerAssociationsFixture, UninstallMatchesTheCommandIgnoringCase) {
    ASSERT_TRUE(register_all(fake, VIEWER));
    // The stored command differs from the expected one only in letter case.
    fake.put(fake.current_user, APP + "\\shell\\open\\command", "", "\"c:\\KALVIX TOOLS\\Kalvix.exe\" \"%1\"");
    ASSERT_EQ(unregister_all(fake, VIEWER), true);
    EXPECT_THAT(fake.dump(fake.current_user), IsEmpty());
}

TEST_F(InstallerAssociationsFixture, UninstallLeavesAnotherFolderAndChangedEntriesAlone) {
    fake.add_folder(u"D:\\Other");
    fake.add_file(u"D:\\Other\\kalvix.exe");
    fake.add_file(u"D:\\Other\\kalvix-preview.dll");
    ASSERT_TRUE(register_all(fake, u"D:\\Other\\kalvix.exe"));
    const auto other = fake.dump(fake.current_user);
    // The commands point at D:\Other, so nothing counts as this viewer's, and neither the tree nor
    // the notification count changes.
    EXPECT_EQ(unregister_all(fake, VIEWER), false);
    EXPECT_EQ(fake.dump(fake.current_user), other);
    EXPECT_EQ(fake.notifications, 1);

    // The application is the other folder's, the preview handler this one's: only the latter goes.
    FakeSystem mixed;
    mixed.add_folder(u"D:\\Other");
    mixed.add_file(u"D:\\Other\\kalvix.exe");
    mixed.add_file(u"C:\\Kalvix Tools\\kalvix-preview.dll");
    // False because this install found no preview library beside D:\Other, although one exists in
    // the other folder.
    ASSERT_EQ(register_all(mixed, u"D:\\Other\\kalvix.exe"), false);
    const auto application = mixed.dump(mixed.current_user);
    mixed.add_file(u"C:\\Kalvix Tools\\kalvix.exe");
    // This install rewrites the application entries for VIEWER and adds the preview entries.
    ASSERT_EQ(register_all(mixed, VIEWER), true);
    // Pointing the commands back at D:\Other makes the application entries belong to that folder
    // again.
    mixed.put(mixed.current_user, APP + "\\shell\\open\\command", "", "\"D:\\Other\\kalvix.exe\" \"%1\"");
    for (const char* ext : {"glb", "gltf", "obj", "stl"}) {
        mixed.put(mixed.current_user, std::string("Software\\Classes\\kalvix.") + ext + "\\shell\\open\\command", "",
                  "\"D:\\Other\\kalvix.exe\" \"%1\"");
    }
    EXPECT_EQ(unregister_all(mixed, VIEWER), true);
    EXPECT_EQ(mixed.dump(mixed.current_user), application);
    // Two installs and one uninstall, one notification each.
    EXPECT_EQ(mixed.notifications, 3);
}

TEST_F(InstallerAssociationsFixture, UninstallKeepsWhatTheUserChanged) {
    ASSERT_TRUE(register_all(fake, VIEWER));
    const std::string obj_command = "Software\\Classes\\kalvix.obj\\shell\\open\\command";
    fake.put(fake.current_user, obj_command, "", "\"C:\\Other\\viewer.exe\" \"%1\"");
    fake.put(fake.current_user, "Software\\Classes\\.stl\\OpenWithProgids", "kalvix.stl", "not empty");
    fake.put(fake.current_user, "Software\\RegisteredApplications", "kalvix", "Software\\Someone\\Capabilities");
    ASSERT_EQ(unregister_all(fake, VIEWER), true);
    // The changed obj command keeps kalvix.obj and its description. Non-empty OpenWithProgids data
    // and a RegisteredApplications value pointing elsewhere are kept too.
    EXPECT_EQ(fake.dump(fake.current_user),
              std::vector<std::string>({
                  "Software\\Classes\\.stl\\OpenWithProgids|kalvix.stl=not empty",
                  obj_command + "|=\"C:\\Other\\viewer.exe\" \"%1\"",
                  "Software\\Classes\\kalvix.obj|=OBJ 3D model",
                  "Software\\RegisteredApplications|kalvix=Software\\Someone\\Capabilities",
              }));
}

TEST_F(InstallerAssociationsFixture, ARefusedCallStopsTheLoopWithoutNotifying) {
    // Refuses only the write of the obj open command.
    fake.fault = [](Call call, const std::string& key, const std::string&) {
        return call == Call::set_string && key.ends_with("kalvix.obj\\shell\\open\\command") ? 5u : 0u;
    };
    EXPECT_EQ(register_all(fake, VIEWER).error(), (InstallError{5, {}}));
    const auto dump = fake.dump(fake.current_user);
    const auto has = [&](const std::string& text) {
        return std::any_of(dump.begin(), dump.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // glb and gltf were fully written before the refusal. For obj, only the description was
    // written before its command. stl, RegisteredApplications and the preview entries come later,
    // so none of them exist.
    EXPECT_TRUE(has("FileAssociations|.gltf=kalvix.gltf"));
    EXPECT_TRUE(has("Software\\Classes\\kalvix.obj|=OBJ 3D model"));
    EXPECT_FALSE(has(".obj\\OpenWithProgids"));
    EXPECT_FALSE(has("stl"));
    EXPECT_FALSE(has("RegisteredApplications"));
    EXPECT_FALSE(has(CLSID));
    EXPECT_EQ(fake.notifications, 0);

    // Uninstall refused half way: the preview registration and the earlier extensions are gone.
    FakeSystem removing;
    removing.add_kalvix_files();
    ASSERT_TRUE(register_all(removing, VIEWER));
    // Refuses only the deletion of the obj type key.
    removing.fault = [](Call call, const std::string& key, const std::string&) {
        return call == Call::delete_tree && key.ends_with("kalvix.obj") ? 5u : 0u;
    };
    EXPECT_EQ(unregister_all(removing, VIEWER).error(), (InstallError{5, {}}));
    // The preview entries and gltf were removed before obj was reached, while obj's link and the
    // application key come later and remain.
    EXPECT_FALSE(removing.has_key(removing.current_user, CLSID));
    EXPECT_FALSE(removing.has_key(removing.current_user, "Software\\Classes\\kalvix.gltf"));
    EXPECT_TRUE(removing.has_key(removing.current_user, "Software\\Classes\\kalvix.obj"));
    EXPECT_TRUE(removing.get(removing.current_user, "Software\\Classes\\.obj\\OpenWithProgids", "kalvix.obj"));
    EXPECT_TRUE(removing.has_key(removing.current_user, APP));
    EXPECT_EQ(removing.notifications, 1);  // the install's only
}

}  // namespace
}  // namespace kalvix::installer
