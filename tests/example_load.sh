#!/usr/bin/env bash
# Runs the loading example on the bundled model, a file that does not exist and a model whose
# material library is missing: the first and last load, the missing one is skipped with its
# message, and the program lives to print the summary.
set -euo pipefail
load=$1
assets=$2
work=$(mktemp -d /tmp/vak-load-XXXXXX)
trap 'rm -rf "$work"' EXIT

printf 'mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n' >"$work/bare.obj"
status=0
output=$("$load" "$assets/bronco.obj" "$work/none.obj" "$work/bare.obj") || status=$?
expected="$assets/bronco.obj: 16173 vertices, 26822 triangles, 12 materials
$work/none.obj: skipped: vakReadOBJ() failed: can't open data file \"$work/none.obj\".
$work/bare.obj: 3 vertices, 1 triangles, 0 materials
$work/bare.obj: warning: vakReadMTL() failed: can't open material file \"$work/gone.mtl\".
$work/bare.obj: warning: vakFindMaterial():  can't find material \"red\".
2 of 3 models loaded"
echo "$output"
[ "$output" = "$expected" ] || { echo "unexpected output; expected:" >&2; echo "$expected" >&2; exit 1; }
[ "$status" = 1 ] || { echo "exit status $status, expected 1" >&2; exit 1; }
