#!/usr/bin/env python3
"""Runs a test with the gateway simulator beside it, started here on the Linux side.

A test built for Windows runs under Wine and cannot start the simulator (a Linux program) itself;
this starts it, hands the test its port in ZANTRO_GATEWAY_SIM_PORT, and stops it when the test
ends. Exits with the test's own status.

Usage: with_gateway_sim.py GATEWAY_SIM_SCRIPT WINE_WRAPPER PROGRAM [ARGUMENT...]
"""

import json
import os
import subprocess
import sys
import urllib.request

sys.dont_write_bytecode = True  # the shared helper is read from the source tree; leave it be
from wine_run import run_again_if_server_lost  # noqa: E402


def reached(port):
    """How many requests the simulator has seen."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__sim/requests", timeout=10) as answer:
        return len(json.loads(answer.read()))


def main():
    sim_script, command = sys.argv[1], sys.argv[2:]
    sim = subprocess.Popen([sys.executable, sim_script, "--port", "0", "--quiet"],
                           stdout=subprocess.PIPE, text=True)
    try:
        line = sim.stdout.readline().strip()
        prefix = "listening 127.0.0.1:"
        if not line.startswith(prefix):
            print(f"with_gateway_sim: the simulator said {line!r}", file=sys.stderr)
            return 1
        port = line[len(prefix):]
        env = dict(os.environ, ZANTRO_GATEWAY_SIM_PORT=port)
        # Started once more only when the program never ran: Wine lost its server as it started,
        # within moments, and nothing reached the simulator.
        return run_again_if_server_lost(command, env, reached_out=lambda: reached(port) > 0)
    finally:
        sim.terminate()
        try:
            sim.wait(5)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()


if __name__ == "__main__":
    sys.exit(main())
