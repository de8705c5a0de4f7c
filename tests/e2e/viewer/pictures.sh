# Picture and title helpers of the viewer's end-to-end tests, on Linux and under Wine; source it.
pictures_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

analyse() { perl "$pictures_here/frame.pl" "$@"; }
same_picture() { cmp -s <(convert "$1" rgb:-) <(convert "$2" rgb:-); }
differs_from() { ! same_picture "$1" "$2"; }
# The menu's full border is at (x, y).
menu_shown_at() { [ "$(analyse "$3" "$1" "$2" | grep '^menu_border ' | cut -d' ' -f2)" == $((2 * 360 + 2 * 38)) ]; }
model_pixels() { analyse "$1" | grep '^model ' | cut -d' ' -f2; }
# Waits up to SECONDS (5 by default) for the window's title.
title_becomes() { # title_becomes WINDOW TITLE [SECONDS]
    for _ in $(seq $((${3:-5} * 20))); do
        [ "$(xdotool getwindowname "$1")" == "$2" ] && return 0
        sleep 0.05
    done
    return 1
}
