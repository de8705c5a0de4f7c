#!/usr/bin/env bash
# End-to-end tests of the viewer program in a private X server: the command line, the benchmark
# line, the window's picture, mouse and keys, the studio menu and the studio launch.
#   bash tests/e2e/viewer/viewer_e2e.sh PATH/TO/kalvix PATH/TO/close_window
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
given=${1:?usage: viewer_e2e.sh PATH/TO/kalvix PATH/TO/close_window}
close_window=${2:?usage: viewer_e2e.sh PATH/TO/kalvix PATH/TO/close_window}

T=$(mktemp -d)
xvfb_pid=
viewer_pid=
# KALVIX_E2E_SHOTS=DIR keeps the screenshots there for a look (keep_shots).
cleanup() {
    keep_shots
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT

# A free display chosen by the server itself: other jobs share this machine.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$T/display" 2>"$T/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$T/display" ] && break; sleep 0.05; done
[ -s "$T/display" ] || { echo "Xvfb did not start"; cat "$T/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$T/display")"

# The viewer runs from its own folder so that a stand-in studio can lie beside it.
bin="$T/bin"
mkdir -p "$bin" "$T/my models"
cp "$given" "$bin/kalvix"
kalvix="$bin/kalvix"
model="$T/my models/torus model.stl"
perl "$root/scripts/make_torus_stl.pl" "$model" 48 24 binary || { echo "cannot make the sample model"; exit 1; }
printf 'not a model\n' >"$T/bad.stl"

passed=0
failed=0
source "$here/../common.sh"
source "$here/pictures.sh"

usage='Usage: kalvix [FILE] | kalvix --version | kalvix --benchmark FILE'

# The viewer's main window.
viewer_window() {
    timeout 10 xdotool search --sync --name '^kalvix 0\.1\.3 \| ' | head -1
}
shot() { [ -n "$1" ] && timeout 10 import -window "$1" "$2"; }
# Screenshots until the window shows a finished frame (its top-left pixel is the top band).
settled_shot() {
    local win=$1 out=$2
    for _ in $(seq 100); do
        shot "$win" "$out"
        [ "$(convert "$out" -format '%[fx:int(255*p{0,0}.r)] %[fx:int(255*p{0,0}.g)]' info:)" == "27 30" ] && return 0
        sleep 0.05
    done
    return 1
}
# Screenshots until the test "$3 SHOT" holds, for up to 5 s: input is handled asynchronously.
shot_until() {
    local win=$1 out=$2
    shift 2
    for _ in $(seq 100); do
        settled_shot "$win" "$out" && "$@" "$out" && return 0
        sleep 0.05
    done
    return 1
}

# ---------------------------------------------------------------- command line

out=$(timeout 10 "$kalvix" --version --benchmark "$model" 2>"$T/err"); code=$?
check "--version prints the version" "$out" "kalvix 0.1.3"
check "--version exits with 0" "$code" 0
check "--version writes nothing to standard error" "$(cat "$T/err")" ""

timeout 10 "$kalvix" --version >&- 2>&-; check "--version with closed streams exits with 0" $? 0

for args in "--benchmark" "--benchmark|a.stl|b.stl"; do
    IFS='|' read -r -a argv <<<"$args"
    out=$(timeout 10 "$kalvix" "${argv[@]}" 2>"$T/err"); code=$?
    check "usage error [$args]: exit code" "$code" 1
    check "usage error [$args]: one standard-error line, no box" "$(cat "$T/err")" "kalvix: $usage"
    check "usage error [$args]: nothing on standard output" "$out" ""
done

# Interactive usage errors: a modal box captioned with the version, then exit code 1.
for args in "a.stl|b.stl" "" "$T/bad.stl"; do
    IFS='|' read -r -a argv <<<"$args"
    [ -z "$args" ] && argv=("")
    case "$args" in
        "a.stl|b.stl") expected="$usage" ;;
        "") expected="cannot make an empty path absolute" ;;
        *) expected=$(timeout 10 "$kalvix" --benchmark "$T/bad.stl" 2>&1 | sed 's/^kalvix: //') ;;
    esac
    "$kalvix" "${argv[@]}" >"$T/out" 2>"$T/err" &
    pid=$!
    if box=$(window_named "kalvix 0.1.3"); then
        pass "interactive error [$args]: the message box appears"
        shot "$box" "$T/box.png"
        check "interactive error [$args]: still waiting for the box" "$(kill -0 $pid 2>/dev/null && echo yes)" yes
        xdotool windowfocus "$box" 2>/dev/null
        xdotool key Return
    else
        fail "interactive error [$args]: no message box"
    fi
    await_exit $pid
    check "interactive error [$args]: exit code after dismissing" "$code" 1
    check "interactive error [$args]: one standard-error line" "$(cat "$T/err")" "kalvix: $expected"
done
check "an undecodable file has the loader's message" "$(
    timeout 10 "$kalvix" --benchmark "$T/bad.stl" 2>&1 | grep -c '^kalvix: ')" 1

# ---------------------------------------------------------------- benchmark mode

out=$(timeout 10 "$kalvix" --benchmark "$T/missing.stl" 2>"$T/err"); code=$?
check "benchmark load failure: exit code" "$code" 1
check "benchmark load failure: one standard-error line" "$(cat "$T/err")" \
    "kalvix: No such file or directory (os error 2)"
check "benchmark load failure: no output" "$out" ""

out=$(timeout 20 "$kalvix" --benchmark "$model" 2>"$T/err"); code=$?
check "benchmark: exit code" "$code" 0
check "benchmark: nothing on standard error" "$(cat "$T/err")" ""
check "benchmark: exactly one line" "$(printf '%s\n' "$out" | wc -l)" 1
if [[ "$out" =~ ^\{\"event\":\"first_frame\",\"elapsed_ms\":[0-9]+\.[0-9]{3}\}$ ]]; then
    pass "benchmark: line format ($out)"
else
    fail "benchmark: line format: [$out]"
fi
timeout 20 "$kalvix" --benchmark "$model" >&- 2>&-; check "benchmark with closed streams exits with 0" $? 0

# Without a display the event loop cannot start: one standard-error line with the shell's reason.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$kalvix" --benchmark "$model" 2>"$T/err"); code=$?
check "no display: exit code" "$code" 1
check "no display: one standard-error line" "$(grep -c '^kalvix: .' "$T/err")|$(wc -l <"$T/err")" "1|1"

# ---------------------------------------------------------------- other formats

# A GLB with a four-colour texture (red, green / blue, yellow, nearest filtering): the picture
# shows each quarter where it belongs, read the right way round.
cp "$root/tests/fixtures/textured_quad.glb" "$T/quad.glb"
"$kalvix" "$T/quad.glb" >"$T/out" 2>"$T/err" &
viewer_pid=$!
win=$(viewer_window)
if [ -n "$win" ] && settled_shot "$win" "$T/textured.png"; then
    analyse "$T/textured.png" >"$T/textured.txt"
    read -r rn rx ry <<<"$(fact "$T/textured.txt" red)"
    read -r gn gx gy <<<"$(fact "$T/textured.txt" green)"
    read -r bn bx by <<<"$(fact "$T/textured.txt" blue)"
    read -r yn yx yy <<<"$(fact "$T/textured.txt" yellow)"
    if [ "$rn" -gt 2000 ] && [ "$gn" -gt 2000 ] && [ "$bn" -gt 2000 ] && [ "$yn" -gt 2000 ]; then
        pass "textured GLB: all four texture colours drawn"
    else
        fail "textured GLB: colour pixels red $rn green $gn blue $bn yellow $yn"
    fi
    if [ "$rx" -lt "$gx" ] && [ "$bx" -lt "$yx" ] && [ "$ry" -lt "$by" ] && [ "$gy" -lt "$yy" ]; then
        pass "textured GLB: red top left, green top right, blue bottom left, yellow bottom right"
    else
        fail "textured GLB: quarter centres red $rx,$ry green $gx,$gy blue $bx,$by yellow $yx,$yy"
    fi
    check "textured GLB: title" "$(xdotool getwindowname "$win")" \
        "kalvix 0.1.3 | quad.glb | Drag: orbit  Wheel: zoom  Right click: Studio  R: reset  Esc: close"
else
    fail "textured GLB: the window shows a frame"
fi
kill "$viewer_pid" 2>/dev/null
wait "$viewer_pid" 2>/dev/null
viewer_pid=

# An OBJ with a red material from its library opens too.
write_red_cube_obj "$T"
out=$(timeout 20 "$kalvix" --benchmark "$T/cube.obj" 2>"$T/err"); code=$?
check "OBJ: benchmark exit code" "$code" 0
check "OBJ: nothing on standard error" "$(cat "$T/err")" ""
"$kalvix" "$T/cube.obj" >"$T/out" 2>"$T/err" &
viewer_pid=$!
win=$(viewer_window)
if [ -n "$win" ] && settled_shot "$win" "$T/obj.png"; then
    read -r rn _ <<<"$(analyse "$T/obj.png" | grep '^red ' | cut -d' ' -f2-)"
    if [ "$rn" -gt 20000 ]; then pass "OBJ: drawn in its material's red ($rn pixels)"; else fail "OBJ: red pixels $rn"; fi
else
    fail "OBJ: the window shows a frame"
fi
kill "$viewer_pid" 2>/dev/null
wait "$viewer_pid" 2>/dev/null
viewer_pid=

# ---------------------------------------------------------------- the window

# A stand-in studio records the arguments it was given, one a line after their count.
cat >"$bin/kalvix-studio" <<STUDIO
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$T/studio-args.tmp" && mv "$T/studio-args.tmp" "$T/studio-args"
STUDIO
chmod +x "$bin/kalvix-studio"

start_viewer() {
    rm -f "$T/studio-args"
    (cd "$T" && exec "$kalvix" "my models/torus model.stl") >"$T/out" 2>"$T/err" &
    viewer_pid=$!
    win=$(viewer_window)
    if [ -z "$win" ]; then
        fail "the viewer window appears"
        xwininfo -root -children
        cat "$T/err"
        kill "$viewer_pid" 2>/dev/null
        viewer_pid=
        return 1
    fi
    xdotool windowfocus "$win" 2>/dev/null
    settled_shot "$win" "$T/start.png"
}

start_viewer
title=$(xdotool getwindowname "$win")
check "title" "$title" "kalvix 0.1.3 | torus model.stl | Drag: orbit  Wheel: zoom  Right click: Studio  R: reset  Esc: close"
analyse "$T/start.png" >"$T/start.txt"
check "window inner size" "$(fact "$T/start.txt" size)" "800 600"
check "window icon" "$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon (64 x 64)')" "Icon (64 x 64)"
check "top band" "$(fact "$T/start.txt" top_left)" "27 30 34"
check "middle band" "$(fact "$T/start.txt" left_middle)" "32 35 39"
check "bottom band" "$(fact "$T/start.txt" bottom_right)" "36 39 43"
check "only background and model colours" "$(fact "$T/start.txt" bands_ok)" 1
start_model=$(fact "$T/start.txt" model)
if [ "${start_model:-0}" -gt 20000 ]; then pass "the model is drawn ($start_model pixels)"; else fail "the model is drawn: $start_model pixels"; fi
read -r bx0 by0 bx1 by1 <<<"$(fact "$T/start.txt" box)"
if [ "$bx0" -gt 100 ] && [ "$bx1" -lt 700 ] && [ "$by0" -gt 30 ] && [ "$by1" -lt 570 ]; then
    pass "the model is centred ($bx0,$by0)-($bx1,$by1)"
else
    fail "the model is centred: ($bx0,$by0)-($bx1,$by1)"
fi

# Drag to the right: the picture turns.
xdotool mousemove --window "$win" 400 300 mousedown 1
xdotool mousemove --window "$win" 420 300 mousemove --window "$win" 440 300 mousemove --window "$win" 460 300 \
    mousemove --window "$win" 480 300 mousemove --window "$win" 500 300
xdotool mouseup 1
if shot_until "$win" "$T/drag.png" differs_from "$T/start.png"; then pass "drag turns the model"; else fail "drag turns the model"; fi

# R: back to the start picture, pixel for pixel.
xdotool key r
if shot_until "$win" "$T/reset.png" same_picture "$T/start.png"; then pass "R resets the view"; else fail "R resets the view"; fi

# Wheel away from the user enlarges, towards shrinks.
xdotool mousemove --window "$win" 400 300 click 4
shot_until "$win" "$T/zoom_in.png" differs_from "$T/start.png"
zoom_in=$(model_pixels "$T/zoom_in.png")
xdotool click 5 click 5
shot_until "$win" "$T/zoom_out.png" differs_from "$T/zoom_in.png"
# Two steps out from one step in: wait until the picture is smaller than the start.
for _ in $(seq 100); do
    zoom_out=$(model_pixels "$T/zoom_out.png")
    [ "$zoom_out" -lt "$start_model" ] && break
    sleep 0.05
    settled_shot "$win" "$T/zoom_out.png"
done
if [ "$zoom_in" -gt "$start_model" ] && [ "$zoom_out" -lt "$start_model" ]; then
    pass "wheel zooms ($zoom_out < $start_model < $zoom_in)"
else
    fail "wheel zooms: out $zoom_out, start $start_model, in $zoom_in"
fi
xdotool key r
shot_until "$win" "$T/reset.png" same_picture "$T/start.png"

# Right click opens the menu at the pointer; Escape closes it; the next Escape ends the viewer.
xdotool mousemove --window "$win" 100 120 click 3
shot_until "$win" "$T/menu.png" menu_shown_at 100 120
analyse "$T/menu.png" 100 120 >"$T/menu.txt"
check "menu border" "$(fact "$T/menu.txt" menu_border)" $((2 * 360 + 2 * 38))
label=$(fact "$T/menu.txt" menu_label)
fill=$(fact "$T/menu.txt" menu_fill)
check "menu fill and label cover the inside" "$((label + fill))" $((358 * 38))
if [ "$label" -gt 800 ]; then pass "menu label drawn ($label pixels)"; else fail "menu label drawn: $label pixels"; fi
# The menu at the bottom-right corner stays inside the window.
xdotool mousemove --window "$win" 795 595 click 3
if shot_until "$win" "$T/menu_corner.png" menu_shown_at 440 560; then
    pass "menu kept inside the window"
else
    fail "menu kept inside the window"
fi
xdotool key Escape
if shot_until "$win" "$T/menu_closed.png" same_picture "$T/start.png"; then pass "Escape closes the menu"; else fail "Escape closes the menu"; fi
check "the viewer runs on after the menu's Escape" "$(kill -0 $viewer_pid 2>/dev/null && echo yes)" yes

# A resized window gets a frame of its new size; the menu closes.
xdotool mousemove --window "$win" 100 120 click 3
shot_until "$win" "$T/menu.png" menu_shown_at 100 120
xdotool windowsize "$win" 500 300
is_500_by_300() { [ "$(identify -format '%w %h' "$1")" == "500 300" ]; }
shot_until "$win" "$T/resized.png" is_500_by_300
analyse "$T/resized.png" >"$T/resized.txt"
check "resize: new frame size" "$(fact "$T/resized.txt" size)" "500 300"
check "resize: top band" "$(fact "$T/resized.txt" top_left)" "27 30 34"
check "resize: bottom band" "$(fact "$T/resized.txt" bottom_right)" "36 39 43"
check "resize: the menu is closed" "$(fact "$T/resized.txt" menu_colours)" 0
analyse "$T/menu.png" >"$T/menu_open.txt"
if [ "$(fact "$T/menu_open.txt" menu_colours)" -gt 10000 ]; then pass "an open menu shows its colours"; else fail "an open menu shows its colours"; fi
if [ "$(fact "$T/resized.txt" model)" -gt 5000 ]; then pass "resize: the model is drawn"; else fail "resize: the model is drawn"; fi

# A window one pixel wide: the menu opened there is a single column of border pixels.
xdotool windowsize "$win" 1 300
is_1_by_300() { [ "$(identify -format '%w %h' "$1")" == "1 300" ]; }
shot_until "$win" "$T/narrow.png" is_1_by_300
one_border_column_at_100() {
    is_1_by_300 "$1" && [ "$(fact <(analyse "$1") menu_colours)" == 40 ] &&
        [ "$(convert "$1" -crop 1x40+0+100 +repage -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')" == "#8995A6" ]
}
xdotool mousemove --window "$win" 0 100 click 3
narrow_menu=
for _ in $(seq 100); do
    kill -0 "$viewer_pid" 2>/dev/null || break
    shot "$win" "$T/narrow_menu.png" && one_border_column_at_100 "$T/narrow_menu.png" && narrow_menu=1 && break
    sleep 0.05
done
check "one pixel wide: the menu is one border column" "$narrow_menu" 1
if kill -0 "$viewer_pid" 2>/dev/null; then
    pass "one pixel wide: the viewer runs on after the right click"
    # Back to 500 x 300, which closes the menu.
    xdotool windowsize "$win" 500 300
    shot_until "$win" "$T/resized.png" is_500_by_300
else
    fail "one pixel wide: the viewer runs on after the right click"
fi
xdotool key Escape
await_exit $viewer_pid
check "Escape ends the viewer with 0" "$code" 0
viewer_pid=

# Enter in the menu starts the studio with the model's absolute path as its one argument.
expected_args=$(printf '1\n%s' "$model")
start_viewer
xdotool mousemove --window "$win" 200 200 click 3
shot_until "$win" "$T/menu_for_studio.png" menu_shown_at 200 200 || fail "the menu opens at (200, 200)"
xdotool key Return
await_exit $viewer_pid
check "Enter: the viewer exits with 0" "$code" 0
viewer_pid=
for _ in $(seq 100); do [ -f "$T/studio-args" ] && break; sleep 0.05; done
check "Enter: the studio gets the path as one argument" "$(cat "$T/studio-args" 2>/dev/null)" "$expected_args"

# A left click inside the menu does the same.
start_viewer
xdotool mousemove --window "$win" 200 200 click 3
shot_until "$win" "$T/menu_for_studio.png" menu_shown_at 200 200 || fail "the menu opens at (200, 200)"
xdotool mousemove --window "$win" 300 220 click 1
await_exit $viewer_pid
check "click: the viewer exits with 0" "$code" 0
viewer_pid=
for _ in $(seq 100); do [ -f "$T/studio-args" ] && break; sleep 0.05; done
check "click: the studio gets the path as one argument" "$(cat "$T/studio-args" 2>/dev/null)" "$expected_args"

# Without the studio program the title tells why, and the viewer stays.
rm "$bin/kalvix-studio"
start_viewer
xdotool mousemove --window "$win" 200 200 click 3
shot_until "$win" "$T/menu_for_studio.png" menu_shown_at 200 200 || fail "the menu opens at (200, 200)"
xdotool key Return
expected_title="kalvix 0.1.3 | Cannot open $bin/kalvix-studio: No such file or directory (os error 2)"
title_becomes "$win" "$expected_title"
check "missing studio: the title" "$(xdotool getwindowname "$win")" "$expected_title"
check "missing studio: the viewer runs on" "$(kill -0 $viewer_pid 2>/dev/null && echo yes)" yes
check "missing studio: no report on standard error" "$(cat "$T/err")" ""
"$close_window" "$win"
await_exit $viewer_pid
check "closing the window ends the viewer with 0" "$code" 0
viewer_pid=

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
