#!/usr/bin/env python3
"""The Windows program, run as a user would run it, under Wine on its own X server.

The Windows counterpart of stores_nothing.py: the real windows platform plugin, the gateway
simulator as the Wine user's proxy in Internet Options (the registry), the operator picked with
the keyboard, the number typed, the send button clicked, the notice answered with Enter and the
window closed. The program must exit with 0, the simulator must hold exactly that one send, and
nothing in the Wine prefix may have changed: no file, and no registry key or value.

Usage: wine_end_to_end.py WINE_WRAPPER WINEPREFIX ZANTRO_EXE GATEWAY_SIM_SCRIPT [SCREENSHOTS_DIR]
With SCREENSHOTS_DIR, the window and the notice are also saved there as PNG (xwd and convert).
Exits 77 (CTest's skip) only when there is no Xvfb.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # the shared helpers are read from the source tree; leave it be
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stores_nothing import (SKIP, Failure, Xdo, close_and_wait, program_running,  # noqa
                            send_one, sim_received, start_simulator, start_xvfb, stop_children,
                            wait_for)

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
TITLE = "Zantro"


def connection_settings(proxy):
    """Internet Options' record for the connection in use: a fixed proxy, no PAC, no detection."""
    def dword(value):
        return value.to_bytes(4, "little")

    def text(value):
        return dword(len(value)) + value.encode()

    record = dword(0x46) + dword(1) + dword(1 | 2) + text(proxy) + text("") + text("")
    return (record + bytes(32)).hex()


def windows_titled(xdo):
    """The program's visible windows, found by title: Wine's windows do not carry the pid of the
    process xdotool would look for."""
    return xdo("search", "--onlyvisible", "--name", f"^{TITLE}$")


def wine(wrapper, *args, env=None):
    done = subprocess.run([wrapper, *args], env=env, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"wine {' '.join(args)} failed: {done.stderr.strip()}")


def flush(prefix):
    """Lets the Wine server write its registry to the prefix and stop."""
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=prefix), timeout=120)


def registry(prefix):
    """Every key and value of the prefix's registry, without the times Wine keeps beside them."""
    entries = set()
    for name in ("system.reg", "user.reg", "userdef.reg"):
        path = os.path.join(prefix, name)
        if not os.path.exists(path):
            continue
        key = None
        with open(path, encoding="utf-8", errors="replace") as hive:
            for line in hive:
                line = line.rstrip("\n")
                if line.startswith("["):
                    key = re.sub(r"\]\s+\d+$", "]", line)
                    entries.add((name, key, None))
                elif line and not line.startswith(("#", ";", "WINE REGISTRY")):
                    # Wine's display driver stamps this at every start of the prefix.
                    if not line.startswith('"DriverDateData"='):
                        entries.add((name, key, line))
    return entries


def files(prefix):
    found = {}
    for parent, dirs, names in os.walk(os.path.join(prefix, "drive_c")):
        for name in dirs + names:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            found[os.path.relpath(path, prefix)] = (info.st_size, info.st_mtime_ns)
    return found


def screenshot(display, window, path):
    xwd = subprocess.run(["xwd", "-silent", "-display", display, "-id", str(window)],
                         capture_output=True, timeout=30)
    if xwd.returncode == 0:
        subprocess.run(["convert", "xwd:-", path], input=xwd.stdout, timeout=30)


def run(wrapper, prefix, zantro, sim_script, shots, output=None):
    """Raises Failure, or returns 0; `output`, a list, receives what the program printed."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("SKIP: Xvfb not found, so the program cannot be shown")
        return SKIP
    children = []
    work = tempfile.mkdtemp(prefix="zantro-wine-")
    try:
        server, display = start_xvfb(xvfb)
        children.append(server)
        sim, port = start_simulator(sim_script)
        children.append(sim)
        xdo = Xdo(display)
        env = dict(os.environ, DISPLAY=display)
        env.pop("QT_QPA_PLATFORM", None)

        # A Wine session the tests before left running keeps its desktop where it began, off
        # this display: it is let end first.
        flush(prefix)
        wine(wrapper, "reg", "add", INTERNET_SETTINGS + r"\Connections", "/v",
             "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
             connection_settings(f"127.0.0.1:{port}"), "/f", env=env)
        # A prefix's first start on a display has Wine's display driver rewrite its device keys:
        # done before the snapshot, so that only what the program itself writes shows.
        wine(wrapper, "rundll32.exe", "user32.dll,GetDesktopWindow", env=env)
        flush(prefix)
        registry_before, files_before = registry(prefix), files(prefix)

        with program_running([wrapper, zantro], env, work, work, children, output) as app:
            def titled():
                return windows_titled(xdo)

            window = wait_for("the window", titled, 60, app)[0]
            geometry = xdo("getwindowgeometry", "--shell", window)
            print("window:", " ".join(geometry))
            xdo("windowfocus", "--sync", window)
            time.sleep(0.5)
            if shots:
                screenshot(display, window, os.path.join(shots, "wine-window.png"))
            send_one(xdo, window, port, app)

            notice = wait_for("the notice",
                              lambda: [w for w in titled() if w != window], 30, app)[0]
            time.sleep(0.5)
            if shots:
                screenshot(display, notice, os.path.join(shots, "wine-notice.png"))
            xdo("windowfocus", "--sync", notice)
            xdo("key", "--clearmodifiers", "Return")
            wait_for("the notice to close", lambda: notice not in titled(), 30, app)
            if len(sim_received(port)) != 1:
                raise Failure(f"more than one send: {sim_received(port)}")

            code = close_and_wait(display, window, app)
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)

    flush(prefix)
    problems = []
    if code != 0:
        problems.append(f"the program exited with {code}, not 0")
    added = registry(prefix) - registry_before
    removed = registry_before - registry(prefix)
    for what, entries in (("added to", added), ("removed from", removed)):
        if entries:
            problems.append(f"the program {what} the registry:\n  " +
                            "\n  ".join(f"{hive} {key} {value or ''}"
                                        for hive, key, value in sorted(entries, key=str)))
    files_after = files(prefix)
    changed = sorted(path for path in files_before.keys() | files_after.keys()
                     if files_before.get(path) != files_after.get(path))
    if changed:
        problems.append("the program changed files in the prefix:\n  " + "\n  ".join(changed))
    if problems:
        raise Failure("\n".join(problems))
    print("sent one message on the windows platform, closed cleanly, and wrote nothing to the "
          "prefix's files or registry")
    return 0


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        return run(*sys.argv[1:5], sys.argv[5] if len(sys.argv) == 6 else None)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
