#pragma once
// The viewer as an application for the current user: its Open with entries for the four model
// extensions, its capabilities, and (through the preview registration) the GLB preview handler.
// The default program of an extension is never set; the user chooses the viewer in Open with.
#include <array>
#include <string_view>

#include "installer/registry_access.hpp"

namespace kalvix::installer {

inline constexpr std::string_view APPLICATION_KEY = "Software\\Classes\\Applications\\kalvix.exe";
inline constexpr std::string_view CAPABILITIES_KEY = "Software\\kalvix\\Capabilities";
inline constexpr std::string_view REGISTERED_APPLICATIONS_KEY = "Software\\RegisteredApplications";
inline constexpr std::array<std::string_view, 4> SUPPORTED_EXTENSIONS = {"glb", "gltf", "obj", "stl"};

// True when the preview handler was registered as well, false when its library is missing.
InstallResult<bool> register_all(System& system, std::u16string_view viewer_path);
// True when anything registered from this folder was removed.
InstallResult<bool> unregister_all(System& system, std::u16string_view viewer_path);

}  // namespace kalvix::installer
