#!/usr/bin/env bash
# The session soak test under AddressSanitizer with leak detection: builds it
# in build-asan/ next to the normal build and runs 200 sessions. Any leak
# report (beyond lsan_suppressions.txt) or a footprint that does not return
# fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMVIA_BUILD_TESTS=ON \
  -DOMVIA_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address" >/dev/null
cmake --build "$root/build-asan" --target receiver_peer_soak_tests
cd "$root/build-asan"
# Slow unwinding: GLib is built without frame pointers.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
LSAN_OPTIONS="suppressions=$root/feedwire_webrtc/tests/lsan_suppressions.txt:print_suppressions=1" \
  ./bin/receiver_peer_soak_tests
