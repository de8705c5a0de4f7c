#!/usr/bin/env bash
# End-to-end tests of kalvix.exe under Wine, in a fresh prefix with a private X server: the
# command line through redirected streams, the error boxes, the benchmark line, the window's
# picture against the Linux viewer's, mouse and keys, dropped files, the studio launch and a close
# request sent by another program.
#   bash tests/e2e/windows/viewer.sh WINDOWS_BUILD_FOLDER [WINDOWS_FOLDER]
# kalvix.exe comes from WINDOWS_FOLDER, the shipped folder (cmake --install), the build folder by
# default. The Linux viewer for the picture comparison is build/native/kalvix, or
# $KALVIX_NATIVE_VIEWER.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: viewer.sh WINDOWS_BUILD_FOLDER [WINDOWS_FOLDER]}" && pwd)
folder=$(cd "${2:-$1}" && pwd)
native=${KALVIX_NATIVE_VIEWER:-$root/build/native/kalvix}
for f in "$folder/kalvix.exe" "$build/kalvix_tests.exe" "$build/kalvix_record_args.exe" \
    "$build/kalvix_e2e_message_box_text.exe" "$build/kalvix_e2e_send_close.exe" "$build/kalvix_e2e_xdnd_drop"; do
    [ -e "$f" ] || { echo "FAIL $f is missing: build the windows preset"; exit 1; }
done

T=$(mktemp -d)
source "$root/scripts/wine-env.sh" "$T/wine" --display
native_pid=
wine_pid=
keeper_pid=
cleanup() {
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
    keep_shots
    [ -n "$native_pid" ] && kill "$native_pid" 2>/dev/null
    [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null
    kalvix_wine_cleanup
    rm -rf "$T"
}
trap cleanup EXIT

passed=0
failed=0
source "$here/../common.sh"
source "$here/../viewer/pictures.sh"

# The viewer lies in a folder with a space, beside the stand-in studio when a test wants it.
bin="$T/bin dir"
mkdir -p "$bin" "$T/my models"
cp "$folder/kalvix.exe" "$bin/kalvix.exe"
kalvix="$bin/kalvix.exe"
box_text="$build/kalvix_e2e_message_box_text.exe"
xdnd_drop="$build/kalvix_e2e_xdnd_drop"
# Wine's desktop process ends a while after the last program that used it, and a program that
# starts meanwhile waits some ten seconds for it. A helper waiting for a box that never comes
# keeps it up, so that the programs under test start at their usual speed.
wine "$box_text" "no such box" 3600 >/dev/null 2>&1 &
keeper_pid=$!
torus="$T/my models/torus 'quoted' model.stl"
perl "$root/scripts/make_torus_stl.pl" "$torus" 48 24 binary || { echo "FAIL cannot make the sample model"; exit 1; }
cp "$root/tests/fixtures/textured_quad.glb" "$T/my models/quad 'x'.glb"
quad="$T/my models/quad 'x'.glb"
printf 'not a model\n' >"$T/bad.stl"
write_red_cube_obj "$T"

# Every Wine process gets a time limit; the first start of a program in a new prefix is slow.
wine_run() { timeout -k 5 120 wine "$@"; }
crlf() { tr -d '\r'; }
usage='Usage: kalvix [FILE] | kalvix --version | kalvix --benchmark FILE'
title_of() { echo "kalvix 0.1.3 | $1 | Drag: orbit  Wheel: zoom  Right click: Studio  R: reset  Esc: close"; }

# The viewer's main window of the given X class, waiting up to 120 s: "kalvix.exe" under Wine,
# "kalvix" for the Linux viewer.
find_window() {
    local class=$1 end=$((SECONDS + 120)) id
    while [ $SECONDS -lt $end ]; do
        for id in $(xdotool search --name '^kalvix 0\.1\.3 \| ' 2>/dev/null); do
            xprop -id "$id" WM_CLASS 2>/dev/null | grep -q "\"$class\"" && { echo "$id"; return 0; }
        done
        sleep 0.05
    done
    return 1
}
wine_window() { find_window kalvix.exe; }
native_window() { find_window kalvix; }

# Wine draws the frame itself: a 4-pixel border and a 23-pixel caption around the inner area.
wine_shot() {
    local geometry
    timeout 20 import -window "$1" "$T/raw.png" || return 1
    geometry=$(identify -format '%wx%h' "$T/raw.png")
    convert "$T/raw.png" -crop "$((${geometry%x*} - 8))x$((${geometry#*x} - 27))+4+23" +repage "$2"
}
native_shot() { timeout 20 import -window "$1" "$2"; }
# Moves the pointer to a point of the Wine window's inner area, then runs further xdotool commands.
wine_move() { xdotool mousemove --window "$win" $(($1 + 4)) $(($2 + 23)) "${@:3}"; }
# Shots until the window shows a finished frame (its top-left pixel is the top band) for which
# the test "$4 SHOT" holds, for up to 20 s: input is handled asynchronously.
shot_until() {
    local how=$1 win=$2 out=$3 end=$((SECONDS + 20))
    shift 3
    while [ $SECONDS -lt $end ]; do
        "$how" "$win" "$out" &&
            [ "$(convert "$out" -format '%[fx:int(255*p{0,0}.r)] %[fx:int(255*p{0,0}.g)]' info:)" == "27 30" ] &&
            "$@" "$out" && return 0
        sleep 0.05
    done
    return 1
}
settled() { shot_until "$1" "$2" "$3" true; }
# Where the two pictures differ: the count and the bounding box of the differing pixels.
describe_difference() {
    compare -metric AE "$1" "$2" "$T/diff.png" 2>&1
    echo -n " pixels differ, within "
    convert "$1" "$2" -compose difference -composite -threshold 0 -format '%@' info:
    echo
}

# ---------------------------------------------------------------- the shell's unit tests with a window

# The unit tests of the window shell skip without a display; here they have one.
wine_run "$build/kalvix_tests.exe" --gtest_filter='Win32Shell*' --gtest_brief=1 >"$T/shell.txt" 2>&1
code=$?
if [ "$code" -eq 0 ] && ! grep -q SKIPPED "$T/shell.txt"; then
    pass "window shell unit tests with a window"
else
    fail "window shell unit tests with a window (exit code $code):"
    crlf <"$T/shell.txt"
fi

# ---------------------------------------------------------------- command line and streams

wine_run "$kalvix" --version --benchmark "$torus" >"$T/out" 2>"$T/err"; code=$?
out=$(crlf <"$T/out")
check "--version prints the version" "$out" "kalvix 0.1.3"
check "--version exits with 0" "$code" 0
check "--version writes nothing to standard error" "$(crlf <"$T/err")" ""
wine_run "$kalvix" --version >&- 2>&-
check "--version with closed streams exits with 0" $? 0

for args in "--benchmark" "--benchmark|a.stl|b.stl"; do
    IFS='|' read -r -a argv <<<"$args"
    out=$(wine_run "$kalvix" "${argv[@]}" 2>"$T/err"); code=$?
    check "usage error [$args]: exit code, no box" "$code" 1
    check "usage error [$args]: one standard-error line" "$(crlf <"$T/err")" "kalvix: $usage"
    check "usage error [$args]: nothing on standard output" "$out" ""
done

out=$(wine_run "$kalvix" --benchmark "$T/missing.stl" 2>"$T/err"); code=$?
check "benchmark load failure: exit code" "$code" 1
if [[ "$(crlf <"$T/err")" =~ ^kalvix:\ .+\ \(os\ error\ 2\)$ ]]; then
    pass "benchmark load failure: one standard-error line ($(crlf <"$T/err"))"
else
    fail "benchmark load failure: standard error [$(cat "$T/err")]"
fi
check "benchmark load failure: no output" "$out" ""

# The interactive errors: a modal box captioned with the version that waits for the user, the
# same text on standard error, then exit code 1.
bad_text=$(wine_run "$kalvix" --benchmark "$T/bad.stl" 2>&1 | crlf | sed 's/^kalvix: //')
for args in "two files" "empty" "bad file"; do
    case "$args" in
        "two files") argv=(a.stl b.stl) expected="$usage" ;;
        "empty") argv=("") expected="cannot make an empty path absolute" ;;
        "bad file") argv=("$T/bad.stl") expected="$bad_text" ;;
    esac
    wine "$kalvix" "${argv[@]}" >"$T/out" 2>"$T/err" &
    pid=$!
    if box=$(window_named "kalvix 0.1.3" 120 kalvix.exe); then
        check "error box [$args]: caption" "$(xdotool getwindowname "$box")" "kalvix 0.1.3"
        check "error box [$args]: text" "$(wine_run "$box_text" "kalvix 0.1.3" 20 | crlf)" "$expected"
        check "error box [$args]: waits for the user" "$(kill -0 $pid 2>/dev/null && echo yes)" yes
        xdotool windowfocus "$box" 2>/dev/null
        xdotool key Return
    else
        fail "error box [$args]: no message box"
    fi
    await_exit $pid 60
    check "error box [$args]: exit code after dismissing" "$code" 1
    check "error box [$args]: one standard-error line" "$(crlf <"$T/err")" "kalvix: $expected"
done

# ---------------------------------------------------------------- benchmark lines

benchmarks=
for model in "$torus" "$T/cube.obj" "$quad"; do
    name=$(basename "$model")
    wine_run "$kalvix" --benchmark "$model" >"$T/out" 2>"$T/err"; code=$?
    out=$(crlf <"$T/out")
    check "benchmark [$name]: exit code" "$code" 0
    check "benchmark [$name]: nothing on standard error" "$(crlf <"$T/err")" ""
    if [[ "$out" =~ ^\{\"event\":\"first_frame\",\"elapsed_ms\":[0-9]+\.[0-9]{3}\}$ ]]; then
        pass "benchmark [$name]: one line ($out)"
        benchmarks+="  $name: Windows under Wine $(sed 's/.*elapsed_ms"://; s/}//' <<<"$out")"
        [ -x "$native" ] && benchmarks+=", Linux $(timeout 20 "$native" --benchmark "$model" 2>/dev/null | sed 's/.*elapsed_ms"://; s/}//')"
        benchmarks+=$'\n'
    else
        fail "benchmark [$name]: line [$out]"
    fi
done
wine_run "$kalvix" --benchmark "$torus" >&- 2>&-
check "benchmark with closed streams exits with 0" $? 0

# ---------------------------------------------------------------- the picture against Linux

# The Linux viewer's pictures of each model; for the torus also after one wheel step in and with
# the menu open, the same input given below to the Windows viewer.
have_native=
if [ -x "$native" ] && [ -z "${KALVIX_SKIP_NATIVE:-}" ]; then
    have_native=1
    for model in "$torus" "$T/cube.obj" "$quad"; do
        name=$(basename "$model")
        "$native" "$model" >/dev/null 2>&1 &
        native_pid=$!
        win=$(native_window)
        xdotool windowfocus "$win" 2>/dev/null
        settled native_shot "$win" "$T/linux-$name.png" || fail "Linux picture of $name"
        if [ "$model" == "$torus" ]; then
            xdotool mousemove --window "$win" 400 300 click 4
            shot_until native_shot "$win" "$T/linux-wheel.png" differs_from "$T/linux-$name.png"
            xdotool key r
            shot_until native_shot "$win" "$T/linux-reset.png" same_picture "$T/linux-$name.png"
            xdotool mousemove --window "$win" 100 120 click 3
            shot_until native_shot "$win" "$T/linux-menu.png" menu_shown_at 100 120
        fi
        kill "$native_pid" 2>/dev/null
        wait "$native_pid" 2>/dev/null
        native_pid=
    done
else
    echo "SKIP the pictures against the Linux viewer: $native is missing"
fi
compare_with_linux() { # compare_with_linux NAME WINE_SHOT LINUX_SHOT
    [ -n "$have_native" ] || return 0
    if same_picture "$2" "$3"; then
        pass "$1: the same picture as on Linux, pixel for pixel"
    else
        fail "$1: differs from the Linux picture: $(describe_difference "$2" "$3")"
    fi
}

for model in "$T/cube.obj" "$quad"; do
    name=$(basename "$model")
    wine "$kalvix" "$model" >"$T/out" 2>"$T/err" &
    wine_pid=$!
    win=$(wine_window)
    wine_move 400 300 click 1
    if [ -n "$win" ] && settled wine_shot "$win" "$T/windows-$name.png"; then
        check "$name: title" "$(xdotool getwindowname "$win")" "$(title_of "$name")"
        compare_with_linux "$name" "$T/windows-$name.png" "$T/linux-$name.png"
    else
        fail "$name: the window shows a frame"
    fi
    xdotool key alt+F4
    await_exit $wine_pid 60
    check "$name: closing the window ends the viewer with 0" "$code" 0
    wine_pid=
done

# ---------------------------------------------------------------- the window and its input

# A stand-in studio records its command line and its arguments (UTF-16, each ended by a NUL).
cp "$build/kalvix_record_args.exe" "$bin/kalvix-studio.exe"
KALVIX_RECORD_ARGS=$(winepath -w "$T/studio_args" 2>/dev/null)
export KALVIX_RECORD_ARGS
start_viewer() {
    rm -f "$T/studio_args"
    (cd "$T" && exec wine "$kalvix" "my models/$(basename "$torus")") >"$T/out" 2>"$T/err" &
    wine_pid=$!
    win=$(wine_window)
    if [ -z "$win" ]; then
        fail "the viewer window appears"
        kill "$wine_pid" 2>/dev/null
        wine_pid=
        return 1
    fi
    # A click gives the unmanaged window the keyboard focus; a click alone changes nothing.
    wine_move 400 300 click 1
    settled wine_shot "$win" "$T/start.png"
}

start_viewer
name=$(basename "$torus")
check "title" "$(xdotool getwindowname "$win")" "$(title_of "$name")"
check "inner size in logical pixels at 96 dpi" "$(identify -format '%w %h' "$T/start.png")" "800 600"
if xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (32 x 32)'; then
    pass "the window carries the program's icon"
else
    fail "the window carries the program's icon: $(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9 x]*)' | tr '\n' ' ')"
fi
compare_with_linux "$name" "$T/start.png" "$T/linux-$name.png"
start_model=$(model_pixels "$T/start.png")
if [ "${start_model:-0}" -gt 20000 ]; then pass "the model is drawn ($start_model pixels)"; else fail "the model is drawn: $start_model pixels"; fi

# Drag to the right: the picture turns; R brings back the start picture exactly.
wine_move 400 300 mousedown 1
for x in 420 440 460 480 500; do wine_move $x 300; sleep 0.02; done
xdotool mouseup 1
if shot_until wine_shot "$win" "$T/drag.png" differs_from "$T/start.png"; then pass "drag turns the model"; else fail "drag turns the model"; fi
xdotool key r
if shot_until wine_shot "$win" "$T/reset.png" same_picture "$T/start.png"; then pass "R resets the view"; else fail "R resets the view"; fi

# The wheel: one step in, as on Linux; two steps out give a smaller picture than at the start.
wine_move 400 300 click 4
shot_until wine_shot "$win" "$T/wheel.png" differs_from "$T/start.png"
zoom_in=$(model_pixels "$T/wheel.png")
compare_with_linux "one wheel step in" "$T/wheel.png" "$T/linux-wheel.png"
xdotool click 5 click 5
# Two steps out from one step in: wait until the picture is smaller than the start.
smaller_than_start() { [ "$(model_pixels "$1")" -lt "$start_model" ]; }
shot_until wine_shot "$win" "$T/zoom_out.png" smaller_than_start
zoom_out=$(model_pixels "$T/zoom_out.png")
if [ "$zoom_in" -gt "$start_model" ] && [ "$zoom_out" -lt "$start_model" ]; then
    pass "wheel zooms ($zoom_out < $start_model < $zoom_in)"
else
    fail "wheel zooms: out $zoom_out, start $start_model, in $zoom_in"
fi
xdotool key r
shot_until wine_shot "$win" "$T/reset.png" same_picture "$T/start.png"

# Right click opens the menu at the pointer; Escape closes it; the next Escape ends the viewer.
wine_move 100 120 click 3
if shot_until wine_shot "$win" "$T/menu.png" menu_shown_at 100 120; then pass "right click opens the menu"; else fail "right click opens the menu"; fi
compare_with_linux "the menu" "$T/menu.png" "$T/linux-menu.png"
xdotool key Escape
if shot_until wine_shot "$win" "$T/menu_closed.png" same_picture "$T/start.png"; then pass "Escape closes the menu"; else fail "Escape closes the menu"; fi
check "the viewer runs on after the menu's Escape" "$(kill -0 $wine_pid 2>/dev/null && echo yes)" yes

# Files dropped from the X side arrive as the shell's drop message: a good one opens, a bad one
# leaves the model and tells why in the title.
"$xdnd_drop" "$win" 400 300 "$quad"
check "drop: the helper's drop is taken" $? 0
if title_becomes "$win" "$(title_of "$(basename "$quad")")" 10; then pass "drop: the dropped file opens"; else fail "drop: title [$(xdotool getwindowname "$win")]"; fi
if settled wine_shot "$win" "$T/dropped.png"; then
    compare_with_linux "the dropped GLB" "$T/dropped.png" "$T/linux-$(basename "$quad").png"
fi
"$xdnd_drop" "$win" 400 300 "$T/bad.stl"
expected_title="kalvix 0.1.3 | Unable to open: $bad_text | Drop another file"
if title_becomes "$win" "$expected_title" 10; then pass "drop: a bad file's error in the title"; else fail "drop: title [$(xdotool getwindowname "$win")], expected [$expected_title]"; fi
settled wine_shot "$win" "$T/after_bad_drop.png"
if same_picture "$T/after_bad_drop.png" "$T/dropped.png"; then pass "drop: a bad file keeps the model"; else fail "drop: a bad file keeps the model"; fi
xdotool key Escape
await_exit $wine_pid 60
check "Escape ends the viewer with 0" "$code" 0
check "nothing on standard error" "$(crlf <"$T/err")" ""
wine_pid=

# Enter in the menu starts the studio from the viewer's folder with the model's absolute path as
# its one argument, quoted so that the spaces and quotes arrive intact.
windows_bin=$(winepath -w "$bin" 2>/dev/null)
windows_model=$(winepath -w "$torus" 2>/dev/null)
expected=$(printf '"%s\\kalvix-studio.exe" "%s"\n%s\\kalvix-studio.exe\n%s' "$windows_bin" "$windows_model" \
    "$windows_bin" "$windows_model")
start_viewer
wine_move 200 200 click 3
shot_until wine_shot "$win" "$T/menu.png" menu_shown_at 200 200
xdotool key Return
await_exit $wine_pid 60
check "studio: the viewer exits with 0" "$code" 0
wine_pid=
for _ in $(seq 600); do [ -f "$T/studio_args" ] && break; sleep 0.05; done
check "studio: its command line and its one argument" \
    "$(iconv -f UTF-16LE -t UTF-8 "$T/studio_args" 2>/dev/null | tr '\0' '\n')" "$expected"

# Without the studio program the title tells why, and the viewer stays.
rm "$bin/kalvix-studio.exe"
start_viewer
wine_move 200 200 click 3
shot_until wine_shot "$win" "$T/menu.png" menu_shown_at 200 200
xdotool key Return
prefix="kalvix 0.1.3 | Cannot open $windows_bin\\kalvix-studio.exe: "
for _ in $(seq 200); do [[ "$(xdotool getwindowname "$win")" == "$prefix"* ]] && break; sleep 0.05; done
title=$(xdotool getwindowname "$win")
if [[ "$title" == "$prefix"*"(os error 2)" ]]; then pass "missing studio: the title ($title)"; else fail "missing studio: title [$title]"; fi
check "missing studio: the viewer runs on" "$(kill -0 $wine_pid 2>/dev/null && echo yes)" yes
xdotool key alt+F4
await_exit $wine_pid 60
check "closing the window ends the viewer with 0" "$code" 0
check "missing studio: nothing on standard error" "$(crlf <"$T/err")" ""
wine_pid=

# ---------------------------------------------------------------- a close request sent by another program

# SendMessage runs the window's handler inside the viewer's wait for messages: the viewer must
# end on that alone, with no other input arriving. The pointer stays off the window: under Wine
# a pointer that has entered it arms a timer whose messages would wake the loop anyway.
xdotool mousemove 1270 1010
wine "$kalvix" "$torus" >"$T/out" 2>"$T/err" &
wine_pid=$!
win=$(wine_window)
settled wine_shot "$win" "$T/before_sent_close.png" || fail "sent close: the window shows a frame"
sleep 0.5
wine_run "$build/kalvix_e2e_send_close.exe" kalvix.viewer 20
check "sent close: the helper's message is taken" $? 0
await_exit $wine_pid 20
check "sent close: the viewer ends with 0 on it alone" "$code" 0
if [ "$code" == running ]; then
    # A moved pointer posts a message, which lets a loop that missed the request see it.
    wine_move 300 300
    await_exit $wine_pid 20
    [ "$code" == running ] && kill "$wine_pid" 2>/dev/null && wait "$wine_pid" 2>/dev/null
fi
wine_pid=

# ---------------------------------------------------------------- scaled by the monitor's DPI

# At 144 dpi the inner area is 1.5 times 800 x 600, and the frame fills it.
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:00000090\n' >"$T/dpi.reg"
wine reg import "$T/dpi.reg" >/dev/null 2>&1
wine "$kalvix" "$torus" >"$T/out" 2>"$T/err" &
wine_pid=$!
win=$(wine_window)
# The window's border is as wide left, right and below; the caption lies above the inner area.
inner_1200_by_900() {
    local w h border
    timeout 20 import -window "$1" "$T/raw.png" || return 1
    read -r w h <<<"$(identify -format '%w %h' "$T/raw.png")"
    border=$(((w - 1200) / 2))
    [ "$border" -ge 0 ] && [ "$h" -gt 900 ] || return 1
    convert "$T/raw.png" -crop "1200x900+$border+$((h - 900 - border))" +repage "$2"
}
if [ -n "$win" ] && settled inner_1200_by_900 "$win" "$T/dpi144.png"; then
    analyse "$T/dpi144.png" >"$T/dpi144.txt"
    check "144 dpi: the bottom-right pixel is the frame's last band" "$(fact "$T/dpi144.txt" bottom_right)" "36 39 43"
    check "144 dpi: a 1200 x 900 frame: every pixel the model or its row's band" "$(fact "$T/dpi144.txt" bands_ok)" 1
    if [ "$(fact "$T/dpi144.txt" model)" -gt $((start_model * 2)) ]; then
        pass "144 dpi: the model is drawn larger"
    else
        fail "144 dpi: model pixels $(fact "$T/dpi144.txt" model), at 96 dpi $start_model"
    fi
else
    fail "144 dpi: the window shows a 1200 x 900 frame"
fi
wine_move 400 300 click 1 key alt+F4
await_exit $wine_pid 60
check "144 dpi: closing the window ends the viewer with 0" "$code" 0
wine_pid=

echo "benchmark lines (elapsed_ms):"
printf '%s' "$benchmarks"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
