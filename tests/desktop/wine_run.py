#!/usr/bin/env python3
"""Runs a Windows test program under Wine (through the build's wine.sh) for CTest.

The tests share one prefix, and so one Wine session: the first program to start it starts Wine's
services (services.exe, winedevice.exe, plugplay.exe), which take its standard error with them
and keep it open for as long as the session lasts, while other tests keep it going. CTest, which
waits for the end of a test's output, then waits on that test until its time runs out, long after
the program itself ended. Here the program's output is passed on, and the test ends when the
program does.

And a program that starts just as the session's server goes away fails at once with Wine's
"recvmsg: Connection reset by peer", before it has run: such a start, and only such a one, is
tried again. with_gateway_sim.py runs its tests through here too, and tells also whether the
program reached the simulator: one that did has run, whatever Wine said.

Usage: wine_run.py WINE_WRAPPER PROGRAM [ARGUMENT...]
"""

import subprocess
import sys
import threading
import time

SERVER_GONE = b"wine client error:0: recvmsg: Connection reset by peer"
# How soon a start that lost the server fails; a program that ran longer ran.
LOST_AT_START = 5.0


def run(command, env=None):
    """Runs the command to the end of its process, passing its output and its errors on; returns
    its status and whether it failed for a lost server as it started."""
    started = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    errors = []

    def pump(stream, out, keep):
        for line in iter(stream.readline, b""):
            keep.append(line)
            out.write(line)
            out.flush()

    # Daemons: what Wine's services hold open must not hold this process.
    readers = [threading.Thread(target=pump, args=(child.stdout, sys.stdout.buffer, []),
                                daemon=True),
               threading.Thread(target=pump, args=(child.stderr, sys.stderr.buffer, errors),
                                daemon=True)]
    for reader in readers:
        reader.start()
    status = child.wait()
    took = time.monotonic() - started
    for reader in readers:
        reader.join(1)
    lost = status != 0 and took < LOST_AT_START and any(SERVER_GONE in line for line in errors)
    return status, lost


def run_again_if_server_lost(command, env=None, reached_out=lambda: False):
    """`reached_out` tells whether the failed start did anything outside Wine after all."""
    status, lost = run(command, env)
    if lost and not reached_out():
        print("wine_run: Wine's server went away as the program started; starting it again",
              flush=True)
        status, _ = run(command, env)
    return status


if __name__ == "__main__":
    sys.exit(run_again_if_server_lost(sys.argv[1:]))
