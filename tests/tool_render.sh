#!/usr/bin/env bash
# vak render draws what the viewer's first frame shows for a model named on its command line:
# a screenshot of the viewer's window and the picture vak render draws off-screen agree pixel for
# pixel, up to a small difference per channel between the two contexts' rasterisers. For the
# bundled model, a textured box and a model with vertex colours.
#   tool_render.sh VAK VIEWER ASSETS
set -euo pipefail
vak=$1 viewer=$2 assets=$3
# In the sanitizer build the GL driver unloads at exit before the leak check, so what it held
# looks lost; the library's leaks are its own tests' concern.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
work=$(mktemp -d /tmp/vak-render-XXXXXX)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
size=256
pixels=$((size * size))

fail() {
    echo "$*" >&2
    exit 1
}

cp "$assets/bronco.obj" "$assets/bronco.mtl" .
convert -size 4x4 gradient:red-blue picture.png
printf 'newmtl picture\nKa 1 1 1\nKd 1 1 1\nmap_Kd picture.png\n' >picture.mtl
printf 'mtllib picture.mtl\nusemtl picture\nv -1 -1 -0.3\nv 1 -1 0.3\nv 1 1 0.3\nv -1 1 -0.3\n%s\n' \
    'vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4' | sed 's/\\n/\n/g' >picture.obj
printf 'v 0 -1 -1 1 0 0\nv 0 -1 1 0 1 0\nv 0 1 1 0 0 1\nv 0 1 -1 1 1 0\nf 1 2 3 4\n' >colours.obj

# The pixels of the two pictures that differ by more than 2% in a channel.
differing() {
    compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 || true
}

for model in bronco picture colours; do
    "$vak" render "$model.obj" "$model-render.png" --size ${size}x$size 2>/dev/null ||
        fail "$model: vak render failed"
    lit=$(compare -metric AE "$model-render.png" -size ${size}x$size xc:black null: 2>&1 || true)
    [ "$lit" -gt $((pixels / 50)) ] || fail "$model: the render shows almost nothing ($lit pixels)"

    "$viewer" -geometry ${size}x$size+40+40 "$model.obj" >"$model-viewer.log" 2>&1 &
    pid=$!
    matched="" window="" starts=1
    # Until the viewer has drawn its first frame; minutes at most, however loaded the machine.
    for _ in $(seq 1 3000); do
        # A viewer that ended before its first frame matched could not open its window (a loaded
        # X server may refuse a client for a moment): it is started again, twice at most, and
        # what it said is shown when it never gets that far.
        if ! kill -0 "$pid" 2>/dev/null; then
            [ "$starts" -lt 3 ] || fail "$model: the viewer ended $starts times before its first" \
                "frame; it said:"$'\n'"$(cat "$model-viewer.log")"
            "$viewer" -geometry ${size}x$size+40+40 "$model.obj" >"$model-viewer.log" 2>&1 &
            pid=$! starts=$((starts + 1))
        fi
        # Only once mapped: import grabs the server while it waits for a window to be mapped,
        # and a window that is mapping then waits for the server.
        window=$(xdotool search --onlyvisible --pid "$pid" --name '^Viewport example' 2>/dev/null | head -n 1 || true)
        # import holds the server while it waits, now and then for good, on a window: stopped
        # soon, it holds up the other clients of the display only for a moment.
        if [ -n "$window" ] && timeout -s KILL 10 import -window "$window" "$model-viewer.png" 2>/dev/null; then
            differ=$(differing "$model-viewer.png" "$model-render.png")
            # At most 0.2% of the pixels may differ, on the edges of faces.
            if [[ $differ =~ ^[0-9]+$ ]] && [ "$differ" -le $((pixels / 500)) ]; then
                matched=$differ
                break
            fi
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    if [ -z "$window" ]; then
        fail "$model: the viewer's window never showed; the viewer said:"$'\n'"$(cat "$model-viewer.log")"
    fi
    [ -n "${differ:-}" ] || fail "$model: no screenshot of the viewer's window could be taken"
    [ -n "$matched" ] || fail "$model: the viewer's first frame and the render differ in" \
        "$differ pixels"
    echo "$model: $lit pixels lit, $matched differ from the viewer's"
done
