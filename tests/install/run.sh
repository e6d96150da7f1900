#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds a C program against it three ways:
# plain cc with the installed header and library, an outside CMake project using
# find_package(vak), and pkg-config. Each program must read a model and print its counts.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/vak-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libvak.a | head -1)")

printf 'v 0 0 0\nv 2 0 0\nv 0 1 0\nv 0 0 3\nf 1 2 3\nf 1 3 4\n' >"$work/m.obj"
expected="4 vertices, 2 triangles, 6 normals, 1 groups, size 2 1 3"

check() {
    local how=$1 program=$2 got
    got=$("$program" "$work/m.obj")
    if [ "$got" != "$expected" ]; then
        echo "$how: got \"$got\", expected \"$expected\"" >&2
        exit 1
    fi
    echo "$how: ok"
}

cc -std=c99 -Wall -Wextra -Werror -I"$prefix/include" "$here/consumer.c" \
    "$libdir/libvak.a" -lGL -lstdc++ -lm -o "$work/plain"
check "cc" "$work/plain"

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "find_package" "$work/cmake/consumer"

# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vak) -o "$work/pkgconfig"
check "pkg-config" "$work/pkgconfig"

test -x "$prefix/bin/vak-viewer" || { echo "vak-viewer was not installed" >&2; exit 1; }
