# Helpers shared by the end-to-end test scripts; source it after setting passed=0 and failed=0.

pass() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
check() { # check NAME ACTUAL EXPECTED
    if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: got [$2], expected [$3]"; fi
}

# KALVIX_E2E_SHOTS=DIR keeps the screenshots of $T there for a look.
keep_shots() {
    [ -n "${KALVIX_E2E_SHOTS:-}" ] && mkdir -p "$KALVIX_E2E_SHOTS" && cp "$T"/*.png "$KALVIX_E2E_SHOTS"/ 2>/dev/null
    return 0
}

# The id of the top-level window with exactly this name (and this X class, when given), waiting up
# to SECONDS (15 by default).
window_named() { # window_named NAME [SECONDS] [CLASS]
    local name=$1 seconds=${2:-15} class=${3:-} pattern id
    pattern="\"$name\""
    [ -n "$class" ] && pattern="\"$name\": (\"$class\""
    for _ in $(seq $((seconds * 20))); do
        id=$(xwininfo -root -children 2>/dev/null | grep -F "$pattern" | awk '{print $1}' | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# Waits until the process has ended and sets code to its exit code; "running" after SECONDS (10
# by default). Not in a subshell: only this shell can wait for its children.
await_exit() { # await_exit PID [SECONDS]
    local pid=$1 seconds=${2:-10}
    code=running
    for _ in $(seq $((seconds * 20))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            code=$?
            return
        fi
        sleep 0.05
    done
}

# The value of "NAME value" in a facts file.
fact() { grep "^$2 " "$1" | cut -d' ' -f2-; }

# Writes DIR/cube.obj, a cube of six quads, and DIR/cube.mtl, its red material.
write_red_cube_obj() {
    cat >"$1/cube.mtl" <<'MTL'
newmtl paint
Kd 0.9 0.1 0.1
MTL
    cat >"$1/cube.obj" <<'OBJ'
mtllib cube.mtl
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
usemtl paint
f 1 2 3 4
f 5 8 7 6
f 1 5 6 2
f 2 6 7 3
f 3 7 8 4
f 5 1 4 8
OBJ
}

# Writes DIR/markers.obj, a grey cube with a coloured slab on four of its sides (red +z, green -z,
# blue +x, yellow -x), DIR/cube.obj, the grey cube alone, and their DIR/markers.mtl.
write_marker_models() {
    local dir=$1 vertices=0
    # box X0 X1 Y0 Y1 Z0 Z1: the OBJ lines of one box of the current material.
    box() {
        local x y z b=$vertices
        for x in "$1" "$2"; do for y in "$3" "$4"; do for z in "$5" "$6"; do echo "v $x $y $z"; done; done; done
        # Corner k = 4x + 2y + z, 1-based in the file.
        for f in "1 2 4 3" "5 7 8 6" "1 5 6 2" "3 4 8 7" "1 3 7 5" "2 6 8 4"; do
            set -- $f
            echo "f $((b + $1)) $((b + $2)) $((b + $3)) $((b + $4))"
        done
        vertices=$((vertices + 8))
    }
    cat >"$dir/markers.mtl" <<'MTL'
newmtl grey
Kd 0.5 0.5 0.5
newmtl red
Kd 0.9 0.02 0.02
newmtl green
Kd 0.02 0.9 0.02
newmtl blue
Kd 0.02 0.02 0.9
newmtl yellow
Kd 0.9 0.9 0.02
MTL
    {
        echo "mtllib markers.mtl"
        echo "usemtl grey"; box -10 10 -10 10 -10 10
        echo "usemtl red"; box -6 6 -6 6 10 11
        echo "usemtl green"; box -6 6 -6 6 -11 -10
        echo "usemtl blue"; box 10 11 -6 6 -6 6
        echo "usemtl yellow"; box -11 -10 -6 6 -6 6
    } >"$dir/markers.obj"
    vertices=0
    { echo "mtllib markers.mtl"; echo "usemtl grey"; box -10 10 -10 10 -10 10; } >"$dir/cube.obj"
}
