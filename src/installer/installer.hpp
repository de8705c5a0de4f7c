#pragma once
// The entry shared by the installer and the uninstaller: options, the four operations, the result
// dialogs and the exit code. The dialogs are in Japanese; the texts are UTF-8 here.
#include <cstdint>
#include <string_view>
#include <vector>

#include "installer/system.hpp"

namespace kalvix::installer {

inline constexpr std::string_view CAPTION_INSTALL = "kalvix の登録";
inline constexpr std::string_view CAPTION_UNINSTALL = "kalvix の登録解除";
inline constexpr std::string_view ERROR_PREFIX = "操作を完了できませんでした。\n\n";
inline constexpr std::string_view MSG_VIEWER_MISSING = "同じフォルダに kalvix.exe を置いてください。";
inline constexpr std::string_view MSG_DLL_MISSING = "同じフォルダに kalvix-preview.dll を置いてください。";
inline constexpr std::string_view MSG_INSTALLED = "このフォルダの kalvix を登録しました。\n対応形式は GLB、glTF、OBJ、STL です。\n\nダブルクリックで開くには、モデルを右クリックして「プログラムから開く」で kalvix を既定にしてください。";
inline constexpr std::string_view MSG_INSTALLED_WITH_PREVIEW = "このフォルダの kalvix と GLB プレビューを登録しました。\n既存のプレビューハンドラーがある場合は維持します。\n\nエクスプローラーでプレビューウィンドウを表示し、GLB を選択してください。\nダブルクリックで開くには「プログラムから開く」で kalvix を既定にしてください。";
inline constexpr std::string_view MSG_NOTHING_TO_UNINSTALL = "このフォルダに解除する関連付けはありません。\n\n不要になったら、このフォルダごと削除してください。";
inline constexpr std::string_view MSG_UNINSTALLED = "このフォルダの kalvix の関連付けと GLB プレビューの登録を解除しました。\n\n不要になったら、このフォルダごと削除してください。";
inline constexpr std::string_view MSG_PREVIEW_REGISTERED = "GLB プレビューを登録しました。\n既存のプレビューハンドラーとファイルを開くアプリの設定は維持します。";
inline constexpr std::string_view MSG_NO_PREVIEW_TO_REMOVE = "このフォルダに解除する GLB プレビューの登録はありません。";
inline constexpr std::string_view MSG_PREVIEW_REMOVED = "このフォルダの GLB プレビューの登録を解除しました。";

struct InstallerOptions {
    bool silent = false;
    bool preview_only = false;
};

// The arguments after the program path; only exact matches count, anything else is ignored.
InstallerOptions read_options(const std::vector<Units>& arguments);

// MessageBoxW with the caption and the text, both converted to UTF-16.
void message_box(System& system, std::string_view caption, std::string_view text, std::uint32_t flags);

// The whole job of kalvix_install (uninstall false) or kalvix_uninstall (uninstall true): one
// operation, its dialog unless "--silent", and the exit code, 0 or 1.
int run(System& system, bool uninstall);

}  // namespace kalvix::installer
