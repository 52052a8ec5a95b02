#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test.
#
# Each phase is a script in scripts/ci/, run in name order; the first that
# fails stops the run. A phase's output goes to its log, build/ci-logs/PHASE.log;
# what is printed is one line a phase (what ran, how many tests, how long),
# and the log only when the phase fails. The last line counts the tests of
# every phase.
#
# What the phases need is read from them first and installed at once (with
# sudo when not root, after saying so); a user who can do neither gets one
# line naming the packages, and the exit status 3. With everything installed
# nothing here needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
start=$(date +%s)
root=${FW3_BUILD_ROOT:-build}
logs=$root/ci-logs
mkdir -p "$logs"
phases=(scripts/ci/*.sh)

# ---- What every phase needs ----
wanted=$(mktemp)
trap 'rm -f "$wanted"' EXIT
printf 'package %s\n' "${FW3_BASE_PACKAGES[@]}" >"$wanted"
for phase in "${phases[@]}"; do
    grep -q need_packages "$phase" || continue
    FW3_LIST_PACKAGES=$wanted bash "$phase" || {
        echo "$(basename "$phase" .sh): could not tell what it needs" >&2
        exit 1
    }
done
mapfile -t archs < <(sed -n 's/^architecture //p' "$wanted" | sort -u)
mapfile -t packages < <(sed -n 's/^package //p' "$wanted" | sort -u)
mapfile -t missing < <(fw3_missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ] || [ ${#archs[@]} -gt 0 ]; then
    install_start=$(date +%s)
    before=$(dpkg-query -W -f='.\n' | wc -l)
    for arch in "${archs[@]}"; do need_architecture "$arch"; done
    need_packages "${missing[@]}"
    after=$(dpkg-query -W -f='.\n' | wc -l)
    echo "packages: ${#missing[@]} named, $((after - before)) installed with what they depend on;" \
        "$(( $(date +%s) - install_start ))s"
fi

# ---- The phases ----
total=0 skipped=0 failed=0 failed_phase=""
for phase in "${phases[@]}"; do
    name=$(basename "$phase" .sh)
    log=$logs/$name.log
    phase_start=$(date +%s)
    status=0
    bash "$phase" >"$log" 2>&1 </dev/null || status=$?
    seconds=$(( $(date +%s) - phase_start ))
    # ctest's closing lines give the number of tests, its list of tests
    # that did not run the skipped ones.
    tests=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests? failed out of ([0-9]+)$/\1/p' "$log" |
        awk '{ n += $1 } END { print n + 0 }')
    skips=$(grep -cE '^\s*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    fails=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of [0-9]+$/\1/p' "$log" |
        awk '{ n += $1 } END { print n + 0 }')
    total=$((total + tests)); skipped=$((skipped + skips)); failed=$((failed + fails))
    words=""
    if [ "$tests" -gt 0 ]; then
        words="$tests tests"
        if [ "$skips" -gt 0 ]; then words+=", $skips skipped"; fi
        words+="; "
    fi
    words+=$(sed -n 's/^@summary //p' "$log" | paste -sd '\t' | sed 's/\t/; /g')
    if [ "$status" -ne 0 ]; then
        lines=$(wc -l <"$log")
        echo "==== $name FAILED (exit $status) after ${seconds}s; its log, $log ($lines lines):" >&2
        if [ "$lines" -le 400 ]; then
            cat "$log" >&2
        else
            echo "[the lines with errors]" >&2
            grep -nE "error|Error|FAILED|Failed|fault|\*\*\*" "$log" | head -80 >&2 || true
            echo "[the last 300 lines]" >&2
            tail -300 "$log" >&2
        fi
        echo "==== $name FAILED; full log: $log" >&2
        failed_phase=$name
        break
    fi
    words=${words%; }
    echo "$name: ${words:-done}; ${seconds}s"
done

# The closing count, alone on its line.
echo "tests: $((total - skipped - failed)) passed, $failed failed, $skipped skipped"
if [ -n "$failed_phase" ]; then
    echo "$failed_phase failed; $(( $(date +%s) - start ))s; logs in $logs/" >&2
    exit 1
fi
echo "all ${#phases[@]} phases passed in $(( $(date +%s) - start ))s; logs in $logs/"
