#!/usr/bin/env bash
# Installs vak as a user would, in both kinds, and builds programs against each installation:
# the build tree under test as it was built, and the library alone built as the other kind.
#   static: a C program linked by hand with the archives, one through pkg-config --static, and a
#           shared object (a plugin, loaded from Python) with the core archive inside;
#   shared: a C program linked with -lvak_gl -lvak, and one through pkg-config; the libraries
#           carry SONAMEs of the major version and export the vak names only;
#   both:   a CMake project asking for find_package(vak CONFIG COMPONENTS gl), and the GL-free
#           converter (examples/vak-convert.c) against vak::core and against pkg-config vak-core,
#           found and linked with OpenGL out of sight, depending on no OpenGL library.
# Every program must read a model and print what it found.
#
#   run.sh SOURCE BUILD CC CXX WERROR
set -euo pipefail
source=$1 build=$2 cc=$3 cxx=$4 werror=$5
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

# The converter reads, welds, recomputes normals and writes: it must say so and write the faces.
check_converter() {
    local how=$1 program=$2 out=$work/out-${1//[^a-z]/}.obj got
    got=$("$program" "$work/m.obj" "$out" | tail -n 1)
    [[ $got == "$out: 4 vertices welded to 4, 2 triangles,"* ]] || fail "$how: got \"$got\""
    grep -q '^f ' "$out" || fail "$how: $out holds no faces"
    "$here/../no_opengl.sh" "$program" >/dev/null || fail "$how: the converter needs OpenGL"
    echo "$how: ok"
}

# The installed libraries, one prefix per kind.
quietly cmake --install "$build" --prefix "$work/main"
if [ -n "$(find "$work/main" -name libvak.so)" ]; then
    kind=shared other=static shared_libs=OFF
else
    kind=static other=shared shared_libs=ON
fi
mv "$work/main" "$work/$kind"
if [ -x "$build/vak-viewer" ] && [ ! -x "$work/$kind/bin/vak-viewer" ]; then
    fail "vak-viewer was not installed"
fi
quietly cmake -S "$source" -B "$work/build-$other" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DVAK_WERROR="$werror" \
    -DBUILD_SHARED_LIBS=$shared_libs -DVAK_BUILD_TESTS=OFF -DVAK_BUILD_VIEWER=OFF \
    -DVAK_BUILD_EXAMPLES=OFF
quietly cmake --build "$work/build-$other" -j 4
quietly cmake --install "$work/build-$other" --prefix "$work/$other"

libdir() { dirname "$(find "$work/$1" -name 'libvak.*' | head -1)"; }
cflags=(-std=c99 -Wall -Wextra -Werror)

# Static: nothing of vak is loaded at run time.
static=$(libdir static)
cc "${cflags[@]}" -I"$work/static/include" "$here/consumer.c" \
    "$static/libvak_gl.a" "$static/libvak.a" -lGL -lstdc++ -lm -o "$work/static-cc"
check "static, cc" "$work/static-cc"
# shellcheck disable=SC2046
cc "${cflags[@]}" "$here/consumer.c" \
    $(PKG_CONFIG_PATH="$static/pkgconfig" pkg-config --static --cflags --libs vak) \
    -o "$work/static-pkgconfig"
check "static, pkg-config --static" "$work/static-pkgconfig"
if readelf -d "$work/static-pkgconfig" | grep NEEDED | grep -q libvak; then
    fail "a statically linked program loads libvak"
fi
cc "${cflags[@]}" -shared -fPIC -I"$work/static/include" "$here/plugin.c" "$static/libvak.a" \
    -lstdc++ -lm -o "$work/plugin.so"
got=$(python3 -c 'import ctypes, sys; print(ctypes.CDLL(sys.argv[1]).pluginCountTriangles(sys.argv[2].encode()))' \
    "$work/plugin.so" "$work/m.obj")
[ "$got" = 2 ] || fail "static, in a shared object: got \"$got\" triangles"
echo "static, in a shared object: ok"

# Shared: the program names the libraries by their SONAMEs, which the loader finds at run time.
shared=$(libdir shared)
cc "${cflags[@]}" -I"$work/shared/include" "$here/consumer.c" -L"$shared" -lvak_gl -lvak \
    -Wl,-rpath,"$shared" -o "$work/shared-cc"
check "shared, cc" "$work/shared-cc"
# shellcheck disable=SC2046
cc "${cflags[@]}" "$here/consumer.c" \
    $(PKG_CONFIG_PATH="$shared/pkgconfig" pkg-config --cflags --libs vak) \
    -Wl,-rpath,"$shared" -o "$work/shared-pkgconfig"
check "shared, pkg-config" "$work/shared-pkgconfig"
for lib in vak vak_gl; do
    readelf -d "$shared/lib$lib.so" | grep -q "Library soname: \[lib$lib.so.[0-9]*\]" ||
        fail "lib$lib.so has no SONAME of its major version"
    readelf -d "$work/shared-cc" | grep -q "Shared library: \[lib$lib.so.[0-9]*\]" ||
        fail "the program does not load lib$lib by its SONAME"
done
static_line=$(PKG_CONFIG_PATH="$shared/pkgconfig" pkg-config --static --libs vak)
for flag in -lvak_gl -lvak -lstdc++ -lm -lGL; do
    [[ " $static_line " == *" $flag "* ]] || fail "pkg-config --static gives no $flag"
done
echo "shared, pkg-config --static: ok"

# Exported: every function vak.h declares, the few internals the gl component calls in the core,
# and nothing else.
declared() { grep -oE 'VAK_API[^(]* vak[A-Za-z0-9]+\(' "$@" | grep -oE 'vak[A-Za-z0-9]+' | sort -u; }
api=$(declared "$source/modellib/vak.h")
allowed=$(declared "$source"/modellib/*.h)
exported=$(nm -D --defined-only "$shared/libvak.so" "$shared/libvak_gl.so" | awk 'NF == 3 { print $3 }' |
    c++filt | sed 's/(.*//' | sort -u)
extra=$(comm -13 <(echo "$allowed") <(echo "$exported"))
missing=$(comm -23 <(echo "$api") <(echo "$exported"))
[ -z "$extra" ] || fail "the shared libraries export more than the vak names:"$'\n'"$extra"
[ -z "$missing" ] || fail "the shared libraries do not export:"$'\n'"$missing"
echo "shared, exported names: ok"

# Both kinds through CMake and through pkg-config vak-core.
for k in static shared; do
    quietly cmake -S "$here" -B "$work/cmake-gl-$k" "${generator[@]}" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$work/$k" -DPART=gl
    quietly cmake --build "$work/cmake-gl-$k"
    check "$k, find_package COMPONENTS gl, vak::gl" "$work/cmake-gl-$k/consumer"
    check "$k, find_package COMPONENTS gl, vak::vak" "$work/cmake-gl-$k/consumer-vak"

    quietly cmake -S "$here" -B "$work/cmake-core-$k" "${generator[@]}" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$work/$k" -DPART=core -DVAK_EXAMPLES_DIR="$source/examples" \
        -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON --no-warn-unused-cli
    quietly cmake --build "$work/cmake-core-$k"
    check_converter "$k, find_package COMPONENTS core, vak::core" "$work/cmake-core-$k/converter"

    lib=$(libdir "$k")
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror "$source/examples/vak-convert.c" \
        $(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs vak-core) \
        -Wl,-rpath,"$lib" -o "$work/convert-$k"
    check_converter "$k, pkg-config vak-core" "$work/convert-$k"
done
