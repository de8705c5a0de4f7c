# The studio's end-to-end checks that the Linux studio and the Windows studio under Wine share,
# sourced by both scripts. They use the caller's start_studio TITLE ARGS... (sets win),
# close_studio NAME, shot WINDOW FILE (the inner area, 1060 x 720), move X Y [XDOTOOL ARGS] (a point of the inner area), park (the pointer off the window), facts,
# same_part, same_viewport, differs_from, $xdnd_drop, $root and $T.

# Shots until "$3 SHOT" holds, for up to 20 s: input is handled asynchronously.
shot_until() {
    local win=$1 out=$2 end=$((SECONDS + 20))
    shift 2
    while [ $SECONDS -lt $end ]; do
        shot "$win" "$out" && "$@" "$out" && return 0
        sleep 0.1
    done
    return 1
}

# The skinned bar playing in the open window: it moves, Space pauses it (and nothing is drawn
# while idle), a drag turns it, R resets the view, Space plays again.
playback_checks() {
    park
    sleep 0.5
    shot "$win" "$T/play1.png"
    facts "$T/play1.png" >"$T/play1.txt"
    check "side panel and motion panel shown" "$(fact "$T/play1.txt" viewport)" "0 0 862 662"
    check "side panel colour" "$(fact "$T/play1.txt" pixel_at_side)" "15 15 15"
    if shot_until "$win" "$T/play2.png" differs_from "$T/play1.png"; then pass "playing: the picture changes"; else fail "playing: the picture changes"; fi

    xdotool key space
    sleep 0.4
    shot "$win" "$T/paused1.png"
    sleep 0.6
    shot "$win" "$T/paused2.png"
    if same_viewport "$T/paused1.png" "$T/paused2.png"; then pass "Space pauses"; else fail "Space pauses"; fi
    check "paused: nothing is drawn while idle" "$(same_part "$T/paused1.png" "$T/paused2.png" 1060x720+0+0 && echo same)" same

    move 400 300
    sleep 0.1
    xdotool mousedown 1
    for x in 420 440 460 480; do move $x 300; sleep 0.03; done
    xdotool mouseup 1
    park
    if shot_until "$win" "$T/dragged.png" differs_from "$T/paused2.png"; then pass "drag turns the model"; else fail "drag turns the model"; fi
    xdotool key r
    if shot_until "$win" "$T/reset.png" same_viewport "$T/paused2.png"; then pass "R resets the view"; else fail "R resets the view"; fi
    xdotool key ctrl+r
    xdotool key space
    if shot_until "$win" "$T/replay.png" differs_from "$T/reset.png"; then pass "Space plays again"; else fail "Space plays again"; fi
    xdotool key space
}

# A drag to the right brings the model's near side to the right.
drag_direction_check() {
    start_studio "kalvix Studio 0.1.3 | markers.obj" "$T/markers.obj" || return
    park
    sleep 0.5
    shot "$win" "$T/markers1.png"
    facts "$T/markers1.png" >"$T/markers1.txt"
    local near near_x0 near_x1 x
    near=$(for c in red green blue yellow; do echo "$(fact "$T/markers1.txt" $c | cut -d' ' -f1) $c"; done | sort -n | tail -1 | cut -d' ' -f2)
    read -r _ near_x0 _ <<<"$(fact "$T/markers1.txt" "$near")"
    move 400 300
    sleep 0.1
    xdotool mousedown 1
    for x in 410 420 430 440; do move $x 300; sleep 0.03; done
    xdotool mouseup 1
    park
    shot_until "$win" "$T/markers2.png" differs_from "$T/markers1.png"
    read -r _ near_x1 _ <<<"$(fact <(facts "$T/markers2.png") "$near")"
    if [ "$near_x1" -gt $((near_x0 + 10)) ]; then
        pass "drag right: the near side ($near) moves right ($near_x0 -> $near_x1)"
    else
        fail "drag right: the near side ($near) went from x $near_x0 to $near_x1"
    fi
    close_studio "markers"
}

# Dear ImGui lays out from what the previous frame measured: grid columns, pop-ups and hover texts
# appear a frame after they are asked for, so the runner must draw on after input without waiting
# for more of it.
follow_up_frames() {
    perl "$root/scripts/make_torus_stl.pl" "$T/big.stl" 160 80 binary || { fail "cannot make the big model"; return; }
    # The side panel: right of the viewport, above the motion panel.
    local side="198x662+862+0"

    # A larger model dropped on a static one: its statistics in full with the pointer still, as a
    # studio opened on it shows them.
    if start_studio "kalvix Studio 0.1.3 | cube.obj" "$T/cube.obj"; then
        park
        sleep 0.5
        "$xdnd_drop" "$win" "$T/big.stl"
        if window_named "kalvix Studio 0.1.3 | big.stl" 30 >/dev/null; then
            sleep 1
            shot "$win" "$T/dropped-stats.png"
        else
            fail "follow-up: the dropped model opens"
        fi
        close_studio "dropped statistics"
    fi
    if start_studio "kalvix Studio 0.1.3 | big.stl" "$T/big.stl"; then
        park
        sleep 0.5
        shot "$win" "$T/opened-stats.png"
        if [ -f "$T/dropped-stats.png" ] && same_part "$T/dropped-stats.png" "$T/opened-stats.png" "$side"; then
            pass "follow-up: the statistics of a dropped model read in full without a pointer move"
        else
            fail "follow-up: the statistics after the drop differ from those of the opened model"
        fi
        close_studio "opened statistics"
    fi

    # One quick click on the clip list while paused opens it: the list lies over the viewport.
    if start_studio "kalvix Studio 0.1.3 | animated_cube.glb" "$T/animated_cube.glb"; then
        xdotool key space
        park
        sleep 0.5
        shot "$win" "$T/combo-closed.png"
        move 150 680 click 1
        sleep 1
        shot "$win" "$T/combo-open.png"
        if differs_from "$T/combo-open.png" "$T/combo-closed.png"; then
            pass "follow-up: one click opens the clip list"
        else
            fail "follow-up: one click leaves the clip list closed"
        fi
        close_studio "clip list"
    fi
}

# A text with each character beyond Latin-1 moved on to the next code point: drawn with one
# stand-in glyph for all of them ("?"), a text and its shift look the same; drawn in their own
# characters, they differ.
shifted() { perl -CSA -e 'my $t = $ARGV[0]; $t =~ s/([^\x{0}-\x{FF}])/chr(ord($1) + 1)/ge; print $t' -- "$1"; }
OWN_CLIPS=("Привет (Cyrillic)" "Καλημέρα κόσμε (Greek)" "Příliš žluťoučký kůň (Czech)" "歩く・走る (Japanese)")
OWN_NAME="歩く Ωμέγα Жук čeština.glb"
MISSING_NAME="missing ščť Ж 歩.glb"
# The opened clip list's rows and the error line, in the inner area.
CLIP_ROW_TOP=596
CLIP_ROW_HEIGHT=17
ERROR_LINE="1060x26+0+0"

# Opens the studio on nothing, drops the GLB and opens its clip list; the shot goes to SHOT. Then
# drops a missing file named NAME in $T; that shot goes to ERROR_SHOT.
shots_of_texts() { # shots_of_texts GLB SHOT NAME ERROR_SHOT
    start_studio "kalvix Studio 0.1.3" || return 1
    park
    "$xdnd_drop" "$win" "$1"
    shot_until "$win" "$T/own-dropped.png" differs_from "$T/first.png" || { fail "own characters: the GLB opens"; return 1; }
    move 150 680 click 1
    park
    sleep 1
    shot "$win" "$2"
    "$xdnd_drop" "$win" "$T/$3"
    shot_until "$win" "$4" has_error_line || fail "own characters: the error line for $3"
    close_studio "own characters"
}

# Every text in its own characters: the clip names in the opened list and the error line with a
# path named in Czech, Cyrillic and Japanese, each against its shifted twin.
own_characters_checks() {
    local shifted_clips=() clip i row
    for clip in "${OWN_CLIPS[@]}"; do shifted_clips+=("$(shifted "$clip")"); done
    mkdir -p "$T/own" "$T/twin"
    perl "$root/tests/e2e/studio/rename_clips.pl" "$root/tests/fixtures/animated_cube.glb" "$T/own/$OWN_NAME" \
        "${OWN_CLIPS[@]}" || { fail "own characters: cannot write the GLB"; return; }
    perl "$root/tests/e2e/studio/rename_clips.pl" "$root/tests/fixtures/animated_cube.glb" \
        "$T/twin/$(shifted "$OWN_NAME")" "${shifted_clips[@]}" || { fail "own characters: cannot write the twin"; return; }
    shots_of_texts "$T/own/$OWN_NAME" "$T/own-clips.png" "$MISSING_NAME" "$T/own-error.png" || return
    shots_of_texts "$T/twin/$(shifted "$OWN_NAME")" "$T/twin-clips.png" "$(shifted "$MISSING_NAME")" \
        "$T/twin-error.png" || return
    for i in 0 1 2 3; do
        row="180x${CLIP_ROW_HEIGHT}+100+$((CLIP_ROW_TOP + i * CLIP_ROW_HEIGHT))"
        if same_part "$T/own-clips.png" "$T/twin-clips.png" "$row"; then
            fail "own characters: the clip list row [${OWN_CLIPS[$i]}] reads as its twin [${shifted_clips[$i]}]"
        else
            pass "own characters: the clip list row [${OWN_CLIPS[$i]}] in its own characters"
        fi
    done
    if same_part "$T/own-error.png" "$T/twin-error.png" "$ERROR_LINE"; then
        fail "own characters: the error line for [$MISSING_NAME] reads as its twin"
    else
        pass "own characters: the error line for [$MISSING_NAME] in its own characters"
    fi
}

# A model named in Thai and Latin, with clips named so, opened while the only installed face with
# Thai is broken, as a user's font folder may hold one: each way break_face.pl breaks Loma, every
# glyph alike. The studio opens the model, draws and plays on, and closes normally. The caller
# gives use_fonts CONFIG, which makes the studio it starts next find only the faces fontconfig's
# CONFIG lists (none given: the system's again), and still_answers, true while the running
# studio's window answers.
BROKEN_FACES=(inverted-box contours-32767)
THAI_NAME="ลูกบาศก์ cube หมุน.glb"
THAI_CLIPS=("เลื่อน Slide" "หมุน Turn" "เต้น Pulse")
# Liberation, DejaVu and one folder of test faces.
fonts_conf() { # fonts_conf FOLDER
    cat <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
    <dir>/usr/share/fonts/truetype/liberation2</dir>
    <dir>/usr/share/fonts/truetype/dejavu</dir>
    <dir>$1</dir>
    <cachedir>$T/fontconfig-cache</cachedir>
</fontconfig>
CONF
}
# How the studio ended, or that it hangs (then it is stopped).
ended() { # ended WHEN
    await_exit "$pid" 5
    fail "$1: the studio stopped, exit code $code"
    if [ "$code" == running ]; then kill "$pid"; await_exit "$pid" 5; fi
    head -20 "$T/err"
}
broken_face_checks() {
    local how faces thai first
    perl "$root/tests/e2e/studio/rename_clips.pl" "$root/tests/fixtures/animated_cube.glb" "$T/$THAI_NAME" \
        "${THAI_CLIPS[@]}" || { fail "broken face: cannot write the Thai model"; return; }
    for how in "${BROKEN_FACES[@]}"; do
        faces="$T/faces-$how"
        mkdir -p "$faces"
        perl "$root/tests/e2e/studio/break_face.pl" /usr/share/fonts/truetype/tlwg/Loma.ttf "$faces/Loma.ttf" "$how" ||
            { fail "broken face ($how): cannot write the face"; continue; }
        fonts_conf "$faces" >"$faces.conf"
        thai=$(FONTCONFIG_FILE="$faces.conf" fc-list ':charset=0e01' file)
        check "broken face ($how): the only face with Thai" "$thai" "$faces/Loma.ttf: "
        use_fonts "$faces.conf"
        if ! start_studio "kalvix Studio 0.1.3 | $THAI_NAME" "$T/$THAI_NAME"; then
            ended "broken face ($how): before its first frame"
            continue
        fi
        park
        first="$T/broken-$how-first.png"
        cp "$T/first.png" "$first"
        sleep 2
        if kill -0 "$pid" 2>/dev/null && still_answers; then
            pass "broken face ($how): the studio runs on and answers"
        else
            ended "broken face ($how): while playing"
            continue
        fi
        if shot_until "$win" "$T/broken-$how.png" differs_from "$first" &&
            [ "$(fact <(facts "$T/broken-$how.png") model)" -gt 5000 ]; then
            pass "broken face ($how): the model is drawn and plays"
        else
            fail "broken face ($how): no model drawn, or the picture stands still"
        fi
        close_studio "broken face ($how)"
    done
    use_fonts ""
}
