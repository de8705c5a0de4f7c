#pragma once
// The preview handler's COM class for the current user and its attachment to .glb files, which
// never displaces another program's preview handler.
#include <string>
#include <string_view>
#include <vector>

#include "installer/registry_access.hpp"
#include "preview/preview_clsid.hpp"

namespace kalvix::installer {

// The class the preview library serves.
inline constexpr std::string_view PREVIEW_HANDLER_CLSID = PREVIEW_HANDLER_CLSID_TEXT;
inline constexpr std::u16string_view PREVIEW_DLL_FILE_NAME = PREVIEW_LIBRARY_NAME_U16;
inline const std::string CLSID_KEY = std::string("Software\\Classes\\CLSID\\") + PREVIEW_HANDLER_CLSID_TEXT;
inline constexpr std::string_view PREVIEW_HANDLER_NAME = "kalvix GLB Preview";
// The AppID of the system's preview host process.
inline constexpr std::string_view PREVIEW_HOST_APPID = "{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
inline constexpr std::string_view PREVIEW_HANDLERS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";
// IPreviewHandler: the shell looks for a preview handler under this subkey of "shellex".
inline constexpr std::string_view PREVIEW_HANDLER_IID = "{8895b1c6-b41f-4c1c-a562-0d564250836f}";
inline constexpr std::string_view USER_CHOICE_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.glb\\UserChoice";
inline constexpr std::string_view ASSOCIATION_PATHS_VALUE = "AssociationPaths";
inline constexpr std::string_view CLASSES_PREFIX = "Software\\Classes\\";

// "Software\Classes\" + name + "\shellex\" + PREVIEW_HANDLER_IID.
std::string association_path(std::string_view name);
// Those of ".glb" and "kalvix.glb", in this order.
std::vector<std::string> default_association_paths();
bool is_association_path(std::string_view line);

// The ProgIds .glb resolves to now: the user's choice, then the default of ".glb".
struct GlbProgIds {
    std::vector<std::string> usable;
    // One of the two is stored in a form this installer never writes (not a plain REG_SZ): another
    // program's, naming a class whose preview handler cannot be looked at.
    bool foreign_form = false;
};
InstallResult<GlbProgIds> current_glb_progids(System& system);
// key is relative to HKEY_CLASSES_ROOT.
InstallResult<bool> has_foreign_preview_handler(System& system, std::string_view key);
InstallResult<std::vector<std::string>> read_association_paths(System& system);

// False when kalvix-preview.dll is not beside the viewer (nothing written).
InstallResult<bool> register_preview_handler(System& system, std::u16string_view viewer_path);
// False when the registered class is not this folder's library (nothing removed).
InstallResult<bool> unregister_preview_handler(System& system, std::u16string_view viewer_path);

}  // namespace kalvix::installer
