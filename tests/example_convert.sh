#!/usr/bin/env bash
# Runs the example converter on the bundled model as its usage in the README shows, then on its
# own output: the written pair must read back with the same counts.
set -euo pipefail
convert=$1
assets=$2
work=$(mktemp -d /tmp/vak-convert-XXXXXX)
trap 'rm -rf "$work"' EXIT

cd "$assets"
first=$("$convert" bronco.obj "$work/out.obj" 0.0001 90)
test -s "$work/out.mtl" || { echo "no MTL beside the written OBJ" >&2; exit 1; }
second=$("$convert" "$work/out.obj" "$work/again.obj")

counts() { sed -E 's/.* welded to ([0-9]+), ([0-9]+) triangles, ([0-9]+) normals.*/\1 \2 \3/' <<<"$1"; }
echo "$first"
echo "$second"
[[ $first =~ ^$work/out.obj:\ 16173\ vertices\ welded\ to\ [0-9]+, ]] || { echo "unexpected: $first" >&2; exit 1; }
[ "$(counts "$first")" = "$(counts "$second")" ] || { echo "counts changed on the round trip" >&2; exit 1; }

# A full disk is a failure, never a success line: status 1 and the writer's message.
if full=$("$convert" bronco.obj /dev/full 2>&1); then
    echo "writing to /dev/full reported success" >&2; exit 1
fi
[[ $full == *'vakWriteOBJ() failed: can'"'"'t write file "/dev/full": No space left on device.'* ]] ||
    { echo "unexpected: $full" >&2; exit 1; }
