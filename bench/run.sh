#!/usr/bin/env bash
# The performance bench: builds Zantro and the bare floor window in Release, then measures both
# on a private Xvfb display (see bench/README.md). Not part of the tests or CI.
# Usage: bash bench/run.sh [--pairs N] [--later N]   (build dir: $ZANTRO_BENCH_BUILD or build-bench)
#        bash bench/run.sh --paste [--runs N]         (only the paste bench, offscreen)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}" xvfb curl libx11-dev libxtst-dev

build=${ZANTRO_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTRO_BENCH=ON -DBUILD_TESTING=OFF
if [ "${1:-}" = --paste ]; then
    shift
    cmake --build "$build" -j2 --target zantro_paste
    QT_QPA_PLATFORM=offscreen exec "$build/bench/zantro_paste" "$@"
fi
cmake --build "$build" -j2 --target zantro zantro_floor zantro_xbench
python3 bench/bench.py --build "$build" "$@"
