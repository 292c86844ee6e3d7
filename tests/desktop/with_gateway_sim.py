#!/usr/bin/env python3
"""Runs a test with the gateway simulator beside it, started here on the Linux side.

A test built for Windows runs under Wine and cannot start the simulator (a Linux program) itself;
this starts it, hands the test its port in ZANTRO_GATEWAY_SIM_PORT, and stops it when the test
ends. Exits with the test's own status.

Usage: with_gateway_sim.py GATEWAY_SIM_SCRIPT COMMAND...
"""

import os
import subprocess
import sys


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
        env = dict(os.environ, ZANTRO_GATEWAY_SIM_PORT=line[len(prefix):])
        return subprocess.call(command, env=env)
    finally:
        sim.terminate()
        try:
            sim.wait(5)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()


if __name__ == "__main__":
    sys.exit(main())
