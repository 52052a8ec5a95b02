#!/usr/bin/env bash
# Include what you use: every header compiles alone (as C++20 with g++ and,
# where installed, clang++; the public C headers also as C11), and no source
# or header leans on another header for a standard name it uses
# (scripts/check-includes.sh). What one standard library brings along
# another leaves out: GCC 14's libstdc++ gives less than GCC 12's.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
build=${FW3_BUILD_ROOT:-build}/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The include directories of every target, as the build uses them.
flags=$(grep -oE -- '(-I|-isystem )[^ "]+' "$build/compile_commands.json" | sort -u | tr '\n' ' ')
mapfile -t headers < <(find include src tools tests bench fuzz -name '*.h' | sort)
compilers=(g++)
command -v clang++ >/dev/null && compilers+=(clang++)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One translation unit a header and compiler: "compiler language standard header".
for header in "${headers[@]}"; do
    for cxx in "${compilers[@]}"; do echo "$cxx c++ c++20 $header"; done
    case $header in include/*) echo "gcc c c11 $header" ;; esac
done >"$work/checks"
export flags work
failed=0
xargs -P "$(jobs)" -L 1 sh -c '
    tu="$work/$(echo "$1 $4" | tr "/ +" "___").$2"
    echo "#include \"$PWD/$4\"" >"$tu"
    $1 -x "$2" -std="$3" -fsyntax-only -Wall -Wextra -Werror $flags "$tu" 2>"$tu.err" || {
        echo "$4 does not compile alone ($1 -std=$3):"; head -20 "$tu.err"; exit 1; }
' sh <"$work/checks" || failed=1
bash scripts/check-includes.sh $(find include src tools tests bench fuzz -name '*.h' -o -name '*.cpp' | sort) || failed=1
[ "$failed" -eq 0 ] &&
    summary "${#headers[@]} headers compile alone with ${compilers[*]}; every file includes what it uses"
exit "$failed"
