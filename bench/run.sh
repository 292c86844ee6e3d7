#!/usr/bin/env bash
# The performance bench: builds Zantro and the bare floor window in Release, then measures both
# on a private Xvfb display (see bench/README.md). Not part of the tests or CI.
# Usage: bash bench/run.sh [--pairs N] [--later N]   (build dir: $ZANTRO_BENCH_BUILD or build-bench)
#        bash bench/run.sh --paste [--runs N]         (only the paste bench, offscreen)
#        bash bench/run.sh --wine [--pairs N]         (the Windows build and its floor, under Wine)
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
if [ "${1:-}" = --wine ]; then
    shift
    # The Windows program as the portable zip holds it, and the floor built beside it with the
    # same Qt; the Linux X tool watches both.
    cmake --build "$build" -j2 --target zantro_xbench
    ZANTRO_CMAKE_ARGS="-DZANTRO_BENCH=ON ${ZANTRO_CMAKE_ARGS:-}" bash tools/windows.sh --no-tests
    stage=$(find build-windows -maxdepth 1 -type d -name 'zantro-*-windows-x64')
    exec python3 bench/bench.py --build "$build" --wine "$stage" \
        --floor build-windows/build/bin/zantro_floor.exe "$@"
fi
cmake --build "$build" -j2 --target zantro zantro_floor zantro_xbench
python3 bench/bench.py --build "$build" "$@"
