#!/usr/bin/env bash
# Builds the benchmarks and runs them one after another. Each compares our code
# side by side with a reference in the same run (OpenCV, memcpy) and prints
# ratios; the machine should be otherwise idle. Extra arguments go to every
# Google Benchmark program, e.g. --benchmark_filter=Resample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMVIA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DOMVIA_BUILD_BENCH=ON
for bench in imaging_bench bench_pipeline segmentation_bench vcam_bench recorder_bench receiver_bench; do
  [[ -x "$build/bin/$bench" ]] || continue
  echo "== $bench"
  "$build/bin/$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
# Each step of a phone's connection start, from the offer to its first picture.
if [[ -x "$build/bin/first_frame_bench" ]]; then
  echo "== first_frame_bench"
  "$build/bin/first_frame_bench"
fi
# The window's cost beside the headless receiver's (a measured run, not Google Benchmark).
if [[ -x "$build/bin/window_cost_bench" ]]; then
  echo "== window_cost_bench"
  "$build/bin/window_cost_bench"
fi
# The preview item's processor time per frame, reused texture beside a texture
# per frame, drawn with OpenGL and in software on a private X server.
if [[ -x "$build/bin/preview_upload_bench" ]] && command -v xvfb-run >/dev/null; then
  echo "== preview_upload_bench"
  QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=rhi QSG_RHI_BACKEND=opengl xvfb-run -a "$build/bin/preview_upload_bench"
  QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software xvfb-run -a "$build/bin/preview_upload_bench"
fi
