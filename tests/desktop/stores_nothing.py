#!/usr/bin/env python3
"""The real program, run as a user would run it, leaves nothing behind.

It starts with an empty home, empty XDG folders, an empty TMPDIR and an empty working folder, on
its own X server (Xvfb), with the gateway simulator as its proxy. The operator is picked with
the keyboard, the number typed, the send button clicked; once the simulator has the send, the
notice is answered with Enter and the window is closed the way a window manager's close button
does it. The program must then exit with 0, and every one of those folders must still be empty.

Usage: stores_nothing.py ZANTRO_BINARY GATEWAY_SIM_SCRIPT
Exits 77 (CTest's skip) only when there is no Xvfb; anything else missing is a failure.
"""

import contextlib
import ctypes
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
NUMBER = "1234567"
UMC_CODE = "1"  # the gateway's code for "UMC (050)", the list's second entry

# Points inside the fixed 227x247 window, taken from the form's layout.
TEL_FIELD = (150, 42)
SEND_BUTTON = (160, 220)

# Variables that would tie the program to a running desktop session, whose services could store
# things on its behalf somewhere else.
SESSION_VARIABLES = (
    "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_TYPE", "XDG_SESSION_ID", "XDG_SESSION_DESKTOP", "WAYLAND_DISPLAY", "XAUTHORITY",
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
    "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY",
)


class Failure(Exception):
    pass


def wait_for(what, predicate, seconds, alive=None):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if alive is not None and alive.poll() is not None:
            raise Failure(f"the program exited ({alive.returncode}) while waiting for {what}")
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.1)


def start_xvfb(xvfb):
    # -displayfd lets the server pick a free display, so parallel runs never collide.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
            break
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        raise Failure(f"Xvfb did not start (exit {server.poll()})")
    return server, ":" + number.strip().decode()


def start_simulator(script):
    sim = subprocess.Popen([sys.executable, script, "--port", "0", "--quiet"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    line = sim.stdout.readline().decode().strip()
    if not line.startswith("listening 127.0.0.1:"):
        sim.kill()
        raise Failure(f"the gateway simulator did not start: {line!r}")
    return sim, int(line.rsplit(":", 1)[1])


def sim_received(port):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(f"http://127.0.0.1:{port}/__sim/received", timeout=10) as answer:
        return json.load(answer)


class Xdo:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def __call__(self, *args):
        try:
            done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                  text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure(f"xdotool {' '.join(args)} hung")
        return done.stdout.split() if done.returncode == 0 else []

    def visible_windows(self, pid):
        return self("search", "--onlyvisible", "--pid", str(pid))


def close_like_a_window_manager(display, window):
    """Sends WM_DELETE_WINDOW, what a window manager sends when the close button is pressed: the
    toolkit then closes the window and leaves its event loop as on any normal exit. (xdotool's
    windowclose destroys the window under the program and windowkill cuts its connection; neither
    is an exit the program would see from a user.)"""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure(f"cannot open display {display}")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", False)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", False)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(connection, window, False, 0, ctypes.byref(event)):
            raise Failure("XSendEvent refused WM_DELETE_WINDOW")
        x11.XSync(connection, False)
    finally:
        x11.XCloseDisplay(connection)


@contextlib.contextmanager
def program_running(command, env, cwd, work, children, output=None):
    """Starts the program with its output in a log under `work`, and shows that log (or hands
    it to `output`, a list) however the test ends, since a failure is read from it."""
    log_path = os.path.join(work, "zantro.log")
    with open(log_path, "wb") as log:
        app = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=log)
    children.append(app)
    try:
        yield app
    finally:
        with open(log_path, "rb") as log:
            printed = log.read().decode(errors="replace").strip()
        if output is not None:
            output.append(printed)
        elif printed:
            print("program output:\n" + printed)


def send_one(xdo, window, port, app):
    """Picks "UMC (050)" with the keyboard, types the number and clicks the send button, then
    waits until the simulator has exactly that send."""
    # The operator box has the focus first; from its placeholder, the second step down is
    # "UMC (050)".
    xdo("key", "--clearmodifiers", "Down", "Down")
    xdo("mousemove", "--window", window, *map(str, TEL_FIELD), "click", "1")
    xdo("type", "--delay", "20", NUMBER)
    xdo("mousemove", "--window", window, *map(str, SEND_BUTTON), "click", "1")
    sends = wait_for("the simulator to receive the send", lambda: sim_received(port), 30, app)
    fields = dict(sends[0]["fields"])
    if len(sends) != 1 or fields.get("oper") != UMC_CODE or fields.get("tel") != NUMBER:
        raise Failure(f"unexpected sends: {sends}")


def close_and_wait(display, window, app):
    close_like_a_window_manager(display, int(window))
    try:
        return app.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not exit after its window was closed")


def stop_children(children):
    """Newest first, so that the display and the simulator outlive what uses them; a child that
    ignores its terminate signal for ten seconds is killed, so no test leaves anything running."""
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


def everything_under(folders):
    found = []
    for folder in folders:
        for parent, dirs, files in os.walk(folder):
            found += [os.path.join(parent, name) for name in dirs + files]
    return sorted(found)


def run(zantro, sim_script, work):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("SKIP: Xvfb not found, so the program cannot be shown")
        return SKIP
    if not shutil.which("xdotool"):
        raise Failure("xdotool not found (tools/deps.sh installs it with the build packages)")

    fresh = {name: os.path.join(work, "fresh", name.lower()) for name in (
        "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
        "XDG_RUNTIME_DIR", "TMPDIR", "WORKING_DIRECTORY")}
    for folder in fresh.values():
        os.makedirs(folder, mode=0o700)

    children = []
    try:
        server, display = start_xvfb(xvfb)
        children.append(server)
        sim, port = start_simulator(sim_script)
        children.append(sim)
        xdo = Xdo(display)

        env = {k: v for k, v in os.environ.items() if k not in SESSION_VARIABLES}
        env.update({k: v for k, v in fresh.items() if k != "WORKING_DIRECTORY"})
        # A bus address that leads nowhere: without one, D-Bus would try to autolaunch a session
        # bus, which lingers after the test and keeps its own files in the home folder.
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-session-bus"),
                   http_proxy=f"http://127.0.0.1:{port}")
        with program_running([zantro], env, fresh["WORKING_DIRECTORY"], work,
                             children) as app:
            window = wait_for("the window", lambda: xdo.visible_windows(app.pid), 30, app)[0]
            xdo("windowfocus", "--sync", window)
            send_one(xdo, window, port, app)

            notice = wait_for(
                "the notice",
                lambda: [w for w in xdo.visible_windows(app.pid) if w != window], 30, app)[0]
            xdo("windowfocus", "--sync", notice)
            xdo("key", "--clearmodifiers", "Return")
            wait_for("the notice to close", lambda: notice not in xdo.visible_windows(app.pid),
                     30, app)

            code = close_and_wait(display, window, app)
    finally:
        stop_children(children)

    problems = []
    if code != 0:
        problems.append(f"the program exited with {code}, not 0")
    left = everything_under(fresh.values())
    if left:
        problems.append("the program left behind:\n  " + "\n  ".join(left))
    if problems:
        raise Failure("\n".join(problems))
    print("sent one message, closed cleanly, and nothing was written in: " +
          ", ".join(sorted(fresh)))
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="zantro-stores-nothing-")
    try:
        return run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
