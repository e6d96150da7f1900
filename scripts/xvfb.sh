# shellcheck shell=bash
# Sourced by the scripts: start_xvfb gives the script a display. It keeps a working $DISPLAY,
# and otherwise starts a private Xvfb server that is stopped when the script exits. Xvfb picks
# a free display number itself (-displayfd), so servers started at once never share one.
start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    local ready
    ready=$(mktemp /tmp/vak-xvfb-XXXXXX)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    VAK_XVFB_PID=$!
    trap 'kill "$VAK_XVFB_PID" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
        if grep -q '^[0-9]' "$ready"; then
            DISPLAY=":$(head -n 1 "$ready")"
            export DISPLAY
            rm -f "$ready"
            return
        fi
        kill -0 "$VAK_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$ready"
    echo "Xvfb did not start" >&2
    return 1
}
