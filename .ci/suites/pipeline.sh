#!/usr/bin/env bash
# The pipeline, snapshot and channel tests once more on a build under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OMVIA_SANITIZE_BUILD_DIR:-$root/build-sanitize-pipeline}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMVIA_BUILD_TESTS=ON -DOMVIA_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --build "$build" -j "$jobs" --target snapshot_tests pipeline_tests plugin_channel_tests
# The recorder loads GStreamer, and GLib keeps one allocation of its library
# constructor for the life of the process: the shared suppression list names
# it, and full unwinding lets the report reach that frame through GLib.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$root/feedwire_webrtc/tests/lsan_suppressions.txt" \
  ctest --test-dir "$build" --output-on-failure -R '^(snapshot_tests|pipeline_tests|plugin_channel_tests)$'
