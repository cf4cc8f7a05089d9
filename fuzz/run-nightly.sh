#!/usr/bin/env bash
# The long fuzz run, for a nightly job or by hand: two runs of ten minutes each, back to back, both
# of which must end without a finding. Usage: fuzz/run-nightly.sh [SECONDS_EACH]   (default 600).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
for run in 1 2; do
  echo "== fuzz run $run of 2, $seconds s"
  ./fuzz/run-fuzz.sh "$seconds"
done
