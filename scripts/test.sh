#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test.
# Each phase is a script in scripts/ci/, run in name order; the first that
# fails stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}"
start=$(date +%s)
for phase in scripts/ci/*.sh; do
    echo "==> $(basename "$phase" .sh)"
    phase_start=$(date +%s)
    bash "$phase"
    echo "<== $(basename "$phase" .sh): $(( $(date +%s) - phase_start ))s"
done
echo "all phases passed in $(( $(date +%s) - start ))s"
