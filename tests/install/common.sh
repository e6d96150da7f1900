# shellcheck shell=bash disable=SC2034
# Sourced by the install checks: a work directory removed on exit, the generator to build with,
# a small model with what consumer.c prints for it, check, which runs a consumer on it, and
# quietly, which shows a command's output only when it fails.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/vak-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi

printf 'v 0 0 0\nv 2 0 0\nv 0 1 0\nv 0 0 3\nf 1 2 3\nf 1 3 4\n' >"$work/m.obj"
expected="4 vertices, 2 triangles, 6 normals, 1 groups, size 2 1 3"

fail() {
    echo "$*" >&2
    exit 1
}

check() {
    local how=$1 program=$2 got
    got=$("$program" "$work/m.obj")
    [ "$got" = "$expected" ] || fail "$how: got \"$got\", expected \"$expected\""
    echo "$how: ok"
}

quietly() {
    local log=$work/quietly.log
    "$@" >"$log" 2>&1 || {
        cat "$log"
        fail "failed: $*"
    }
}
