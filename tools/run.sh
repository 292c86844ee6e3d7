#!/usr/bin/env bash
# Sets up, builds and starts Zantro against the bundled gateway simulator, which prints every
# message it receives. Closing the window stops the simulator. Usage: bash tools/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Wayland desktops provide an X display too (XWayland), which the program uses.
if [ -z "${DISPLAY:-}" ]; then
    echo "Zantro is a desktop program, and there is no display here (DISPLAY is not set)." >&2
    echo "Run this command in a terminal of your desktop session." >&2
    exit 1
fi

. tools/deps.sh
zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zantro

# The simulator stands in for the gateway as the program's HTTP proxy, so the program runs
# unchanged, whatever gateway host it was built with.
exec 3< <(exec python3 -u tools/gateway_sim.py --port 0)
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true' EXIT
read -r -u 3 listening
port=${listening##*:}
echo "Gateway simulator on 127.0.0.1:$port; messages it receives appear below."
cat <&3 &

unset no_proxy NO_PROXY
http_proxy="http://127.0.0.1:$port" HTTP_PROXY="http://127.0.0.1:$port" ./build/src/zantro
