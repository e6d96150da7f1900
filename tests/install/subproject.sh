#!/usr/bin/env bash
# Builds vak as the subproject of another project and installs that project: the install holds
# the parent's program and nothing of vak, vak builds nothing but its libraries, and its
# compile flags stay on its own targets. The installed program must read a model.
#
#   subproject.sh SOURCE CC CXX WERROR
set -euo pipefail
source=$1 cc=$2 cxx=$3 werror=$4
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh"

quietly cmake -S "$here/subproject" -B "$work/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DVAK_WERROR="$werror" \
    -DVAK_SOURCE_DIR="$source" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
quietly cmake --build "$work/build" -j 4
quietly cmake --install "$work/build" --prefix "$work/prefix"

installed=$(cd "$work/prefix" && find . -type f -o -type l | sort)
[ "$installed" = "./bin/parent" ] || fail "the install holds more than the parent's program:"$'\n'"$installed"
for built in vak-viewer vak-convert libvak_internal.a tests bench; do
    [ ! -e "$work/build/vak/$built" ] || fail "vak built $built as a subproject"
done
# The parent's own file compiles without vak's flags.
parent=$(grep -E '"command": .*consumer\.c' "$work/build/compile_commands.json")
for flag in -ffp-contract=off -Wextra -Werror; do
    [[ $parent != *" $flag "* ]] || fail "vak's $flag reached the parent's target"
done

check "subproject" "$work/prefix/bin/parent"
