/*
 * Drives the installer's entry points through FakeSystem and checks their fixed texts, switch
 * parsing and whole install and uninstall runs. Each run goes through run_with, which clears the
 * recorded boxes and notification count, so the checks see only that run's exit code, message box,
 * notifications and per-user registry. A few tests share one fake across runs, so each run's
 * outcome depends on what the earlier ones left. Refused registry writes are forced through
 * FakeSystem::fault.
 */
#include "installer/installer.hpp"

#include <gtest/gtest.h>

#include "installer/registry_access.hpp"
#include "unit/installer/fake_system.hpp"

namespace kalvix::installer {
namespace {

using testing::Call;
using testing::FakeSystem;

// Sizes are UTF-8 bytes: the error prefix has 14 Japanese characters of three bytes each plus two
// line feeds, 42 + 2 = 44.
TEST(InstallerTexts, HaveTheirExactUtf8Lengths) {
    const std::pair<std::string_view, std::size_t> texts[] = {
        {CAPTION_INSTALL, 16},           {CAPTION_UNINSTALL, 22},        {ERROR_PREFIX, 44},
        {MSG_VIEWER_MISSING, 60},        {MSG_DLL_MISSING, 68},          {MSG_INSTALLED, 253},
        {MSG_INSTALLED_WITH_PREVIEW, 374}, {MSG_NOTHING_TO_UNINSTALL, 143}, {MSG_UNINSTALLED, 177},
        {MSG_PREVIEW_REGISTERED, 146},   {MSG_NO_PREVIEW_TO_REMOVE, 83}, {MSG_PREVIEW_REMOVED, 74},
    };
    for (const auto& [text, bytes] : texts) EXPECT_EQ(text.size(), bytes) << text;
    EXPECT_EQ(ERROR_PREFIX, "操作を完了できませんでした。\n\n");
}

// Only exact, case-sensitive matches count. Repeats and order make no difference, unknown
// arguments such as "x" are ignored without error, and a switch behind a lone surrogate unit is
// not recognised.
TEST(InstallerOptions, OnlyExactArgumentsCount) {
    struct Case {
        std::vector<Units> arguments;
        bool silent, preview_only;
    };
    const std::vector<Case> cases = {
        {{}, false, false},
        {{u"--silent"}, true, false},
        {{u"--preview-only", u"--silent"}, true, true},
        {{u"--silent", u"--preview-only", u"--silent"}, true, true},
        {{u"--Silent", u"--silent=1", u" --silent", u"-silent", u"--preview"}, false, false},
        {{u"\xD800--silent", u"x"}, false, false},
    };
    for (const Case& c : cases) {
        const InstallerOptions options = read_options(c.arguments);
        EXPECT_EQ(options.silent, c.silent);
        EXPECT_EQ(options.preview_only, c.preview_only);
    }
}

// Every run uses the fixture's fake, which holds kalvix.exe and kalvix-preview.dll beside the
// default program path.
struct InstallerRunFixture : testing::KalvixFolderTest {
    // Runs one program with the arguments; returns the exit code.
    int run_with(bool uninstall, std::vector<Units> arguments = {}) {
        fake.command_arguments = std::move(arguments);
        fake.boxes.clear();
        fake.notifications = 0;
        return run(fake, uninstall);
    }
    // ASSERT_EQ leaves only this helper when the box count is wrong; the calling test keeps
    // running.
    void expect_box(std::string_view caption, std::string_view text, std::uint32_t flags) {
        ASSERT_EQ(fake.boxes.size(), 1u);
        EXPECT_EQ(fake.boxes[0].caption, caption);
        EXPECT_EQ(fake.boxes[0].text, text);
        EXPECT_EQ(fake.boxes[0].flags, flags);
    }
};

// The steps share one fake and build on each other: a full install, then preview removal done
// twice, then preview registration, then full uninstall done twice, then a silent run. A
// notification comes only when something was changed, and the per-user registry ends up empty.
TEST_F(InstallerRunFixture, EachOperationShowsItsResult) {
    struct Step {
        bool uninstall;
        std::vector<Units> arguments;
        std::string_view text;
        int notifications;
    };
    const std::vector<Step> steps = {
        {false, {}, MSG_INSTALLED_WITH_PREVIEW, 1},
        {true, {u"--preview-only"}, MSG_PREVIEW_REMOVED, 1},
        {true, {u"--preview-only"}, MSG_NO_PREVIEW_TO_REMOVE, 0},
        {false, {u"--preview-only"}, MSG_PREVIEW_REGISTERED, 1},
        {true, {}, MSG_UNINSTALLED, 1},
        {true, {}, MSG_NOTHING_TO_UNINSTALL, 0},
        {true, {u"--silent"}, {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.text));
        EXPECT_EQ(run_with(step.uninstall, step.arguments), 0);
        if (step.text.empty()) {
            EXPECT_TRUE(fake.boxes.empty());
        } else {
            expect_box(step.uninstall ? CAPTION_UNINSTALL : CAPTION_INSTALL, step.text, MB_ICONINFORMATION_FLAGS);
        }
        EXPECT_EQ(fake.notifications, step.notifications);
    }
    EXPECT_TRUE(fake.dump(fake.current_user).empty());

    // Removes the library, which is the last file that add_kalvix_files adds, so a plain install
    // still succeeds but reports no preview.
    fake.files.pop_back();  // no library: the application alone
    EXPECT_EQ(run_with(false), 0);
    expect_box(CAPTION_INSTALL, MSG_INSTALLED, MB_ICONINFORMATION_FLAGS);
}

// Every failure exits with 1 and shows the prefix followed by the message, with the error icon.
TEST_F(InstallerRunFixture, FailuresShowThePrefixedErrorAndExitWithOne) {
    fake.files.pop_back();
    EXPECT_EQ(run_with(false, {u"--preview-only"}), 1);
    expect_box(CAPTION_INSTALL, std::string(ERROR_PREFIX) + std::string(MSG_DLL_MISSING), MB_ICONERROR_FLAGS);
    EXPECT_TRUE(fake.dump(fake.current_user).empty());
    EXPECT_EQ(fake.notifications, 0);

    // With no files at all the viewer check fails before any key is created.
    fake.files.clear();
    EXPECT_EQ(run_with(false), 1);
    expect_box(CAPTION_INSTALL, std::string(ERROR_PREFIX) + std::string(MSG_VIEWER_MISSING), MB_ICONERROR_FLAGS);
    EXPECT_TRUE(fake.current_user.subkeys.empty());  // found before any registry access

    // The silent switch suppresses the error box as well, but the exit code still reports the
    // failure.
    EXPECT_EQ(run_with(false, {u"--silent"}), 1);
    EXPECT_TRUE(fake.boxes.empty());

    // A failing executable_path answer makes even uninstall fail, and its code 122 reaches the
    // text.
    fake.program = PathAnswer{122, {}};
    EXPECT_EQ(run_with(true), 1);
    expect_box(CAPTION_UNINSTALL, std::string(ERROR_PREFIX) + "Error 122. (os error 122)", MB_ICONERROR_FLAGS);
}

// Only the ApplicationName write under Capabilities is refused, with code 5. The run stops there,
// keeps the two values written before it and sends no notification.
TEST_F(InstallerRunFixture, ARefusedWriteShowsTheSystemTextAndKeepsWhatWasWritten) {
    fake.fault = [](Call call, const std::string& key, const std::string& name) {
        return call == Call::set_string && key.ends_with("Capabilities") && name == "ApplicationName" ? 5u : 0u;
    };
    EXPECT_EQ(run_with(false), 1);
    expect_box(CAPTION_INSTALL, std::string(ERROR_PREFIX) + "Access is denied. (os error 5)", MB_ICONERROR_FLAGS);
    EXPECT_EQ(fake.dump(fake.current_user).size(), 2u);  // the command and the friendly name
    EXPECT_EQ(fake.notifications, 0);
}

// The viewer is looked up beside the running program, so a D: install writes that quoted path into
// the open command.
TEST_F(InstallerRunFixture, TheProgramFolderDecidesWhatIsRegistered) {
    fake.add_folder(u"D:\\Ünïcode Folder");
    fake.add_file(u"D:\\Ünïcode Folder\\kalvix.exe");
    fake.program = PathAnswer{0, u"D:\\Ünïcode Folder\\kalvix_install.exe"};
    EXPECT_EQ(run_with(false), 0);
    EXPECT_EQ(fake.get(fake.current_user, "Software\\Classes\\kalvix.stl\\shell\\open\\command", ""),
              "\"D:\\Ünïcode Folder\\kalvix.exe\" \"%1\"");
    // An uninstaller in C:\Kalvix Tools does not own the D: registration and reports that there is
    // nothing to uninstall.
    fake.program = PathAnswer{0, u"C:\\Kalvix Tools\\kalvix_uninstall.exe"};
    EXPECT_EQ(run_with(true), 0);
    expect_box(CAPTION_UNINSTALL, MSG_NOTHING_TO_UNINSTALL, MB_ICONINFORMATION_FLAGS);
}

}  // namespace
}  // namespace kalvix::installer
