# Sourced: sets up a fresh, isolated Wine prefix (and an X server when asked) under $1 and
# tears both down on exit. Usage: source scripts/wine-env.sh DIR [--display]
KALVIX_WINE_ROOT=$1
mkdir -p "$KALVIX_WINE_ROOT"
export WINEPREFIX=$KALVIX_WINE_ROOT/pfx WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
KALVIX_XVFB=
# Runs under the caller's "set -e" too: a server that already went away must not fail the run.
kalvix_wine_cleanup() {
    local server
    server=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || true
    wineserver -k 2>/dev/null || true
    timeout 20 wineserver -w 2>/dev/null || true
    if [ -n "$KALVIX_XVFB" ]; then kill "$KALVIX_XVFB" 2>/dev/null || true; wait "$KALVIX_XVFB" 2>/dev/null || true; fi
    if [ -n "$server" ]; then rm -rf "/tmp/$server"; fi
    rm -rf "$KALVIX_WINE_ROOT"
}
trap kalvix_wine_cleanup EXIT
if [ "${2:-}" = "--display" ]; then
    rm -f "$KALVIX_WINE_ROOT/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$KALVIX_WINE_ROOT/display" 2>/dev/null &
    KALVIX_XVFB=$!
    until [ -s "$KALVIX_WINE_ROOT/display" ]; do sleep 0.02; done
    export DISPLAY=:$(head -1 "$KALVIX_WINE_ROOT/display")
fi
mkdir -p "$WINEPREFIX"
wineserver -p30
timeout 180 wineboot -i >/dev/null 2>&1
cat > "$KALVIX_WINE_ROOT/settings.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine]
"Version"="win10"
REG
wine reg import "$KALVIX_WINE_ROOT/settings.reg" >/dev/null 2>&1
