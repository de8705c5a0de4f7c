#!/usr/bin/env bash
# End-to-end tests of kalvix-studio.exe under Wine, in a fresh prefix with a private X server: the
# command line through redirected streams, the failure without OpenGL, the window, playback, keys,
# orbiting, dropped files, the frames that follow input, the picture against the Linux studio's,
# and the viewer's menu starting the real studio.
#   bash tests/e2e/windows/studio.sh WINDOWS_BUILD_FOLDER [WINDOWS_FOLDER]
# WINDOWS_FOLDER is the shipped folder (cmake --install), the build folder by default; the Linux
# studio for the picture comparison is build/native/kalvix-studio, or $KALVIX_NATIVE_STUDIO.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
usage="usage: studio.sh WINDOWS_BUILD_FOLDER [WINDOWS_FOLDER]"
build=$(cd "${1:?$usage}" && pwd)
folder=$(cd "${2:-$1}" && pwd)
native=${KALVIX_NATIVE_STUDIO:-$root/build/native/kalvix-studio}
for f in "$folder/kalvix-studio.exe" "$folder/kalvix.exe" "$build/kalvix_e2e_message_box_text.exe" \
    "$build/kalvix_e2e_xdnd_drop" "$build/kalvix_e2e_show_window.exe" "$build/kalvix_e2e_queue_messages.exe" \
    "$build/kalvix_e2e_start_with_path.exe"; do
    [ -e "$f" ] || { echo "FAIL $f is missing: build the windows preset"; exit 1; }
done

T=$(mktemp -d)
source "$root/scripts/wine-env.sh" "$T/wine" --display
pids=()
cleanup() {
    keep_shots
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    kalvix_wine_cleanup
    rm -rf "$T"
}
trap cleanup EXIT

passed=0
failed=0
source "$here/../common.sh"
source "$root/tests/e2e/studio/checks.sh"

# The shipped folder, in a path with a space: the viewer starts the studio from its own folder.
bin="$T/kalvix folder"
mkdir -p "$bin"
cp "$folder"/*.exe "$folder"/*.dll "$bin/" 2>/dev/null
studio="$bin/kalvix-studio.exe"
box_text="$build/kalvix_e2e_message_box_text.exe"
xdnd_drop="$build/kalvix_e2e_xdnd_drop"
show_window="$build/kalvix_e2e_show_window.exe"
queue_messages="$build/kalvix_e2e_queue_messages.exe"
# Wine's desktop process ends a while after the last program that used it, and a program that
# starts meanwhile waits some ten seconds for it: a helper waiting for a box that never comes
# keeps it up.
keep_desktop() {
    wine "$box_text" "no such box" 3600 >/dev/null 2>&1 &
    pids+=($!)
}
keep_desktop
cp "$root/tests/fixtures/skinned_bar.glb" "$root/tests/fixtures/animated_cube.glb" \
    "$root/tests/fixtures/textured_quad.glb" "$T/"
perl "$root/scripts/make_torus_stl.pl" "$T/torus.stl" 96 48 binary || { echo "FAIL cannot make the sample model"; exit 1; }
write_marker_models "$T"

wine_run() { timeout -k 5 120 wine "$@"; }
crlf() { tr -d '\r'; }
facts() { perl "$root/tests/e2e/studio/frame.pl" "$1"; }
# The inner area of a window, as the Linux studio's shots: Wine draws the frame itself (4-pixel
# borders, a 23-pixel caption).
shot() {
    local geometry
    timeout 20 import -window "$1" "$T/raw.png" 2>/dev/null || return 1
    geometry=$(identify -format '%wx%h' "$T/raw.png")
    convert "$T/raw.png" -crop "$((${geometry%x*} - 8))x$((${geometry#*x} - 27))+4+23" +repage "$2"
}
native_shot() { timeout 20 import -window "$1" "$2"; }
# A part of a shot as raw pixels: crop WIDTHxHEIGHT+X+Y.
part() { convert "$1" -crop "$2" +repage rgb:-; }
same_part() { cmp -s <(part "$1" "$3") <(part "$2" "$3"); }
viewport_of() { perl "$root/tests/e2e/studio/frame.pl" "$1" --viewport | cut -d' ' -f2-; }
# The viewport of a shot, as found in the shot itself.
viewport_part() {
    local x0 y0 x1 y1
    read -r x0 y0 x1 y1 <<<"$(viewport_of "$1")"
    echo "$((x1 - x0))x$((y1 - y0))+$x0+$y0"
}
same_viewport() { same_part "$1" "$2" "$(viewport_part "$1")"; }
differs_from() { ! same_viewport "$1" "$2"; }
shows_frame() { [ "$(viewport_of "$1" | cut -d' ' -f2)" -lt 700 ]; }
has_error_line() { [ "$(facts "$1" | grep '^error_text ' | cut -d' ' -f2)" -gt 200 ]; }
# The studio's window with exactly this title and the Windows program's X class.
studio_window() { window_named "$1" 120 kalvix-studio.exe; }
# Moves the pointer to a point of the inner area, then runs further xdotool commands.
move() { xdotool mousemove --window "$win" $(($1 + 4)) $(($2 + 23)) "${@:3}"; }
# The pointer away from every window, so no hover shows in a shot.
park() { xdotool mousemove 1270 1015; }

# Starts the studio with the given arguments; sets pid and win (the window with title $1).
start_studio() {
    local title=$1
    shift
    wine "$studio" "$@" >"$T/out" 2>"$T/err" &
    pid=$!
    pids+=("$pid")
    win=$(studio_window "$title") || { fail "window [$title] appears"; crlf <"$T/err"; return 1; }
    xdotool windowfocus "$win" 2>/dev/null
    shot_until "$win" "$T/first.png" shows_frame || { fail "window [$title] shows a frame"; return 1; }
    return 0
}
close_studio() {
    # A click gives the window the keyboard: without a window manager, Wine takes it on a click.
    move 400 300 click 1
    xdotool key alt+F4
    await_exit "$pid" 30
    check "$1: closing the window exits with 0" "$code" 0
    check "$1: nothing on standard error" "$(crlf <"$T/err")" ""
}
# Where two shots differ: the count and the bounding box of the differing pixels.
describe_difference() {
    compare -metric AE "$1" "$2" "$T/diff.png" 2>&1
    echo -n " pixels differ, within "
    convert "$1" "$2" -compose difference -composite -threshold 0 -format '%@' info:
    echo
}

# ---------------------------------------------------------------- command line and streams

wine_run "$studio" --version "$T/skinned_bar.glb" >"$T/out" 2>"$T/err"; code=$?
check "--version prints the version" "$(crlf <"$T/out")" "kalvix Studio 0.1.3"
check "--version exits with 0" "$code" 0
check "--version writes nothing to standard error" "$(crlf <"$T/err")" ""
wine_run "$studio" --version >&- 2>&-
check "--version with closed streams exits with 0" $? 0

# ---------------------------------------------------------------- no OpenGL

# An X server without GLX: no pixel format for the window. The standard-error line, the box with
# the same text, exit code 1 once it is dismissed. A prefix of its own, bound to that server.
(
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -extension GLX 3>"$T/noglx.display" 2>/dev/null &
    echo $! >"$T/noglx.pid"
)
for _ in $(seq 200); do [ -s "$T/noglx.display" ] && break; sleep 0.05; done
pids+=("$(cat "$T/noglx.pid")")
(
    export DISPLAY=":$(head -1 "$T/noglx.display")" WINEPREFIX="$T/noglx-prefix"
    cp -a "$T/wine/pfx" "$WINEPREFIX"
    wineserver -p10
    timeout -k 5 60 wine "$studio" "$T/skinned_bar.glb" >"$T/noglx.out" 2>"$T/noglx.err" &
    studio_pid=$!
    text=$(timeout -k 5 60 wine "$box_text" "kalvix Studio 0.1.3" 30 | crlf)
    sleep 0.3
    running=$(kill -0 $studio_pid 2>/dev/null && echo yes)
    box=$(xdotool search --name '^kalvix Studio 0\.1\.3$' | head -1)
    xdotool windowfocus "$box" 2>/dev/null
    xdotool key Return
    wait $studio_pid
    echo "$? $running" >"$T/noglx.result"
    printf '%s' "$text" >"$T/noglx.box"
    wineserver -k
    timeout 20 wineserver -w
)
read -r code running <"$T/noglx.result"
box_message=$(cat "$T/noglx.box")
if [ -n "$box_message" ]; then pass "no OpenGL: the box ($box_message)"; else fail "no OpenGL: no box"; fi
check "no OpenGL: still waiting for the box" "$running" yes
check "no OpenGL: exit code after the box" "$code" 1
check "no OpenGL: the standard-error line" "$(crlf <"$T/noglx.err")" "kalvix Studio 0.1.3. $box_message"
check "no OpenGL: nothing on standard output" "$(crlf <"$T/noglx.out")" ""

# ---------------------------------------------------------------- a first argument that is no option

if start_studio "kalvix Studio 0.1.3" --help; then
    if shot_until "$win" "$T/help.png" has_error_line; then pass "--help is a file: the error line"; else fail "--help is a file: the error line"; fi
    close_studio "--help"
fi

# ---------------------------------------------------------------- an animated model

if start_studio "kalvix Studio 0.1.3 | skinned_bar.glb" "$T/skinned_bar.glb" "$T/torus.stl"; then
    check "window inner size" "$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w - 8, h - 27}')" "1060 720"
    playback_checks

    # A second model dropped on it replaces it.
    "$xdnd_drop" "$win" "$T/torus.stl"
    if title=$(studio_window "kalvix Studio 0.1.3 | torus.stl"); then pass "a dropped model opens"; else fail "a dropped model opens"; fi
    close_studio "skinned bar"
fi

if start_studio "kalvix Studio 0.1.3 | animated_cube.glb" "$T/animated_cube.glb"; then
    park
    sleep 0.3
    shot "$win" "$T/cube1.png"
    if shot_until "$win" "$T/cube2.png" differs_from "$T/cube1.png"; then pass "animated cube plays"; else fail "animated cube plays"; fi
    close_studio "animated cube"
fi

# ---------------------------------------------------------------- a window of Windows while a clip plays

# The picture still changes: two shots a moment apart differ.
plays_on() { shot "$win" "$T/on1.png" && shot_until "$win" "$T/on2.png" differs_from "$T/on1.png"; }
# The number of visible X windows, and a wait of up to 3 s for it to become $1.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
until_visible_windows() {
    for _ in $(seq 60); do [ "$(visible_windows)" -eq "$1" ] && return 0; sleep 0.05; done
    return 1
}
# The studio's processor time so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
geometry() { xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }
if start_studio "kalvix Studio 0.1.3 | skinned_bar.glb" "$T/skinned_bar.glb"; then
    # A tap of Alt or F10 enters no menu loop; Space still pauses.
    move 400 300 click 1
    park
    for key in alt F10; do
        xdotool key $key
        sleep 0.3
        if plays_on; then pass "$key tap: the clip plays on"; else fail "$key tap: the picture stands still"; fi
        # Out of a menu loop it may have entered, so the next key is tested on its own.
        xdotool key Escape Escape
    done
    xdotool key space
    sleep 0.4
    shot "$win" "$T/tapped1.png"
    sleep 0.6
    shot "$win" "$T/tapped2.png"
    if same_viewport "$T/tapped1.png" "$T/tapped2.png"; then pass "after the taps Space pauses"; else fail "after the taps Space does not pause"; fi
    xdotool key space

    # Alt+Space is the window menu's, not the studio's Space: the menu opens (one more visible X
    # window, of the menus' class) and the clip plays on while it is open and after Escape closes it.
    windows=$(visible_windows)
    xdotool key alt+space
    if until_visible_windows $((windows + 1)); then pass "Alt+Space: a window opens"; else fail "Alt+Space: no window opens"; fi
    if wine_run "$show_window" '#32768' shown; then pass "Alt+Space: it is the window menu"; else fail "Alt+Space: no window menu"; fi
    if plays_on; then pass "window menu open: the clip plays on"; else fail "window menu open: the picture stands still"; fi
    xdotool key Escape
    if until_visible_windows "$windows"; then pass "Escape: the window menu closes"; else fail "Escape: the window menu stays"; fi
    if plays_on; then pass "window menu closed: the clip plays on"; else fail "window menu closed: the picture stands still"; fi
    # The system's menu loop outlasts the first Escape; the second leaves it.
    xdotool key Escape

    # The system's move loop while the caption is held: frames keep coming.
    read -r x y w h <<<"$(geometry)"
    xdotool mousemove $((x + 300)) $((y + 10)) mousedown 1
    for _ in 1 2 3 4 5; do xdotool mousemove_relative 10 6; sleep 0.05; done
    sleep 0.3
    check "caption held: the window follows" "$(geometry | cut -d' ' -f1-2)" "$((x + 50)) $((y + 30))"
    if plays_on; then pass "caption held: the clip plays on"; else fail "caption held: the picture stands still"; fi
    xdotool mouseup 1

    # The size loop while the corner is held: each size drawn whole, the clip playing on.
    read -r x y w h <<<"$(geometry)"
    xdotool mousemove --window "$win" $((w - 2)) $((h - 2)) mousedown 1
    for _ in 1 2 3 4 5; do xdotool mousemove_relative 20 16; sleep 0.05; done
    sleep 0.5
    shot "$win" "$T/sized.png"
    check "corner held: the layout of the new size" "$(viewport_of "$T/sized.png")" "0 0 962 742"
    # The new part of the side panel is the panel's plain colour, no garbage.
    check "corner held: the new area" "$(convert "$T/sized.png" -crop 90x400+1065+250 +repage -format '%k %[pixel:p{0,0}]' info:)" "1 srgb(15,15,15)"
    if plays_on; then pass "corner held: the clip plays on"; else fail "corner held: the picture stands still"; fi
    xdotool mouseup 1

    # Minimised, it draws nothing: its processor time over the same span, shown and minimised.
    before=$(ticks); sleep 1.5; shown=$(($(ticks) - before))
    wine_run "$show_window" kalvix.studio minimize >/dev/null
    sleep 0.3
    before=$(ticks); sleep 1.5; hidden=$(($(ticks) - before))
    wine_run "$show_window" kalvix.studio restore >/dev/null
    if [ "$shown" -ge 10 ] && [ "$hidden" -le 2 ]; then
        pass "minimised: nothing drawn ($shown ticks shown, $hidden minimised)"
    else
        fail "minimised: $hidden ticks, shown $shown"
    fi
    if plays_on; then pass "restored: the clip plays on"; else fail "restored: the picture stands still"; fi
    close_studio "window behaviour"
fi

# ---------------------------------------------------------------- a click with a minimise or a hide in between

# A press, a minimise or a hide, and the release, waiting together as when they come while the
# studio is busy: one pump takes them all, and the release that no frame follows must not stop the
# queue. Out of sight, the window draws nothing, however the clip plays; it answers the restore or
# the show, shows again and plays on. The same window goes through both ways.
shown() { wine_run "$show_window" kalvix.studio shown; }
if start_studio "kalvix Studio 0.1.3 | skinned_bar.glb" "$T/skinned_bar.glb"; then
    park
    answering=yes
    for way in "minimize restore minimised" "hide show hidden"; do
        read -r away back state <<<"$way"
        wine_run "$queue_messages" kalvix.studio 400 300 press "$away" release || fail "queued click, $away: the messages are posted"
        for _ in $(seq 50); do shown || break; done
        if shown; then fail "queued click: the window is not $state"; else pass "queued click: the window is $state"; fi
        sleep 0.3
        before=$(ticks); sleep 1.5; away_ticks=$(($(ticks) - before))
        if [ "$away_ticks" -le 2 ]; then
            pass "queued click: no processor time while $state ($away_ticks ticks in 1.5 s)"
        else
            fail "queued click: $away_ticks ticks in 1.5 s while $state"
        fi
        if ! answered=$(wine_run "$show_window" kalvix.studio "$back"); then
            fail "queued click: the $back is not answered"
            answering=
            break
        fi
        pass "queued click: the $back is answered (in $answered ms)"
        if shown; then pass "queued click: the window shows again after the $back"; else fail "queued click: the window stays $state"; fi
        if plays_on; then pass "queued click: the clip plays on after the $back"; else fail "queued click: the picture stands still after the $back"; fi
    done
    if [ -n "$answering" ]; then
        close_studio "queued click"
    else
        kill "$pid"
        await_exit "$pid" 10
    fi
fi

# ---------------------------------------------------------------- frames that follow input

follow_up_frames

# ---------------------------------------------------------------- orbit direction

drag_direction_check

# ---------------------------------------------------------------- the same picture as on Linux

# The renderer is the same and the viewport texture is shown pixel for pixel: a paused model
# looks the same to the pixel in both studios, at the same window size.
if [ -x "$native" ]; then
    for model in markers.obj textured_quad.glb; do
        start_studio "kalvix Studio 0.1.3 | $model" "$T/$model" || continue
        park
        sleep 0.5
        shot "$win" "$T/wine-$model.png"
        "$native" "$T/$model" >/dev/null 2>&1 &
        native_pid=$!
        pids+=("$native_pid")
        if native_win=$(window_named "kalvix Studio 0.1.3 | $model" 30 kalvix); then
            sleep 1
            native_shot "$native_win" "$T/linux-$model.png"
            viewport=$(viewport_part "$T/linux-$model.png")
            if same_part "$T/wine-$model.png" "$T/linux-$model.png" "$viewport"; then
                pass "$model: the viewport equals the Linux studio's ($viewport)"
            else
                fail "$model: the viewport differs from the Linux studio's: $(describe_difference "$T/wine-$model.png" "$T/linux-$model.png")"
            fi
        else
            fail "$model: the Linux studio's window"
        fi
        kill "$native_pid" 2>/dev/null
        wait "$native_pid" 2>/dev/null
        close_studio "$model"
    done
else
    fail "no Linux studio at $native for the picture comparison"
fi

# ---------------------------------------------------------------- texts in their own characters

own_characters_checks
# A path that is not valid UTF-16 (a lone surrogate) shows U+FFFD, as a name with U+FFFD in it
# does; the two open errors read the same.
start_with_path() { # start_with_path WINDOWS_PATH SHOT
    wine "$build/kalvix_e2e_start_with_path.exe" "$(winepath -w "$studio")" "$1" >"$T/out" 2>"$T/err" &
    pid=$!
    pids+=("$pid")
    win=$(studio_window "kalvix Studio 0.1.3") || { fail "window for [$1] appears"; return 1; }
    park
    shot_until "$win" "$2" has_error_line || fail "the error line for [$1]"
    close_studio "[$1]"
}
missing_folder=$(winepath -w "$T/no such folder")
start_with_path "$missing_folder\\missing \\uD800.glb" "$T/surrogate-error.png"
start_with_path "$missing_folder\\missing \\uFFFD.glb" "$T/replacement-error.png"
if same_part "$T/surrogate-error.png" "$T/replacement-error.png" "$ERROR_LINE"; then
    pass "lone surrogate: the name reads with U+FFFD"
else
    fail "lone surrogate: the error line differs from one with U+FFFD"
fi

# ---------------------------------------------------------------- from the viewer's menu

wine "$bin/kalvix.exe" "$T/skinned_bar.glb" >"$T/viewer-out" 2>"$T/viewer-err" &
viewer_pid=$!
pids+=("$viewer_pid")
if viewer=$(window_named "kalvix 0.1.3 | skinned_bar.glb | Drag: orbit  Wheel: zoom  Right click: Studio  R: reset  Esc: close" 120); then
    sleep 0.5
    xdotool mousemove --window "$viewer" 200 200 click 3
    sleep 0.5
    xdotool key Return
    await_exit $viewer_pid 60
    check "viewer menu: the viewer exits with 0" "$code" 0
    if win=$(studio_window "kalvix Studio 0.1.3 | skinned_bar.glb"); then
        pass "viewer menu: the studio opens the model"
        xdotool windowfocus "$win" 2>/dev/null
        xdotool key alt+F4
        for _ in $(seq 200); do window_named "kalvix Studio 0.1.3 | skinned_bar.glb" 1 >/dev/null 2>&1 || break; done
    else
        fail "viewer menu: the studio opens the model"
        crlf <"$T/viewer-err"
    fi
else
    fail "the viewer window appears"
fi

# ---------------------------------------------------------------- a broken installed face

# Wine takes the system's faces from fontconfig when its server starts: a new server for each set.
use_fonts() {
    if [ -n "$1" ]; then export FONTCONFIG_FILE=$1; else unset FONTCONFIG_FILE; fi
    wineserver -k
    timeout 20 wineserver -w
    wineserver -p30
    keep_desktop
}
still_answers() { wine_run "$show_window" kalvix.studio show >/dev/null; }
broken_face_checks

# ---------------------------------------------------------------- scaled by the monitor's DPI

# At 108 dpi (112.5 %) the inner area is 1060 x 720 points, 1193 x 810 pixels; the side panel is
# 198 points wide and the viewport, on whole pixels, shows the model at the display's density.
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:0000006c\n' >"$T/dpi.reg"
wine reg import "$T/dpi.reg" >/dev/null 2>&1
# The border is as wide left, right and below; the caption, taller at this scale, lies above.
inner_at_108_dpi() {
    local w h border
    timeout 20 import -window "$1" "$T/raw.png" 2>/dev/null || return 1
    read -r w h <<<"$(identify -format '%w %h' "$T/raw.png")"
    border=$(((w - 1193) / 2))
    [ "$border" -ge 0 ] && [ "$h" -gt 810 ] || return 1
    convert "$T/raw.png" -crop "1193x810+$border+$((h - 810 - border))" +repage "$2"
}
wine "$studio" "$T/markers.obj" >"$T/out" 2>"$T/err" &
pid=$!
pids+=("$pid")
if win=$(studio_window "kalvix Studio 0.1.3 | markers.obj"); then
    park
    sleep 1
    inner_at_108_dpi "$win" "$T/dpi108.png"
    facts "$T/dpi108.png" >"$T/dpi108.txt"
    check "108 dpi: the window's inner size in pixels" "$(xwininfo -id "$win" | awk '/Width:/{print $2 - 8}')" 1193
    check "108 dpi: the viewport on whole pixels left of a 198-point side panel" "$(fact "$T/dpi108.txt" viewport | cut -d' ' -f1-3)" "0 0 970"
    model_96=$(fact "$T/markers1.txt" model)
    model_108=$(fact "$T/dpi108.txt" model)
    if [ "$model_108" -gt $((model_96 * 6 / 5)) ]; then
        pass "108 dpi: the model is drawn at the display's density ($model_96 -> $model_108 pixels)"
    else
        fail "108 dpi: model pixels $model_108, at 96 dpi $model_96"
    fi
    xdotool mousemove --window "$win" 400 300 click 1 key alt+F4
    await_exit "$pid" 30
    check "108 dpi: closing the window exits with 0" "$code" 0
else
    fail "108 dpi: the window appears"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
