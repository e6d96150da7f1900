#!/usr/bin/env bash
# Installs the build as a packager does, into the prefix /usr/local staged under DESTDIR, and
# checks that the pkg-config files name that prefix in canonical form (no "..", no doubled or
# trailing '/'), however the prefix was spelled, and nothing of the staging directory; then that
# pkg-config --define-prefix finds the staged tree, for a program built against it.
#
#   pkgconfig.sh SOURCE BUILD
set -euo pipefail
source=$1 build=$2
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

for spelling in /usr/local /usr//local/ /usr/./local/; do
    stage=$work/stage
    rm -rf "$stage"
    DESTDIR=$stage quietly cmake --install "$build" --prefix "$spelling"
    pcdir=$(dirname "$(find "$stage" -name vak-core.pc)")
    libdir=${pcdir#"$stage"}
    libdir=${libdir%/pkgconfig}
    for pc in vak vak-core; do
        # pkg-config ends a list of flags with a blank.
        query() {
            local out
            out=$(PKG_CONFIG_PATH=$pcdir pkg-config "$@" "$pc")
            echo "${out% }"
        }
        [ "$(query --variable=prefix)" = /usr/local ] ||
            fail "$spelling: $pc names the prefix $(query --variable=prefix)"
        [ "$(query --cflags)" = "-I/usr/local/include" ] ||
            fail "$spelling: $pc gives the flags \"$(query --cflags)\""
        [ "$(query --variable=libdir)" = "$libdir" ] ||
            fail "$spelling: $pc names the libdir $(query --variable=libdir), not $libdir"
        [[ " $(query --libs) " == *" -L$libdir "* ]] ||
            fail "$spelling: $pc links from \"$(query --libs)\", not $libdir"
        if grep -nE '\.\.|//|[^ =]/( |$)|'"$stage" "$pcdir/$pc.pc"; then
            fail "$spelling: $pc.pc has a path that is not canonical"
        fi
    done
    echo "prefix $spelling: ok"
done

# The staged tree, found from where its files lie.
staged=$stage/usr/local
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$source/examples/vak-convert.c" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --define-prefix --cflags --libs --static vak-core) \
    -Wl,-rpath,"$stage$libdir" -o "$work/convert"
relocated=$(PKG_CONFIG_PATH=$pcdir pkg-config --define-prefix --cflags vak-core)
[ "${relocated% }" = "-I$staged/include" ] || fail "--define-prefix gives \"$relocated\""
"$work/convert" "$work/m.obj" "$work/out.obj" >/dev/null || fail "the staged converter fails"
echo "pkg-config --define-prefix: ok"
