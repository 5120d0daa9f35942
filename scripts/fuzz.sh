#!/usr/bin/env bash
# Builds the fuzzers (fuzz/, with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while:
#
#   scripts/fuzz.sh [SECONDS_EACH] [TARGET...]
#
# SECONDS_EACH defaults to 600; targets are message_decoder, http_head and
# configure_reader (all by default). The working corpus lives in the fuzz
# build folder and grows from run to run, seeded from fuzz/corpus/<target>.
# An input that breaks a target is copied to fuzz/regressions/<target>/,
# where the normal test run replays it from then on; the script then fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMVIA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(message_decoder http_head configure_reader)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzzer}"

failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  echo "fuzzing $target for ${seconds} s"
  if ! "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >"$build/$target.log" 2>&1; then
    failed=1
    tail -n 40 "$build/$target.log" >&2
    for input in "$artifacts"/*; do
      [[ -f "$input" ]] || continue
      mkdir -p "$root/fuzz/regressions/$target"
      cp "$input" "$root/fuzz/regressions/$target/"
      echo "$target: input kept as fuzz/regressions/$target/$(basename "$input") (base64: $(base64 -w0 "$input" | head -c 2000))" >&2
    done
  else
    grep -E '^(stat::number_of_executed_units|Done )' "$build/$target.log" || true
  fi
done
exit "$failed"
