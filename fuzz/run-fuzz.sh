#!/usr/bin/env bash
# Builds the deck player's fuzzer with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# in build-fuzz/, seeds it with the sound-file corpus and runs it.
# Usage: fuzz/run-fuzz.sh [SECONDS]   (default 60). Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${NORRICK_FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNORRICK_FUZZ=ON -DNORRICK_SANITIZE=address -DNORRICK_TESTS=OFF -DNORRICK_BENCH=OFF >/dev/null
cmake --build "$dir" --target open_and_play_fuzzer fuzz_seeds
mkdir -p "$dir/seeds" "$dir/work" "$dir/findings"
"$dir/fuzz/fuzz_seeds" "$dir/seeds" >/dev/null
# Qt's and ALSA's own allocations outlive a run; only what one input leaks counts.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
log="$dir/last-run.log"
echo "fuzzing for $seconds s (log: $log)"
status=0
"$dir/fuzz/open_and_play_fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=3072 \
  -artifact_prefix="$dir/findings/" -print_final_stats=1 "$dir/work" "$dir/seeds" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "the fuzzer found a fault; the input is in $dir/findings/" >&2
  exit "$status"
fi
grep -E '^(Done|stat::)' "$log"
