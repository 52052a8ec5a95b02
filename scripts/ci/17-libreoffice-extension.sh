#!/usr/bin/env bash
# fw3.oxt, the LibreOffice extension: its Python part alone (lo/tests/
# test_fw3lo.py), then added by unopkg to a throwaway profile and every
# example and the composed document opened by soffice --headless
# --convert-to, exported and compared with fw3 (lo/tests/check_extension.py),
# then fw3.oxt added with --shared and a document opened by another user,
# then LibreOffice with its windows under Xvfb opening the memo, the
# budget (in Calc) and a damaged document from its command line: the
# windows' titles checked (the damaged one's message box first),
# screenshots kept in the log folder.
#
# Debian's LibreOffice with windows (libreoffice-core) conflicts with the
# -nogui packages the other phases use, so it is not installed: the
# packages of the installed version are downloaded and unpacked into the
# build tree, beside the installed LibreOffice, whose other parts it uses.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

gui_packages="libreoffice-core libreoffice-writer libreoffice-calc"
# The libraries LibreOffice with windows needs beyond the -nogui one's (of
# the version apt would install).
gui_libraries() {
    local version deps
    version=$(dpkg-query -W -f='${Version}' libreoffice-core-nogui 2>/dev/null ||
              apt-cache policy libreoffice-core-nogui 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$version" ] && [ "$version" != "(none)" ] || return 0
    deps() { apt-cache show "$1=$version" 2>/dev/null | sed -n 's/^Depends: //p' | head -1 | tr ',' '\n' |
             sed 's/(.*)//; s/|.*//; s/^ *//; s/ *$//' | grep -v '^$' | sort -u; }
    comm -23 <(for p in $gui_packages; do deps "$p"; done | sort -u) \
             <(for p in $gui_packages; do deps "$p-nogui"; done | sort -u) | grep -v '^libreoffice-'
}
mapfile -t gui_libs < <(gui_libraries)
need_packages "${FW3_BASE_PACKAGES[@]}" libreoffice-writer-nogui libreoffice-calc-nogui \
    libreoffice-script-provider-python python3-uno python3-openpyxl poppler-utils \
    xvfb xdotool x11-utils imagemagick "${gui_libs[@]}"
root=${FW3_BUILD_ROOT:-build}
build=$root/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs)" --target fw3 fw3filter fw3-oxt >/dev/null
oxt=$build/lo/fw3.oxt
fw3=$build/tools/fw3/fw3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FW3_FILTER="$PWD/$build/libfw3filter.so"

# Its Python part alone, with the fw3 of this build.
if ! out=$(FW3_TEST_COMMAND=$fw3 /usr/bin/python3 -m unittest discover -s lo/tests -p 'test_*.py' 2>&1); then
    echo "$out"
    exit 1
fi
echo "$out"
summary "$(echo "$out" | sed -n 's/^Ran \([0-9]*\) tests.*/\1 tests of the extension'"'"'s Python part/p')"

# In LibreOffice, headless.
if ! result=$(/usr/bin/python3 lo/tests/check_extension.py --fw3 "$fw3" --oxt "$oxt" --work "$work/headless" \
                  examples/*.fw3); then
    echo "$result"
    exit 1
fi
echo "$result"
summary "${result##*$'\n'}"

# With windows: the packages of the installed version, unpacked once into
# the build tree (kept for the next run), over links to the installed
# LibreOffice; its base folder found from its program folder, not fixed.
version=$(dpkg-query -W -f='${Version}' libreoffice-core-nogui)
gui=$root/lo-gui/${version//[:~]/_}
if [ ! -x "$gui/usr/lib/libreoffice/program/oosplash" ] || [ "$(cat "$gui/packages" 2>/dev/null)" != "$gui_packages" ]; then
    rm -rf "$root/lo-gui"
    mkdir -p "$gui/debs" "$gui/stage" "$gui/usr/lib"
    wanted=()
    for p in $gui_packages; do wanted+=("$p=$version"); done
    (cd "$gui/debs" && { apt-get download -q "${wanted[@]}" ||
        { fw3_as_root apt-get update -qq && apt-get download -q "${wanted[@]}"; }; }) \
        >"$work/download.log" 2>&1 || { cat "$work/download.log"; exit 1; }
    for deb in "$gui"/debs/*.deb; do dpkg -x "$deb" "$gui/stage"; done
    cp -as /usr/lib/libreoffice "$gui/usr/lib/"
    cp -a --remove-destination "$gui/stage/usr/lib/libreoffice/." "$gui/usr/lib/libreoffice/"
    rc=$gui/usr/lib/libreoffice/program/fundamentalrc
    rm -f "$rc"
    sed 's|^BRAND_BASE_DIR=.*|BRAND_BASE_DIR=${ORIGIN}/..|' /usr/lib/libreoffice/program/fundamentalrc >"$rc"
    rm -rf "$gui/debs" "$gui/stage"
    echo "$gui_packages" >"$gui/packages"
fi
program=$gui/usr/lib/libreoffice/program
# Its extensions for every user in a folder of its own, not the installed
# LibreOffice's (which the link would be).
shared=$gui/usr/lib/libreoffice/share/uno_packages/cache
if [ -L "$shared" ]; then
    rm "$shared"
    mkdir "$shared"
fi
missing=$(ldd "$program/libvclplug_genlo.so" "$program/libmergedlo.so" "$program/libsclo.so" | sed -n 's/^\s*\(\S*\) => not found$/\1/p' | sort -u)
if [ -n "$missing" ]; then
    # Named only now where apt's lists were not there to tell before.
    mapfile -t gui_libs < <(gui_libraries)
    need_packages "${gui_libs[@]}"
    missing=$(ldd "$program/libvclplug_genlo.so" "$program/libmergedlo.so" "$program/libsclo.so" | sed -n 's/^\s*\(\S*\) => not found$/\1/p' | sort -u)
fi
if [ -n "$missing" ]; then
    echo "LibreOffice with windows lacks the libraries: $missing"
    exit 1
fi
# Added for every user, opened by another.
if ! result=$(/usr/bin/python3 lo/tests/check_shared.py --program "$PWD/$program" --fw3 "$fw3" --oxt "$oxt" \
                  --work "$work/shared" examples/memo.fw3 examples/budget.fw3); then
    echo "$result"
    exit 1
fi
echo "$result"
summary "$result"

logs=$root/ci-logs
mkdir -p "$logs"
shot=$logs/17-libreoffice-extension-memo.png
if ! result=$(/usr/bin/python3 lo/tests/gui_open.py --program "$PWD/$program" --oxt "$oxt" --work "$work/gui" \
                  --shot "$shot" "$PWD/examples/memo.fw3"); then
    echo "$result"
    exit 1
fi
echo "$result"
summary "in Writer's window under Xvfb: ${result#window: }"

# A document of tables only, in Calc's window.
shot=$logs/17-libreoffice-extension-budget.png
if ! result=$(/usr/bin/python3 lo/tests/gui_open.py --program "$PWD/$program" --oxt "$oxt" --work "$work/gui-calc" \
                  --app Calc --shot "$shot" "$PWD/examples/budget.fw3"); then
    echo "$result"
    exit 1
fi
echo "$result"
summary "${result#window: }"

# A damaged document: a message box says where the damage begins, then
# the document opens with what could be read.
size=$(stat -c %s examples/outline.fw3)
head -c $((size * 2 / 3)) examples/outline.fw3 >"$work/damaged.fw3"
shot=$logs/17-libreoffice-extension-damaged.png
if ! result=$(/usr/bin/python3 lo/tests/gui_open.py --program "$PWD/$program" --oxt "$oxt" --work "$work/gui-damaged" \
                  --shot "$shot" --warning "Damaged Framework III document" "$work/damaged.fw3"); then
    echo "$result"
    exit 1
fi
echo "$result"
summary "${result#window: }"
