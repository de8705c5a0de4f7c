#!/usr/bin/env bash
# kalvix_install.exe and kalvix_uninstall.exe under Wine, in a fresh prefix with a private X server:
# every operation from a folder whose path has spaces and non-ASCII letters, the current user's
# registry compared value by value with the expected entries after each, the dialogs found by their
# Japanese captions, their texts read back, and dismissed.
# Usage: installer.sh BUILD_FOLDER [WINDOWS_FOLDER] (the windows build with the test helpers, and
# the shipped folder of cmake --install, the build folder by default).
# kalvix.exe and kalvix-preview.dll are taken from the shipped folder when they are there; the
# installer only checks that they exist, so stand-in files serve otherwise.
set -uo pipefail
build=$(cd "${1:?usage: installer.sh BUILD_FOLDER [WINDOWS_FOLDER]}" && pwd)
folder=$(cd "${2:-$1}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
export LANG=C.UTF-8 LC_ALL=C.UTF-8
root=$(mktemp -d)
source "$repo/scripts/wine-env.sh" "$root" --display
tmp=$root/t
mkdir -p "$tmp"

failures=0
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; failures=$((failures + 1)); }
expect_eq() {  # description expected actual
    if [ "$2" == "$3" ]; then ok "$1"; else
        bad "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -40
    fi
}

IID='{8895b1c6-b41f-4c1c-a562-0d564250836f}'
OWN='{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}'
FOREIGN='{0F0F0F0F-1111-2222-3333-444455556666}'
H='HKEY_CURRENT_USER\Software'
CLSID="$H\\Classes\\CLSID\\$OWN"
USER_CHOICE='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.glb\UserChoice'

# The folders, as Windows and as this machine see them.
MAIN='C:\Kalvix Tools Ünï 日本'
OTHER='C:\Other Folder'
NO_VIEWER='C:\No Viewer'
NO_LIBRARY='C:\No Library'
unix_of() { local p=${1#C:\\}; printf '%s/drive_c/%s' "$WINEPREFIX" "${p//\\//}"; }

box_text="$build/kalvix_e2e_message_box_text.exe"
[ -f "$box_text" ] || { echo "FAIL missing $box_text"; exit 1; }

real_dll=false
if [ -f "$folder/kalvix-preview.dll" ] && [ "$(head -c 2 "$folder/kalvix-preview.dll")" == "MZ" ]; then real_dll=true; fi
place() {  # windows folder, then any of: viewer library
    local dir; dir=$(unix_of "$1"); shift
    mkdir -p "$dir"
    cp "$folder/kalvix_install.exe" "$folder/kalvix_uninstall.exe" "$dir/"
    for what in "$@"; do
        case $what in
            viewer) if [ -f "$folder/kalvix.exe" ]; then cp "$folder/kalvix.exe" "$dir/"; else echo stand-in >"$dir/kalvix.exe"; fi ;;
            library) if $real_dll; then cp "$folder/kalvix-preview.dll" "$dir/"; else echo stand-in >"$dir/kalvix-preview.dll"; fi ;;
        esac
    done
}
place "$MAIN" viewer library
place "$OTHER" viewer library
place "$NO_VIEWER" library
place "$NO_LIBRARY" viewer

rc=0
run() {  # windows folder, program, arguments...: sets rc
    timeout -k 5 60 wine "$1\\$2" "${@:3}" >/dev/null 2>&1
    rc=$?
}

# The current user's registry as sorted key and value lines (Wine's own settings left out).
snap() {
    wine reg export HKEY_CURRENT_USER "$tmp/export.reg" /y >/dev/null 2>&1
    iconv -f UTF-16 -t UTF-8 "$tmp/export.reg" | perl "$here/reg_lines.pl" |
        grep -v -e '^[KV]:HKEY_CURRENT_USER\\Software\\Wine' >"$1"
}
# Values added (+) and removed (-) between two snapshots.
value_changes() { LC_ALL=C comm -3 "$1" "$2" | sed -e 's/^\t/+/' -e 't' -e 's/^/-/' | grep '^[+-]V:' | LC_ALL=C sort; }
signed() { sed "s/^/$1/" | LC_ALL=C sort; }

# Expected values, one per line.
app_values() {  # folder
    local cmd="\"$1\\kalvix.exe\" \"%1\""
    echo "V:$H\\Classes\\Applications\\kalvix.exe\\shell\\open\\command|@=$cmd"
    echo "V:$H\\Classes\\Applications\\kalvix.exe|FriendlyAppName=kalvix"
    echo "V:$H\\kalvix\\Capabilities|ApplicationName=kalvix"
    echo "V:$H\\kalvix\\Capabilities|ApplicationDescription=View GLB, glTF, OBJ, and STL models."
    for ext in glb gltf obj stl; do
        echo "V:$H\\Classes\\Applications\\kalvix.exe\\SupportedTypes|.$ext="
        echo "V:$H\\Classes\\kalvix.$ext|@=${ext^^} 3D model"
        echo "V:$H\\Classes\\kalvix.$ext\\shell\\open\\command|@=$cmd"
        echo "V:$H\\Classes\\.$ext\\OpenWithProgids|kalvix.$ext="
        echo "V:$H\\kalvix\\Capabilities\\FileAssociations|.$ext=kalvix.$ext"
    done
    echo "V:$H\\RegisteredApplications|kalvix=Software\\kalvix\\Capabilities"
}
class_values() {  # folder
    echo "V:$CLSID|@=kalvix GLB Preview"
    echo "V:$CLSID|AppID={6d2b5079-2f0b-48dd-ab7f-97cec514d30b}"
    echo "V:$CLSID\\InprocServer32|@=$1\\kalvix-preview.dll"
    echo "V:$CLSID\\InprocServer32|ThreadingModel=Apartment"
    echo "V:$H\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers|$OWN=kalvix GLB Preview"
}
attached_values() {  # the names whose shellex keys are attached and listed, in order
    local list='' name
    for name in "$@"; do
        echo "V:$H\\Classes\\$name\\shellex\\$IID|@=$OWN"
        list+="${list:+<LF>}Software\\Classes\\$name\\shellex\\$IID"
    done
    echo "V:$CLSID|AssociationPaths=$list"
}
preview_values() { class_values "$1"; attached_values .glb kalvix.glb; }

# Runs one operation and compares the change in values with the expected one.
step() {  # description, expected exit code, expected changes (signed lines), folder, program, arguments...
    local what=$1 code=$2 expected=$3
    shift 3
    snap "$tmp/before"
    run "$@"
    snap "$tmp/after"
    expect_eq "$what: exit code" "$code" "$rc"
    expect_eq "$what: registry" "$expected" "$(value_changes "$tmp/before" "$tmp/after")"
}

# The dialogs' captions and texts, as the user reads them.
CAPTION_INSTALL='kalvix の登録'
CAPTION_UNINSTALL='kalvix の登録解除'
ERROR_PREFIX=$'操作を完了できませんでした。\n\n'
MSG_VIEWER_MISSING='同じフォルダに kalvix.exe を置いてください。'
MSG_DLL_MISSING='同じフォルダに kalvix-preview.dll を置いてください。'
MSG_INSTALLED=$'このフォルダの kalvix を登録しました。\n対応形式は GLB、glTF、OBJ、STL です。\n\nダブルクリックで開くには、モデルを右クリックして「プログラムから開く」で kalvix を既定にしてください。'
MSG_INSTALLED_WITH_PREVIEW=$'このフォルダの kalvix と GLB プレビューを登録しました。\n既存のプレビューハンドラーがある場合は維持します。\n\nエクスプローラーでプレビューウィンドウを表示し、GLB を選択してください。\nダブルクリックで開くには「プログラムから開く」で kalvix を既定にしてください。'
MSG_NOTHING_TO_UNINSTALL=$'このフォルダに解除する関連付けはありません。\n\n不要になったら、このフォルダごと削除してください。'
MSG_UNINSTALLED=$'このフォルダの kalvix の関連付けと GLB プレビューの登録を解除しました。\n\n不要になったら、このフォルダごと削除してください。'
MSG_PREVIEW_REGISTERED=$'GLB プレビューを登録しました。\n既存のプレビューハンドラーとファイルを開くアプリの設定は維持します。'
MSG_NO_PREVIEW_TO_REMOVE='このフォルダに解除する GLB プレビューの登録はありません。'
MSG_PREVIEW_REMOVED='このフォルダの GLB プレビューの登録を解除しました。'

# A dialog: found by its caption, the caption and the text read back, dismissed with Return.
dialog() {  # description, caption, text, expected exit code, folder, program, arguments...
    local what=$1 caption=$2 text=$3 code=$4
    shift 4
    timeout -k 5 60 wine "$1\\$2" "${@:3}" >/dev/null 2>&1 &
    local pid=$! window name shown
    window=$(timeout 30 xdotool search --sync --name "^$caption\$" 2>/dev/null | head -1)
    if [ -z "$window" ]; then
        bad "$what: no dialog captioned $caption"
        kill "$pid" 2>/dev/null
    else
        name=$(xdotool getwindowname "$window")
        expect_eq "$what: dialog caption" "$caption" "$name"
        # The helper prints the text unchanged and one line feed; the x keeps trailing line feeds.
        shown=$(timeout -k 5 60 wine "$box_text" "$caption" 20 2>/dev/null; echo x)
        expect_eq "$what: dialog text" "$text"$'\n' "${shown%x}"
        # The dialog takes the focus; Return then presses its OK button.
        for _ in $(seq 100); do [ "$(xdotool getwindowfocus 2>/dev/null)" == "$window" ] && break; sleep 0.05; done
        xdotool key Return
    fi
    wait "$pid"
    expect_eq "$what: exit code" "$code" "$?"
}

echo "== operations from '$MAIN' (real preview library: $real_dll)"
snap "$tmp/clean"
step "install without kalvix.exe, silent" 1 "" "$NO_VIEWER" kalvix_install.exe --silent
step "install, silent" 0 "$({ app_values "$MAIN"; preview_values "$MAIN"; } | signed +)" \
    "$MAIN" kalvix_install.exe --silent
step "install again" 0 "" "$MAIN" kalvix_install.exe --silent
step "preview-only uninstall" 0 "$(preview_values "$MAIN" | signed -)" \
    "$MAIN" kalvix_uninstall.exe --preview-only --silent
step "preview-only uninstall again" 0 "" "$MAIN" kalvix_uninstall.exe --silent --preview-only
step "preview-only install" 0 "$(preview_values "$MAIN" | signed +)" "$MAIN" kalvix_install.exe --preview-only --silent
step "uninstall" 0 "$({ app_values "$MAIN"; preview_values "$MAIN"; } | signed -)" \
    "$MAIN" kalvix_uninstall.exe --silent
step "uninstall twice" 0 "" "$MAIN" kalvix_uninstall.exe --silent
snap "$tmp/now"
expect_eq "install and uninstall leave the values as they were" "" "$(value_changes "$tmp/clean" "$tmp/now")"

step "preview-only install without the library" 1 "" "$NO_LIBRARY" kalvix_install.exe --preview-only --silent
step "install without the library" 0 "$(app_values "$NO_LIBRARY" | signed +)" "$NO_LIBRARY" kalvix_install.exe --silent
step "uninstall without the library" 0 "$(app_values "$NO_LIBRARY" | signed -)" "$NO_LIBRARY" kalvix_uninstall.exe --silent
step "silent failure among arguments that are no options" 1 "" "$NO_VIEWER" kalvix_install.exe --Silent --silent=1 --silent

echo "== another folder's registration"
run "$OTHER" kalvix_install.exe --silent
step "uninstall from a folder that registered nothing" 0 "" "$MAIN" kalvix_uninstall.exe --silent
step "preview-only uninstall from that folder" 0 "" "$MAIN" kalvix_uninstall.exe --silent --preview-only
step "install over another folder's registration" 0 "$(LC_ALL=C comm -3 \
    <({ app_values "$OTHER"; class_values "$OTHER"; } | LC_ALL=C sort) \
    <({ app_values "$MAIN"; class_values "$MAIN"; } | LC_ALL=C sort) | sed -e 's/^\t/+/' -e 't' -e 's/^/-/' | LC_ALL=C sort)" \
    "$MAIN" kalvix_install.exe --silent
step "the other folder's uninstaller leaves it" 0 "" "$OTHER" kalvix_uninstall.exe --silent

echo "== commands differing in letter case"
lower_cmd=$(printf '"%s\\KALVIX.EXE" "%%1"' "${MAIN,,}")
wine reg add 'HKCU\Software\Classes\Applications\kalvix.exe\shell\open\command' /ve /d "$lower_cmd" /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Classes\kalvix.stl\shell\open\command' /ve /d "$lower_cmd" /f >/dev/null 2>&1
snap "$tmp/now"
step "uninstall matches commands ignoring case" 0 "$(value_changes "$tmp/clean" "$tmp/now" | sed 's/^+/-/')" \
    "$MAIN" kalvix_uninstall.exe --silent

echo "== foreign preview handlers"
for where in HKCU HKLM; do
    for name in .glb kalvix.glb; do
        wine reg add "$where\\Software\\Classes\\$name\\shellex\\$IID" /ve /d "$FOREIGN" /f >/dev/null 2>&1
        step "install beside a $where handler on $name" 0 "$({ app_values "$MAIN"; class_values "$MAIN"; } | signed +)" \
            "$MAIN" kalvix_install.exe --silent
        # The uninstaller removes its own ProgId kalvix.glb whole, whatever was put below it.
        foreign_in_progid=
        [ "$where$name" == HKCUkalvix.glb ] && foreign_in_progid="V:$H\\Classes\\kalvix.glb\\shellex\\$IID|@=$FOREIGN"
        step "uninstall beside a $where handler on $name" 0 \
            "$({ app_values "$MAIN"; class_values "$MAIN"; [ -n "$foreign_in_progid" ] && echo "$foreign_in_progid"; } | signed -)" \
            "$MAIN" kalvix_uninstall.exe --silent
        wine reg delete "$where\\Software\\Classes\\$name\\shellex\\$IID" /ve /f >/dev/null 2>&1
    done
done
# The handler's own class in lower case and an empty default are no foreign handlers.
wine reg add "HKLM\\Software\\Classes\\.glb\\shellex\\$IID" /ve /d "${OWN,,}" /f >/dev/null 2>&1
wine reg add "HKCU\\Software\\Classes\\kalvix.glb\\shellex\\$IID" /ve /d "" /f >/dev/null 2>&1
step "install over its own lower-case class and an empty default" 0 "$({
    { app_values "$MAIN"; class_values "$MAIN"; attached_values .glb kalvix.glb; } | signed +
    echo "-V:$H\\Classes\\kalvix.glb\\shellex\\$IID|@="
} | LC_ALL=C sort)" "$MAIN" kalvix_install.exe --silent
run "$MAIN" kalvix_uninstall.exe --silent
wine reg delete "HKLM\\Software\\Classes\\.glb\\shellex\\$IID" /ve /f >/dev/null 2>&1
# A value of any type but REG_SZ is never the installer's own: it stays through install and uninstall.
for planted in "HKCU .glb REG_EXPAND_SZ" "HKLM .glb REG_MULTI_SZ" "HKLM kalvix.glb REG_EXPAND_SZ" \
    "HKCU Glb.Chosen REG_MULTI_SZ" "HKCU .glb REG_DWORD"; do
    read -r where name type <<<"$planted"
    data=$FOREIGN
    [ "$type" == REG_DWORD ] && data=1
    [ "$name" == Glb.Chosen ] && wine reg add "$USER_CHOICE" /v ProgId /d "$name" /f >/dev/null 2>&1
    wine reg add "$where\\Software\\Classes\\$name\\shellex\\$IID" /ve /t "$type" /d "$data" /f >/dev/null 2>&1
    step "install beside a $type handler in $where on $name" 0 "$({ app_values "$MAIN"; class_values "$MAIN"; } | signed +)" \
        "$MAIN" kalvix_install.exe --silent
    step "uninstall beside a $type handler in $where on $name" 0 "$({ app_values "$MAIN"; class_values "$MAIN"; } | signed -)" \
        "$MAIN" kalvix_uninstall.exe --silent
    wine reg delete "$where\\Software\\Classes\\$name\\shellex\\$IID" /ve /f >/dev/null 2>&1
    wine reg delete "$USER_CHOICE" /f >/dev/null 2>&1
done
# Another program's value that took an attached key over since install stays too.
run "$MAIN" kalvix_install.exe --silent
wine reg add "HKCU\\Software\\Classes\\.glb\\shellex\\$IID" /ve /t REG_EXPAND_SZ /d "$OWN" /f >/dev/null 2>&1
step "uninstall beside a REG_EXPAND_SZ value that took .glb over" 0 \
    "$({ app_values "$MAIN"; class_values "$MAIN"; attached_values .glb kalvix.glb | grep -vF "V:$H\\Classes\\.glb\\shellex\\$IID|"; } | signed -)" \
    "$MAIN" kalvix_uninstall.exe --silent
wine reg delete "HKCU\\Software\\Classes\\.glb\\shellex\\$IID" /ve /f >/dev/null 2>&1

echo "== ProgIds that .glb resolves to"
wine reg add "$USER_CHOICE" /v ProgId /d 'Glb.Chosen' /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Classes\.glb' /ve /d 'glbfile' /f >/dev/null 2>&1
step "install attaches the user's choice and the default ProgId" 0 \
    "$({ app_values "$MAIN"; class_values "$MAIN"; attached_values .glb kalvix.glb Glb.Chosen glbfile; } | signed +)" \
    "$MAIN" kalvix_install.exe --silent
step "uninstall detaches them" 0 \
    "$({ app_values "$MAIN"; class_values "$MAIN"; attached_values .glb kalvix.glb Glb.Chosen glbfile; } | signed -)" \
    "$MAIN" kalvix_uninstall.exe --silent
wine reg add "$USER_CHOICE" /v ProgId /d 'Applications\viewer.exe' /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Classes\.glb' /ve /d 'kalvix.glb' /f >/dev/null 2>&1
step "a program-file choice is ignored, kalvix.glb listed once" 0 \
    "$({ app_values "$MAIN"; preview_values "$MAIN"; } | signed +)" "$MAIN" kalvix_install.exe --silent
run "$MAIN" kalvix_uninstall.exe --silent
wine reg delete "$USER_CHOICE" /f >/dev/null 2>&1
wine reg delete 'HKLM\Software\Classes\.glb' /ve /f >/dev/null 2>&1

# A ProgId stored in any form but REG_SZ is another program's: the class is registered, attached nowhere.
for planted in "USER_CHOICE REG_EXPAND_SZ" "HKCU REG_EXPAND_SZ" "HKLM REG_BINARY" "HKCU REG_DWORD"; do
    read -r where type <<<"$planted"
    data=Glb.Chosen
    [ "$type" == REG_BINARY ] && data=476c62
    [ "$type" == REG_DWORD ] && data=1
    if [ "$where" == USER_CHOICE ]; then
        wine reg add "$USER_CHOICE" /v ProgId /t "$type" /d "$data" /f >/dev/null 2>&1
        wine reg add 'HKLM\Software\Classes\.glb' /ve /d 'glbfile' /f >/dev/null 2>&1
    else
        wine reg add "$where\\Software\\Classes\\.glb" /ve /t "$type" /d "$data" /f >/dev/null 2>&1
    fi
    step "install beside a $type ProgId in $where" 0 "$({ app_values "$MAIN"; class_values "$MAIN"; } | signed +)" \
        "$MAIN" kalvix_install.exe --silent
    step "uninstall beside a $type ProgId in $where" 0 "$({ app_values "$MAIN"; class_values "$MAIN"; } | signed -)" \
        "$MAIN" kalvix_uninstall.exe --silent
    wine reg delete "$USER_CHOICE" /f >/dev/null 2>&1
    wine reg delete 'HKLM\Software\Classes\.glb' /ve /f >/dev/null 2>&1
    wine reg delete 'HKCU\Software\Classes\.glb' /ve /f >/dev/null 2>&1
done

echo "== AssociationPaths with CRLF and bad lines"
# A REG_SZ holding carriage returns and line feeds goes in as hex(1): UTF-16LE with its NUL.
sz_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ',' | sed 's/^,//; s/,$//; s/$/,00,00/'; }
old="Software\\Classes\\Old.Glb\\shellex\\$IID"
badline="Software\\Classes\\Bad.Glb\\shellex"
{
    printf 'Windows Registry Editor Version 5.00\n\n'
    printf '[%s]\n"AssociationPaths"=hex(1):%s\n\n' "$CLSID" "$(sz_hex "$old"$'\r\n'"$badline"$'\r\n')"
    printf '[%s\\%s]\n@="%s"\n\n' "$H" "${old#Software\\}" "$OWN"
    printf '[%s\\%s]\n@="%s"\n' "$H" "${badline#Software\\}" "$OWN"
} | iconv -f UTF-8 -t UTF-16 >"$tmp/paths.reg"
wine reg import "$tmp/paths.reg" >/dev/null 2>&1
run "$MAIN" kalvix_install.exe --silent
snap "$tmp/now"
expect_eq "install keeps the good stored line ahead and drops the bad one" \
    "V:$CLSID|AssociationPaths=$old<LF>Software\\Classes\\.glb\\shellex\\$IID<LF>Software\\Classes\\kalvix.glb\\shellex\\$IID" \
    "$(grep -F "V:$CLSID|AssociationPaths=" "$tmp/now")"
step "uninstall detaches the listed keys, never the bad line's" 0 \
    "$({ app_values "$MAIN"; class_values "$MAIN"; attached_values Old.Glb .glb kalvix.glb; } | signed -)" "$MAIN" kalvix_uninstall.exe --silent
expect_eq "the bad line's key keeps its value" "V:$H\\Classes\\Bad.Glb\\shellex|@=$OWN" \
    "$(grep -F "V:$H\\Classes\\Bad.Glb\\shellex|" "$tmp/after")"

echo "== dialogs"
dialog "install" "$CAPTION_INSTALL" "$MSG_INSTALLED_WITH_PREVIEW" 0 "$MAIN" kalvix_install.exe
dialog "preview-only uninstall" "$CAPTION_UNINSTALL" "$MSG_PREVIEW_REMOVED" 0 "$MAIN" kalvix_uninstall.exe --preview-only
dialog "preview-only uninstall with nothing to remove" "$CAPTION_UNINSTALL" "$MSG_NO_PREVIEW_TO_REMOVE" 0 \
    "$MAIN" kalvix_uninstall.exe --preview-only
dialog "preview-only install" "$CAPTION_INSTALL" "$MSG_PREVIEW_REGISTERED" 0 "$MAIN" kalvix_install.exe --preview-only
dialog "uninstall" "$CAPTION_UNINSTALL" "$MSG_UNINSTALLED" 0 "$MAIN" kalvix_uninstall.exe --Silent
dialog "uninstall with nothing to remove" "$CAPTION_UNINSTALL" "$MSG_NOTHING_TO_UNINSTALL" 0 "$MAIN" kalvix_uninstall.exe
dialog "install without the library" "$CAPTION_INSTALL" "$MSG_INSTALLED" 0 "$NO_LIBRARY" kalvix_install.exe
run "$NO_LIBRARY" kalvix_uninstall.exe --silent
dialog "failed install" "$CAPTION_INSTALL" "$ERROR_PREFIX$MSG_VIEWER_MISSING" 1 "$NO_VIEWER" kalvix_install.exe
dialog "failed preview-only install" "$CAPTION_INSTALL" "$ERROR_PREFIX$MSG_DLL_MISSING" 1 \
    "$NO_LIBRARY" kalvix_install.exe --preview-only

host="$build/kalvix_e2e_preview_host.exe"
if $real_dll && [ -f "$host" ]; then
    echo "== the whole road with the real preview library"
    snap "$tmp/road_before"
    run "$MAIN" kalvix_install.exe --silent
    expect_eq "install with the real library: exit code" 0 "$rc"
    # Wine's COM activation reads only the machine-wide classes: the class key goes there for the test.
    wine reg copy "HKCU\\Software\\Classes\\CLSID\\$OWN" "HKLM\\Software\\Classes\\CLSID\\$OWN" /s /f >/dev/null 2>&1
    cp "$host" "$repo/tests/fixtures/textured_quad.glb" "$tmp/"
    timeout -k 5 120 wine "$tmp/kalvix_e2e_preview_host.exe" "$(winepath -w "$tmp/textured_quad.glb")" \
        "$(winepath -w "$tmp/pane.ppm")" >/dev/null 2>&1
    expect_eq "the preview host creates the handler by its class and previews" 0 "$?"
    # The textured quad shows its four quarters: red, green, blue and yellow areas.
    expect_eq "the pane shows the model's four colours" "red green blue yellow" "$(perl -e '
        local $/; open my $f, "<:raw", $ARGV[0] or exit; my $d = <$f>;
        $d =~ s/^P6\s+(\d+)\s+(\d+)\s+255\s//s or exit;
        my %n;
        for (my $i = 0; $i + 2 < length $d; $i += 3) {
            my ($r, $g, $b) = unpack "C3", substr($d, $i, 3);
            $n{red}++ if $r > 100 && $g < 60 && $b < 60;
            $n{green}++ if $g > 100 && $r < 60 && $b < 60;
            $n{blue}++ if $b > 100 && $r < 60 && $g < 60;
            $n{yellow}++ if $r > 100 && $g > 100 && $b < 60;
        }
        print join " ", grep { ($n{$_} // 0) > 500 } qw(red green blue yellow);' "$tmp/pane.ppm")"
    wine reg delete "HKLM\\Software\\Classes\\CLSID\\$OWN" /f >/dev/null 2>&1
    run "$MAIN" kalvix_uninstall.exe --silent
    expect_eq "uninstall after the whole road: exit code" 0 "$rc"
    snap "$tmp/road_after"
    # Values only: the keys the uninstaller leaves on purpose (shellex, OpenWithProgids) stay empty.
    expect_eq "the values after uninstall are those before install" "" \
        "$(value_changes "$tmp/road_before" "$tmp/road_after")"
else
    echo "== the whole road skipped: no real kalvix-preview.dll in $folder or preview host in $build"
fi

if [ "$failures" -ne 0 ]; then
    echo "installer end-to-end: $failures failure(s)"
    exit 1
fi
echo "installer end-to-end: all passed"
