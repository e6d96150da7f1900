#!/usr/bin/env bash
# Checks that a program, and every library it loads, needs no OpenGL: no libGL (nor GLX, EGL or
# GLdispatch) among the program's own dependencies or among what the loader resolves.
set -euo pipefail
program=$1
gl='lib(GL|GLX|EGL|OpenGL|GLdispatch)\.so'
if readelf -d "$program" | grep NEEDED | grep -E "$gl"; then
    echo "$program needs OpenGL" >&2
    exit 1
fi
if ldd "$program" | grep -E "$gl"; then
    echo "$program loads OpenGL through its libraries" >&2
    exit 1
fi
echo "$program: no OpenGL"
