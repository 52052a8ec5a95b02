#!/usr/bin/env bash
# The Python package (python/): the module built warnings-free in the normal
# tree, its pytest suite with Debian's Python (the Dask tests with a
# scheduler and two workers on 127.0.0.1), again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the package installed both ways users
# install it (pip from the source folder; cmake --install), each imported
# from outside the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" python3-dev pybind11-dev python3-pybind11 python3-pytest python3-pandas \
    python3-distributed python3-setuptools python3-pip python3-wheel
python=/usr/bin/python3
root=${FW3_BUILD_ROOT:-build}
build=$root/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_without_warnings "$build" --target fw3 fw3filter fw3_python

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pytest over the package in BUILD; its counts as ctest's closing line, and
# each skipped test as ctest lists one, for scripts/test.sh. No test run
# (pytest's exit status 5) is a failure.
run_pytest() {
    local name=$1 tree=$2; shift 2
    local status=0
    env PYTHONPATH="$PWD/$tree/python" FW3_COMMAND="$PWD/$tree/tools/fw3/fw3" FW3_FILTER="$PWD/$tree/libfw3filter.so" \
        "$@" "$python" -m pytest -p no:cacheprovider -rs -q --junitxml="$work/$name.xml" python/tests ||
        status=$?
    [ "$status" -ne 5 ] || { echo "pytest ($name) ran no test"; return 1; }
    "$python" - "$work/$name.xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suite = root if root.tag == "testsuite" else root.find("testsuite")
total = int(suite.get("tests"))
failed = int(suite.get("failures")) + int(suite.get("errors"))
n = 0
for case in suite.iter("testcase"):
    n += 1
    skipped = case.find("skipped")
    if skipped is not None:
        print("  %d - %s::%s (Skipped)" % (n, case.get("classname"), case.get("name")))
        print("@summary skipped: %s (%s)" % (case.get("name"), skipped.get("message", "").splitlines()[0]))
print("%d%% tests passed, %d tests failed out of %d" % ((total - failed) * 100 // max(total, 1), failed, total))
EOF
    return "$status"
}

run_pytest release "$build"
summary "pytest with $("$python" -c 'import platform; print(platform.python_version())')"

# The same suite over a build with the sanitizers: the interpreter loads
# their runtime first (it is not built with them), and the C++ library
# with it, whose throw the runtime wraps (Python itself links no C++);
# Python's own allocations live to its end, so leaks are not looked for.
# FW3_SANITIZED: the one test whose threads Python stops mid-call at its
# end is skipped (UBSan takes pybind11's catch of that unwinding for a
# reference to null).
sanitize=$root/sanitize-python
cmake -S . -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DFW3_SANITIZE=ON -DFW3_BUILD_TESTS=OFF >/dev/null
build_without_warnings "$sanitize" --target fw3 fw3filter fw3_python
run_pytest sanitize "$sanitize" FW3_SANITIZED=1 LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
summary "pytest under ASan and UBSan"

# Installed as users install it, then imported from elsewhere with the
# README's line: pip from the source folder (Debian's setuptools and
# pybind11, so without build isolation), and cmake --install.
check_installed() {
    local site=$1 what=$2 top=$PWD out
    out=$(cd "$work" && env -u FW3_FILTER PYTHONPATH="$site" "$python" -c \
        "import fw3; print(fw3.__file__); print(fw3.open('$top/examples/memo.fw3').sections)")
    case $out in
        "$site"/fw3/__init__.py*"[Section(index=1, kind='text', name='Memo', size=9)]") ;;
        *) echo "$what: $out"; return 1 ;;
    esac
}
"$python" -m pip install -q --no-build-isolation --no-deps --target "$work/pip" ./python
rm -rf python/build python/*.egg-info
check_installed "$work/pip" "pip install ./python"
cmake --install "$build" --component python --prefix "$work/prefix" >/dev/null
site=$(cd "$work/prefix" && echo lib/python3*/*-packages)
check_installed "$work/prefix/$site" "cmake --install"
summary "installed with pip and with cmake --install"
