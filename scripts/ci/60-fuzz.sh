#!/usr/bin/env bash
# Fuzz smoke: the libFuzzer targets, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (function checks included), each run for a short
# fixed time on its seed corpus and the inputs of earlier findings. Longer
# runs: FW3_FUZZ_SECONDS=300 bash scripts/ci/60-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# Debian's default clang and the runtime (sanitizers, libFuzzer) of its
# version: libclang-rt-dev follows the default, as clang does; a clang of
# another version installed as clang gets its own.
need_packages clang libclang-rt-dev
need_packages "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
seconds=${FW3_FUZZ_SECONDS:-20}
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DFW3_BUILD_FUZZ=ON -DFW3_BUILD_TESTS=OFF -DFW3_BUILD_TOOLS=OFF >/dev/null
cmake --build build/fuzz -j "$(jobs)" --target fuzz_host_cycle fuzz_restore fuzz_stream
done_runs=()
for target in host_cycle restore stream; do
    work=build/fuzz/smoke/$target
    rm -rf "$work"
    mkdir -p "$work/corpus"
    # New inputs go to a copy; the repository's corpus stays as it is.
    cp fuzz/corpus/$target/* "$work/corpus/"
    echo "fuzz_$target: ${seconds}s"
    build/fuzz/fuzz/fuzz_$target "$work/corpus" fuzz/regressions/$target -dict=fuzz/fw3.dict \
        -max_len=8192 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
        -artifact_prefix="$work/" -print_final_stats=1 2>"$work/log.txt" || {
        tail -60 "$work/log.txt"
        echo "fuzz_$target found a fault; the input is in $work/" >&2
        exit 1
    }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt")
    grep -E "stat::number_of_executed_units|cov:" "$work/log.txt" | tail -2
    done_runs+=("$target ${runs:-?}")
done
summary "clang $(clang -dumpversion), ${seconds}s each, inputs run: $(IFS=,; echo "${done_runs[*]}" | sed 's/,/, /g')"
