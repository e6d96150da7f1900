#!/usr/bin/env bash
# Runs an OpenGL test program with an X display: the caller's $DISPLAY, or else a private Xvfb
# server for this one run. Without either the test is skipped: status 77 tells CTest so.
# Listing the tests needs no display.
set -euo pipefail
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
if ! command -v Xvfb >/dev/null; then
    echo "skipped: no X display, and no Xvfb to start one"
    exit 77
fi
# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb
"$@"
