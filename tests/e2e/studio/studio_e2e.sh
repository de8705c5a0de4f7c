#!/usr/bin/env bash
# End-to-end tests of the studio program in a private X server with Mesa's software OpenGL: the
# command line, start-up failures, the window, playback, keys, orbiting, view presets, dropped
# files, and the viewer's menu starting the studio.
#   bash tests/e2e/studio/studio_e2e.sh PATH/TO/kalvix-studio PATH/TO/kalvix PATH/TO/close_window PATH/TO/xdnd_drop
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
usage="usage: studio_e2e.sh kalvix-studio kalvix close_window xdnd_drop"
given_studio=${1:?$usage}
given_viewer=${2:?$usage}
close_window=${3:?$usage}
xdnd_drop=${4:?$usage}

T=$(mktemp -d)
pids=()
# KALVIX_E2E_SHOTS=DIR keeps the screenshots there for a look (keep_shots).
cleanup() {
    keep_shots
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$T"
}
trap cleanup EXIT

# A private X server on a free display chosen by the server itself, its name in x_display; extra
# options after the name. It never resets: a reset whenever the last program leaves would refuse
# or drop the next one that connects meanwhile.
start_x() {
    local name=$1
    shift
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "$@" 3>"$T/$name.display" >/dev/null 2>"$T/$name.log" &
    pids+=($!)
    for _ in $(seq 200); do [ -s "$T/$name.display" ] && break; sleep 0.05; done
    [ -s "$T/$name.display" ] || { echo "Xvfb did not start"; cat "$T/$name.log"; exit 1; }
    x_display=":$(head -1 "$T/$name.display")"
}
start_x main
export DISPLAY=$x_display
export LIBGL_ALWAYS_SOFTWARE=1

# Both programs in one folder: the viewer starts the studio from its own folder.
bin="$T/bin"
mkdir -p "$bin"
cp "$given_studio" "$bin/kalvix-studio"
cp "$given_viewer" "$bin/kalvix"
studio="$bin/kalvix-studio"
cp "$root/tests/fixtures/skinned_bar.glb" "$root/tests/fixtures/animated_cube.glb" "$T/"
perl "$root/scripts/make_torus_stl.pl" "$T/torus.stl" 48 24 binary || { echo "cannot make the sample model"; exit 1; }
printf 'glTF this is no model' >"$T/broken.glb"

passed=0
failed=0
source "$here/../common.sh"
source "$here/checks.sh"
write_marker_models "$T"

shot() { timeout 10 import -window "$1" "$2"; }
facts() { perl "$here/frame.pl" "$1"; }
# The viewport part of a shot as raw pixels, for comparing pictures of the model alone; the
# viewport's place (vx0 vy0 vx1 vy1) is found once per window by start_studio.
viewport_pixels() { convert "$1" -crop "$((vx1 - vx0))x$((vy1 - vy0))+$vx0+$vy0" rgb:-; }
same_viewport() { cmp -s <(viewport_pixels "$1") <(viewport_pixels "$2"); }
differs_from() { ! same_viewport "$1" "$2"; }
# A part of two shots compared: crop WIDTHxHEIGHT+X+Y.
same_part() { cmp -s <(convert "$1" -crop "$3" +repage rgb:-) <(convert "$2" -crop "$3" +repage rgb:-); }
# Moves the pointer to a point of the window's inner area, then runs further xdotool commands.
move() { xdotool mousemove --window "$win" "$@"; }
# The pointer away from the window, so no hover shows in a shot.
park() { xdotool mousemove 1270 1015; }
has_error_line() { [ "$(facts "$1" | grep '^error_text ' | cut -d' ' -f2)" -gt 200 ]; }
# The model covers its box without a background pixel inside.
solid_face() { facts "$1" | grep -q '^holes 0$'; }
# The window shows a finished frame: the viewport's background is found.
shows_frame() { [ "$(perl "$here/frame.pl" "$1" --viewport | cut -d' ' -f3)" -lt 700 ]; }
# same_part_as EARLIER_SHOT CROP SHOT: for shot_until, which gives the shot last.
same_part_as() { same_part "$1" "$3" "$2"; }
# The studio's processor time so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
has_model() { [ "$(facts "$1" | grep '^model ' | cut -d' ' -f2)" -gt 5000 ]; }
# Starts the studio with the given arguments; sets pid and win (the window named $1).
start_studio() {
    local title=$1
    shift
    "$studio" "$@" >"$T/out" 2>"$T/err" &
    pid=$!
    pids+=("$pid")
    win=$(window_named "$title") || { fail "window [$title] appears"; cat "$T/err"; return 1; }
    xdotool windowfocus "$win" 2>/dev/null
    shot_until "$win" "$T/first.png" shows_frame || { fail "window [$title] shows a frame"; return 1; }
    read -r vx0 vy0 vx1 vy1 <<<"$(perl "$here/frame.pl" "$T/first.png" --viewport | cut -d' ' -f2-)"
    return 0
}
close_studio() {
    "$close_window" "$win"
    await_exit "$pid"
    check "$1: closing the window exits with 0" "$code" 0
    [ "$code" == 0 ] || cat "$T/err"
}

# ---------------------------------------------------------------- command line

out=$(timeout 10 "$studio" --version "$T/skinned_bar.glb" 2>"$T/err"); code=$?
check "--version prints the version" "$out" "kalvix Studio 0.1.3"
check "--version exits with 0" "$code" 0
check "--version writes nothing to standard error" "$(cat "$T/err")" ""

# Without a display the runner cannot start: one standard-error line, exit code 1.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$studio" "$T/skinned_bar.glb" 2>"$T/err"); code=$?
check "no display: exit code" "$code" 1
check "no display: one standard-error line" "$(grep -c '^kalvix Studio 0\.1\.3\. .' "$T/err")|$(wc -l <"$T/err")" "1|1"

# An X server without OpenGL: the line on standard error and the message box, then exit code 1.
start_x noglx -extension GLX
noglx=$x_display
DISPLAY=$noglx "$studio" "$T/skinned_bar.glb" >"$T/out" 2>"$T/err" &
pid=$!
if box=$(DISPLAY=$noglx window_named "kalvix Studio 0.1.3"); then
    pass "no OpenGL: the message box appears"
    check "no OpenGL: still waiting for the box" "$(kill -0 $pid 2>/dev/null && echo yes)" yes
    DISPLAY=$noglx xdotool windowfocus "$box" 2>/dev/null
    DISPLAY=$noglx xdotool key Return
else
    fail "no OpenGL: no message box"
fi
await_exit $pid
check "no OpenGL: exit code after the box" "$code" 1
check "no OpenGL: one standard-error line" "$(grep -c '^kalvix Studio 0\.1\.3\. .' "$T/err")|$(wc -l <"$T/err")" "1|1"

# ---------------------------------------------------------------- without a model

if start_studio "kalvix Studio 0.1.3"; then
    cp "$T/first.png" "$T/empty.png"
    facts "$T/empty.png" >"$T/empty.txt"
    check "no model: the viewport is the whole window" "$(fact "$T/empty.txt" viewport)" "0 0 1060 720"
    check "no model: no error line" "$(fact "$T/empty.txt" error_text)" 0
    hint=$(fact "$T/empty.txt" model)
    if [ "$hint" -gt 500 ] && [ "$hint" -lt 5000 ]; then pass "no model: the drop hint ($hint pixels)"; else fail "no model: hint pixels $hint"; fi
    # A dropped model opens.
    "$xdnd_drop" "$win" "$T/torus.stl"
    if title=$(window_named "kalvix Studio 0.1.3 | torus.stl"); then pass "a dropped STL opens"; else fail "a dropped STL opens"; fi
    close_studio "no model"
fi

# A first argument that merely looks like an option is a file that does not open.
if start_studio "kalvix Studio 0.1.3" --VERSION; then
    if shot_until "$win" "$T/option.png" has_error_line; then pass "--VERSION is a file: the error line"; else fail "--VERSION is a file: the error line"; fi
    close_studio "--VERSION"
fi

# ---------------------------------------------------------------- an animated model

if start_studio "kalvix Studio 0.1.3 | skinned_bar.glb" "$T/skinned_bar.glb" "$T/torus.stl"; then
    check "window inner size" "$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')" "1060 720"
    check "application id" "$(xprop -id "$win" WM_CLASS | grep -c '"kalvix"')" 1
    check "window icon" "$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon (48 x 48)')" "Icon (48 x 48)"
    playback_checks

    # A broken file dropped on it (the error line takes the top of the viewport): the error line, and the same model and title.
    "$xdnd_drop" "$win" "$T/broken.glb"
    if shot_until "$win" "$T/broken.png" has_error_line; then pass "broken drop: the error line"; else fail "broken drop: the error line"; fi
    if has_model "$T/broken.png"; then pass "broken drop: the model stays"; else fail "broken drop: the model stays"; fi
    check "broken drop: the title stays" "$(xdotool getwindowname "$win")" "kalvix Studio 0.1.3 | skinned_bar.glb"
    close_studio "skinned bar"
fi

# The node-animated cube plays too.
if start_studio "kalvix Studio 0.1.3 | animated_cube.glb" "$T/animated_cube.glb"; then
    sleep 0.3
    shot "$win" "$T/cube1.png"
    if shot_until "$win" "$T/cube2.png" differs_from "$T/cube1.png"; then pass "animated cube plays"; else fail "animated cube plays"; fi
    # Minimised (the window manager's part played by xprop), the playing studio draws nothing:
    # its processor time over the same span, shown and minimised.
    before=$(ticks); sleep 1.5; shown=$(($(ticks) - before))
    xprop -id "$win" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN
    sleep 0.3
    before=$(ticks); sleep 1.5; hidden=$(($(ticks) - before))
    xprop -id "$win" -remove _NET_WM_STATE
    if [ "$shown" -ge 10 ] && [ "$hidden" -le 2 ]; then
        pass "minimised: nothing drawn ($shown ticks shown, $hidden minimised)"
    else
        fail "minimised: $hidden ticks, shown $shown"
    fi
    shot "$win" "$T/cube3.png"
    if shot_until "$win" "$T/cube4.png" differs_from "$T/cube3.png"; then pass "restored: plays on"; else fail "restored: plays on"; fi
    close_studio "animated cube"
fi

# ---------------------------------------------------------------- static models

if start_studio "kalvix Studio 0.1.3 | torus.stl" "$T/torus.stl"; then
    sleep 0.5
    shot "$win" "$T/stl.png"
    facts "$T/stl.png" >"$T/stl.txt"
    read -r _ _ _ stl_bottom <<<"$(fact "$T/stl.txt" viewport)"
    # The motion panel holds one line of text: lower than the playback controls' two rows.
    if [ "$stl_bottom" -gt 680 ] && [ "$stl_bottom" -lt 720 ]; then pass "STL: a one-line motion panel ($stl_bottom)"; else fail "STL: motion panel top at $stl_bottom"; fi
    check "STL: side panel" "$(fact "$T/stl.txt" pixel_at_side)" "15 15 15"
    sleep 0.5
    shot "$win" "$T/stl2.png"
    check "STL: nothing plays" "$(cmp -s "$T/stl.png" "$T/stl2.png" && echo same)" same

    # The pointer that leaves the window leaves no widget hovered: "Reset view" clicked, then the
    # pointer out, and the button is drawn as before the click.
    move 902 64 click 1
    sleep 0.3
    park
    sleep 0.5
    if shot_until "$win" "$T/left.png" same_part_as "$T/stl2.png" 72x20+866+54; then
        pass "pointer left: Reset view is not hovered"
    else
        fail "pointer left: Reset view is still drawn hovered"
    fi
    close_studio "STL"
fi

# ---------------------------------------------------------------- frames that follow input

follow_up_frames

drag_direction_check

# View presets look along the axes: a cube shows a full square without pinholes in each.
if start_studio "kalvix Studio 0.1.3 | cube.obj" "$T/cube.obj"; then
    for preset in "Front 887" "Side 929" "Top 968"; do
        read -r name x <<<"$preset"
        xdotool mousemove --window "$win" "$x" 41 click 1
        shot_until "$win" "$T/preset-$name.png" solid_face
        facts "$T/preset-$name.png" >"$T/preset-$name.txt"
        model=$(fact "$T/preset-$name.txt" model)
        holes=$(fact "$T/preset-$name.txt" holes)
        if [ "$model" -gt 20000 ] && [ "$holes" -eq 0 ]; then
            pass "$name preset: a solid face ($model pixels)"
        else
            fail "$name preset: $model model pixels, $holes background pixels inside"
        fi
    done
    close_studio "cube"
fi

# ---------------------------------------------------------------- texts in their own characters

own_characters_checks
# A name that is not UTF-8 shows U+FFFD, which is not a "?".
if start_studio "kalvix Studio 0.1.3"; then
    park
    "$xdnd_drop" "$win" "$T/missing $(printf '\xff').glb"
    shot_until "$win" "$T/replacement-error.png" has_error_line || fail "not UTF-8: the error line"
    "$xdnd_drop" "$win" "$T/missing ?.glb"
    sleep 1
    shot "$win" "$T/question-error.png"
    if same_part "$T/replacement-error.png" "$T/question-error.png" "$ERROR_LINE"; then
        fail "not UTF-8: the name reads with a question mark"
    else
        pass "not UTF-8: the name reads with U+FFFD"
    fi
    close_studio "not UTF-8"
fi

# ---------------------------------------------------------------- a broken installed face

use_fonts() { if [ -n "$1" ]; then export FONTCONFIG_FILE=$1; else unset FONTCONFIG_FILE; fi; }
# The window is still there.
still_answers() { xwininfo -id "$win" >/dev/null 2>&1; }
broken_face_checks

# ---------------------------------------------------------------- from the viewer's menu

"$bin/kalvix" "$T/skinned_bar.glb" >"$T/viewer-out" 2>"$T/viewer-err" &
viewer_pid=$!
pids+=("$viewer_pid")
if viewer=$(timeout 10 xdotool search --sync --name '^kalvix 0\.1\.3 \| skinned_bar\.glb' | head -1) && [ -n "$viewer" ]; then
    sleep 0.3
    xdotool mousemove --window "$viewer" 200 200 click 3
    sleep 0.3
    xdotool key Return
    await_exit $viewer_pid
    check "viewer menu: the viewer exits with 0" "$code" 0
    if win=$(window_named "kalvix Studio 0.1.3 | skinned_bar.glb"); then
        pass "viewer menu: the studio opens the model"
        launched=$(xdotool getwindowpid "$win" 2>/dev/null) && pids+=("$launched")
        "$close_window" "$win"
        for _ in $(seq 100); do window_named "kalvix Studio 0.1.3 | skinned_bar.glb" >/dev/null 2>&1 || break; sleep 0.05; done
    else
        fail "viewer menu: the studio opens the model"
        cat "$T/viewer-err"
    fi
else
    fail "the viewer window appears"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
