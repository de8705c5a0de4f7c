# Helpers shared by the end-to-end test scripts; source it after setting passed=0 and failed=0.

pass() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
check() { # check NAME ACTUAL EXPECTED
    if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: got [$2], expected [$3]"; fi
}

# The id of the top-level window with exactly this name, waiting up to 15 s.
window_named() {
    local name=$1 id
    for _ in $(seq 300); do
        id=$(xwininfo -root -children 2>/dev/null | grep -F "\"$name\"" | awk '{print $1}' | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# Waits until the process has ended and sets code to its exit code; "running" after 10 s. Not in
# a subshell: only this shell can wait for its children.
await_exit() {
    local pid=$1
    code=running
    for _ in $(seq 200); do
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
