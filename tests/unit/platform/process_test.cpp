/*
 * Tests the platform layer that makes paths absolute, finds the running program, builds Windows
 * command lines and starts detached processes, together with the viewer's launch of the studio
 * program from the folder of a given executable. make_absolute is checked to work lexically, so
 * paths that do not exist still fold. On Windows a real recording program is started with each
 * argument, and what it received is compared with windows_command_line; elsewhere a shell script
 * records its argument count and its arguments.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.hpp"
#include "platform/process.hpp"
#include "viewer/studio_launch.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvix {
namespace {

TEST(MakeAbsolute, EmptyPathFails) {
    auto result = platform::make_absolute("");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "cannot make an empty path absolute");
}

TEST(MakeAbsolute, FoldsDotsWithoutTouchingFiles) {
    struct Case {
        const char* given;
        const char* expected;
    };
#ifdef _WIN32
    // Forward slashes come back as backslashes, and '..' cannot climb above the drive.
    const Case cases[] = {
        {"C:\\a\\.\\b\\..\\c.stl", "C:\\a\\c.stl"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:/nowhere/./m.obj", "C:\\nowhere\\m.obj"},
    };
#else
    // '..' above the root stays at the root, repeated slashes collapse and a trailing slash is
    // kept. '..' removes the previous component without resolving it, so /no/such/link need not
    // exist.
    const Case cases[] = {
        {"/a/./b/../c.stl", "/a/c.stl"},
        {"/../../x", "/x"},
        {"//nowhere///m.obj", "/nowhere/m.obj"},
        {"/a/b/..", "/a"},
        {"/a/b/", "/a/b/"},
        {"/..", "/"},
        {"/no/such/link/../file", "/no/such/file"},
    };
#endif
    for (const Case& c : cases) {
        auto result = platform::make_absolute(c.given);
        ASSERT_TRUE(result) << c.given;
        EXPECT_EQ(result->string(), c.expected) << c.given;
    }
}

TEST(MakeAbsolute, RelativePathsJoinTheCurrentDirectory) {
    const auto cwd = std::filesystem::current_path();
    auto result = platform::make_absolute("sub/../model with space.stl");
    ASSERT_TRUE(result);
    // The '..' cancels 'sub' before the join, and the space is kept as it is.
    EXPECT_EQ(*result, cwd / "model with space.stl");
    auto dot = platform::make_absolute(".");
    ASSERT_TRUE(dot);
    // A lone '.' folds away entirely, leaving the directory without a trailing dot.
    EXPECT_EQ(*dot, cwd);
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const wchar_t* argument;
        const wchar_t* line;
    };
    // The program is always quoted, but the argument is quoted only when it is empty or holds a
    // space or tab. Inside quotes, backslashes are doubled only where they come before a quote or
    // the closing quote. In the seventh case, a, two backslashes, a quote and b c becomes four
    // backslashes plus one that escapes the quote; in the last case the single backslash before b
    // is kept.
    const Case cases[] = {
        {L"C:\\m\\cube.glb", L"\"C:\\k\\kalvix-studio.exe\" C:\\m\\cube.glb"},
        {L"C:\\my models\\cube.glb", L"\"C:\\k\\kalvix-studio.exe\" \"C:\\my models\\cube.glb\""},
        {L"", L"\"C:\\k\\kalvix-studio.exe\" \"\""},
        {L"a\tb", L"\"C:\\k\\kalvix-studio.exe\" \"a\tb\""},
        {L"C:\\dir with space\\", L"\"C:\\k\\kalvix-studio.exe\" \"C:\\dir with space\\\\\""},
        {L"say \"hi\"", L"\"C:\\k\\kalvix-studio.exe\" \"say \\\"hi\\\"\""},
        {L"a\\\\\"b c", L"\"C:\\k\\kalvix-studio.exe\" \"a\\\\\\\\\\\"b c\""},
        {L"a\\b c", L"\"C:\\k\\kalvix-studio.exe\" \"a\\b c\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::windows_command_line(L"C:\\k\\kalvix-studio.exe", c.argument), c.line);
    }
}

TEST(ExecutablePath, IsTheRunningTestProgram) {
    auto path = platform::current_executable_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    EXPECT_TRUE(std::filesystem::exists(*path));
    // Only a substring is checked, so a platform suffix such as .exe does not matter.
    EXPECT_NE(path->filename().string().find("kalvix_tests"), std::string::npos);
}

TEST(LaunchStudio, FailuresName) {
    // A bare name has no parent folder to look in.
    auto no_folder = viewer::launch_studio_beside(std::filesystem::path("kalvix"), "m.stl");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().message, "Cannot locate kalvix folder");

    // An error from finding the executable is passed on unchanged.
    auto no_path = viewer::launch_studio_beside(std::unexpected(Error{"Access is denied. (os error 5)"}), "m.stl");
    ASSERT_FALSE(no_path);
    EXPECT_EQ(no_path.error().message, "Access is denied. (os error 5)");

    const auto folder = std::filesystem::temp_directory_path() / "kalvix no studio here";
    std::filesystem::create_directories(folder);
    auto missing = viewer::launch_studio_beside(folder / "kalvix", "m.stl");
    ASSERT_FALSE(missing);
    const std::string program = (folder / std::string(viewer::STUDIO_PROGRAM_NAME)).string();
    // rfind at position 0 tests that the message starts with the program's full path followed by
    // the system's reason.
    EXPECT_EQ(missing.error().message.rfind("Cannot open " + program + ": ", 0), 0u) << missing.error().message;
    EXPECT_NE(missing.error().message.find("(os error 2)"), std::string::npos) << missing.error().message;
    std::filesystem::remove_all(folder);
}

#ifdef _WIN32
// Reads what the stand-in program recorded: its command line, then its arguments.
std::vector<std::wstring> wait_for_record(const std::filesystem::path& record) {
    // Polls for up to 1000 × 10 ms = 10 s, since nothing reports when the detached process has
    // written its record.
    for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are taken as raw wchar_t units; a trailing odd byte is dropped.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::vector<std::wstring> parts;
    // Each part ends in a NUL, so any text after the last NUL is not returned.
    for (std::size_t start = 0, end; (end = text.find(L'\0', start)) != std::wstring::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

TEST(StartDetached, TheProgramGetsExactlyItsOneArgument) {
    // A real program, copied into a folder with a space in its name, records what it was given.
    const auto tests = platform::current_executable_path();
    ASSERT_TRUE(tests);
    const auto stand_in = tests->parent_path() / L"kalvix_record_args.exe";
    ASSERT_TRUE(std::filesystem::exists(stand_in)) << stand_in.string();
    const auto folder =
        std::filesystem::temp_directory_path() / (L"kalvix start " + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const auto program = folder / L"record args.exe";
    // The copy puts a space in the program's path, which the command line must then quote.
    std::filesystem::copy_file(stand_in, program, std::filesystem::copy_options::overwrite_existing);

    const std::wstring arguments[] = {
        L"C:\\models\\cube.glb",
        L"C:\\my models\\cube.glb",
        L"",
        L"say \"hi\"",
        L"C:\\dir with space\\",
        L"C:\\trailing\\\\",
        L"a\\\\\"b c",
        L"a\\b c",
        L"tab\there",
        L"\\\\server\\share\\x.stl",
        L"\"\"",
        L"caf\u00E9 \U0001F600.obj",
    };
    int k = 0;
    for (const std::wstring& argument : arguments) {
        // A separate record per argument means a record left by an earlier start cannot be read
        // for this one.
        const auto record = folder / (L"record " + std::to_wstring(k++));
        ASSERT_TRUE(SetEnvironmentVariableW(L"KALVIX_RECORD_ARGS", record.c_str()));
        // Under Wine on a busy machine a start can fail for a moment (the test has seen it once,
        // 600 ms into a fresh prefix): what is tested is the command line, so a start is tried
        // again before it counts as a failure, and the failure says why.
        auto started = platform::start_detached(program, argument);
        for (int attempt = 1; !started && attempt < 3; ++attempt) {
            std::printf("start %d of \"%s\" failed: %s\n", attempt, record.string().c_str(),
                        started.error().message.c_str());
            std::this_thread::sleep_for(std::chrono::seconds(1));
            started = platform::start_detached(program, argument);
        }
        ASSERT_TRUE(started) << started.error().message;
        const auto parts = wait_for_record(record);
        // The three parts are the command line as received, the program path, and the single
        // argument as parsed; the last must equal the input exactly.
        ASSERT_EQ(parts.size(), 3u) << record.string();
        EXPECT_EQ(parts[0], platform::windows_command_line(program.native(), argument));
        EXPECT_EQ(parts[1], program.native());
        EXPECT_EQ(parts[2], argument) << record.string();
    }
    SetEnvironmentVariableW(L"KALVIX_RECORD_ARGS", nullptr);
    std::error_code ignored;
    // Cleanup errors go into ignored instead of being thrown.
    std::filesystem::remove_all(folder, ignored);
}
#endif

#ifndef _WIN32
TEST(LaunchStudio, StartsTheProgramBesideWithExactlyOneArgument) {
    const auto folder = std::filesystem::temp_directory_path() / ("kalvix launch " + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto record = folder / "args.txt";
    {
        std::ofstream script(folder / "kalvix-studio");
        // The script writes the argument count and then each argument on its own line to a
        // temporary file, then renames it, so the record appears complete or not at all.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << record.string() << ".tmp\"\nmv \""
               << record.string() << ".tmp\" \"" << record.string() << "\"\n";
    }
    // owner_all makes the script executable by its owner.
    std::filesystem::permissions(folder / "kalvix-studio", std::filesystem::perms::owner_all);
    // Spaces and both kinds of quote would split or change the argument if it passed through a
    // shell command line; a count of 1 shows it was not split.
    const std::filesystem::path model = "/some dir/with 'quotes' and \"more\"/cube.stl";
    ASSERT_TRUE(viewer::launch_studio_beside(folder / "kalvix", model));
    // Waits up to 500 × 10 ms = 5 s for the detached script to finish.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, model.string());
    std::filesystem::remove_all(folder);
}

TEST(LaunchStudio, ANonProgramIsReported) {
    const auto folder = std::filesystem::temp_directory_path() / ("kalvix noexec " + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The file is written without execute permission, so the launch itself fails with error 13.
    std::ofstream(folder / "kalvix-studio") << "not a program";
    auto result = viewer::launch_studio_beside(folder / "kalvix", "m.stl");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("Permission denied (os error 13)"), std::string::npos)
        << result.error().message;
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace
}  // namespace kalvix
