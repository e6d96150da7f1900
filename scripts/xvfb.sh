# shellcheck shell=bash
# Sourced by the scripts: start_xvfb gives the script a display. It keeps a working $DISPLAY,
# and otherwise starts a private Xvfb server that is stopped when the script exits. Xvfb picks
# a free display number itself (-displayfd) and writes it once it accepts clients, so servers
# started at once never share one; the script waits for that number, however long a busy machine
# takes, or for the server to end without one.
start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    local ready number
    exec {ready}< <(exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>&1 >/dev/null 2>&1)
    VAK_XVFB_PID=$!
    trap 'kill "$VAK_XVFB_PID" 2>/dev/null || true' EXIT
    if ! read -r number <&"$ready" || [ -z "$number" ]; then
        exec {ready}<&-
        echo "Xvfb did not start" >&2
        return 1
    fi
    exec {ready}<&-
    DISPLAY=":$number"
    export DISPLAY
}
