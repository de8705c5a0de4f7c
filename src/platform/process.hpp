#pragma once
// The running program's own location and starting another program beside it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kalvix::platform {

// Full path of the running executable. The error is the system's message.
Result<std::filesystem::path> current_executable_path();

// Starts program with exactly one argument and does not wait for it. The new process inherits the
// current directory, the environment and the standard streams. The error is the system's message.
Result<void> start_detached(const std::filesystem::path& program, const std::filesystem::path& argument);

// The Windows command line for program and one argument: the program in double quotes, a space,
// then the argument, quoted and escaped so that the usual Windows argument splitting gives back
// exactly these two strings.
std::wstring windows_command_line(std::wstring_view program, std::wstring_view argument);

}  // namespace kalvix::platform
