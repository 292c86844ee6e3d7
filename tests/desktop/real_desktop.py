#!/usr/bin/env python3
"""The real program on a desktop with a window manager: keys after a notice, and pastes from the
X clipboards.

On its own X server (Xvfb) with openbox managing the windows, and the gateway simulator as its
proxy, the program is driven with the keyboard as a keyboard user drives it (xdotool), and with
another program's clipboards (xclip):

- A send from the keyboard, Enter to close the notice, then Space once the notice has been read:
  the focus is back on the send button once the window is active again, so Space sends the next
  message, to the same network.
- Enter held down to close a notice, and Enter pressed twice at once: neither presses the send
  button again, after an outcome's notice or after a refusal's.
- A hurried hand on a notice whose outcome is unknown: Return ten times 100 ms apart, Return and
  Space in turn 150 ms apart, Return three times 600 ms apart. None of it sends again.
- A refusal's notice closed with Enter gives the keys back to the send button too.
- A whole number taken from the primary selection by the middle button, and from the clipboard by
  Ctrl+V, sets the network and its seven digits, and goes out so.
- A double click on the send button sends one message and opens one notice.
- The window cannot be maximised: it asks the window manager for close and minimise alone
  (_MOTIF_WM_HINTS), openbox grants it no maximising (_NET_WM_ALLOWED_ACTIONS), and neither a
  maximise request, as a pager or shortcut sends it, nor a double click on the title bar changes
  its size.
- Alt+F4 1.5 s after a send, against a gateway that answers only after 8 s: the window says it is
  finishing, one notice tells the outcome (unknown by then) before the window goes, and once it
  is closed the program exits with 0, having sent the message once.

With --wine WRAPPER, the Windows program runs under Wine (through WRAPPER, in its prefix) on the
real windows platform, with the simulator as the Wine user's proxy in Internet Options: the same
keys and the same Ctrl+V from another program's clipboard, which Wine hands over as Windows'
clipboard. Windows has no primary selection, and its middle button pastes nothing, so that case is
left out there.

Usage: real_desktop.py [--wine WRAPPER] ZANTRO_PROGRAM GATEWAY_SIM_SCRIPT
(with --wine, ZANTRO_WINEPREFIX names the wrapper's prefix)
Exits 77 (CTest's skip) only when there is no Xvfb or no openbox; anything else missing is a
failure.
"""

import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # the shared helpers are read from the source tree; leave it be
from stores_nothing import (NUMBER, SEND_BUTTON, SESSION_VARIABLES, SKIP, TEL_FIELD, Failure, Xdo,
                            program_running, sim_received, start_simulator, start_xvfb,
                            stop_children, wait_for)

# Long enough for the server's key repeat (it starts after 660 ms) to run for a while.
HOLD_SECONDS = 1.5
# Time for a key that should do nothing to show that it does nothing.
QUIET_SECONDS = 1.0
# The send button takes no press for a second after a notice closes; a user who has read the
# notice presses it later than that.
READ_SECONDS = 1.2
# A close 1.5 s into a send that the gateway answers after 8 s; the window waits 2 s for it.
CLOSE_AFTER_SECONDS = 1.5
FINISHING_SECONDS = 2.0


# How long a hand keeps a key down when it taps it. Under Wine a key's release goes to the window
# that had the X focus when the X server sent it: released at once, it reaches the notice Wine is
# closing and is lost, and Qt for Windows then takes that key's next press for a repeat. Windows
# hands a release to the window with the focus when the program reads it, so there the speed of
# the tap does not matter; under Wine, keys are tapped as a hand taps them.
WINE_TAP_SECONDS = 0.1


class Desktop:
    def __init__(self, xdo, app, port, tap_seconds=None):
        self.xdo, self.app, self.port = xdo, app, port
        self.tap_seconds = tap_seconds
        self.window = wait_for("the window", lambda: xdo.visible_windows(app.pid), 30, app)[0]

    def sends(self):
        return [dict(send["fields"]) for send in sim_received(self.port)]

    def wait_sends(self, count):
        wait_for(f"{count} sends at the gateway", lambda: len(self.sends()) >= count, 30,
                 self.app)
        sends = self.sends()
        if len(sends) != count:
            raise Failure(f"{len(sends)} sends at the gateway, not {count}")
        return sends[-1]

    def notices(self):
        return [w for w in self.xdo.visible_windows(self.app.pid) if w != self.window]

    def has_keys(self, window):
        """Whether keys pressed now reach `window`. The window manager names the active window
        when it hands the focus over; a program that takes the focus itself, as Wine does, has it
        only once it has answered, and a key pressed in between goes to no window of it (Wine's
        trace shows such a first key's release arriving without its press)."""
        return (self.xdo("getactivewindow") == [window] and
                self.xdo("getwindowfocus", "-f") == [window])

    def wait_keys(self, window, what):
        wait_for(what, lambda: self.has_keys(window), 30, self.app)

    def wait_notice(self):
        notice = wait_for("a notice", self.notices, 30, self.app)[0]
        self.wait_keys(notice, "the notice to have the keys")
        return notice

    def wait_back(self):
        wait_for("the notice to close", lambda: not self.notices(), 30, self.app)
        self.wait_keys(self.window, "the window to have the keys again")
        time.sleep(READ_SECONDS)

    def key(self, *keys):
        if self.tap_seconds is None:
            self.xdo("key", "--clearmodifiers", "--delay", "40", *keys)
            return
        for key in keys:
            self.xdo("keydown", "--clearmodifiers", key)
            time.sleep(self.tap_seconds)
            self.xdo("keyup", "--clearmodifiers", key)
            time.sleep(0.04)

    def taps(self, keys, apart):
        """Taps `keys` in turn, one every `apart` seconds, timed by one xdotool run."""
        down = min(self.tap_seconds or 0.04, apart / 2)
        chain = []
        for key in keys:
            chain += ["keydown", key, "sleep", f"{down:.3f}", "keyup", key, "sleep",
                      f"{apart - down:.3f}"]
        self.xdo(*chain)

    def hold(self, key):
        self.xdo("keydown", key)
        time.sleep(HOLD_SECONDS)
        self.xdo("keyup", key)

    def expect_quiet(self, sends, what):
        time.sleep(QUIET_SECONDS)
        if len(self.sends()) != sends or self.notices():
            raise Failure(f"{what}: {len(self.sends())} sends (not {sends}), "
                          f"{len(self.notices())} notices open")

    def click(self, point, button="1", times=1):
        self.xdo("mousemove", "--window", self.window, *map(str, point), "click", "--repeat",
                 str(times), "--delay", "80", button)


def check_send(send, code, number, what):
    if send.get("oper") != code or send.get("tel") != number:
        raise Failure(f"{what}: the gateway got oper={send.get('oper')} tel={send.get('tel')}, "
                      f"not oper={code} tel={number}")


def keys_after_notices(d):
    # The window manager gives a new window the focus; asked again, it would hand it over anew,
    # and a key could fall between its hands.
    d.wait_keys(d.window, "the window to have the keys")
    # The operator box has the focus first; from its placeholder, the second step down is
    # "UMC (050)". Then the message, the number, the send button.
    d.key("Down", "Down", "Tab", "Tab")
    d.xdo("type", "--delay", "30", NUMBER)
    d.key("Tab", "space")
    check_send(d.wait_sends(1), "1", NUMBER, "the first send")

    # Enter closes the notice; Space then finds the send button, not the operator box.
    d.wait_notice()
    d.key("Return")
    d.wait_back()
    d.key("space")
    check_send(d.wait_sends(2), "1", NUMBER, "Space after the notice")

    # A held Enter closes the notice and nothing more.
    d.wait_notice()
    d.hold("Return")
    d.expect_quiet(2, "Enter held on an outcome's notice")

    # Enter twice at once: the second is not a press of the send button.
    d.wait_back()
    d.key("space")
    d.wait_sends(3)
    d.wait_notice()
    d.key("Return", "Return")
    d.expect_quiet(3, "Enter twice on an outcome's notice")

    # A refusal's notice: the number emptied, then Space on the button.
    d.wait_back()
    d.key("shift+Tab", "ctrl+a", "BackSpace", "Tab", "space")
    d.wait_notice()
    d.hold("Return")
    d.expect_quiet(3, "Enter held on a refusal's notice")
    d.wait_back()
    d.key("space")
    d.wait_notice()
    d.key("Return")
    d.wait_back()
    if len(d.sends()) != 3:
        raise Failure("a refused input reached the gateway")


def pastes_from_other_programs(d, xclip, primary):
    def offer(text, selection):
        owner = subprocess.Popen([xclip, "-quiet", "-selection", selection], env=d.xdo.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        time.sleep(0.3)  # until it owns the selection
        return owner

    sends = len(d.sends())
    if primary:
        # Written as a word processor writes it: no-break spaces, a non-breaking hyphen, an en
        # dash.
        owner = offer("+38\u00a0(068)\u00a0765\u201143\u201321", "primary")
        try:
            d.click(TEL_FIELD, "2")
            d.click(SEND_BUTTON)
            sends += 1
            check_send(d.wait_sends(sends), "4", "7654321", "a whole number by the middle button")
        finally:
            owner.terminate()
            owner.wait()
        d.wait_notice()
        d.key("Return")
        d.wait_back()

    owner = offer("097 000 00 01\n", "clipboard")
    try:
        d.click(TEL_FIELD)
        d.key("ctrl+v")
        d.click(SEND_BUTTON)
        sends += 1
        check_send(d.wait_sends(sends), "21", "0000001", "a whole number by Ctrl+V")
    finally:
        owner.terminate()
        owner.wait()
    d.wait_notice()
    d.key("Return")
    d.wait_back()


def double_click_sends_once(d):
    """A double click where one click was meant: the first sends, the second finds the send under
    way or the notice in front, and sends nothing."""
    sends = len(d.sends())
    d.click(SEND_BUTTON, times=2)
    check_send(d.wait_sends(sends + 1), "21", "0000001", "a double click on the send button")
    d.wait_notice()
    time.sleep(QUIET_SECONDS)
    if len(d.sends()) != sends + 1 or len(d.notices()) != 1:
        raise Failure(f"a double click: {len(d.sends()) - sends} sends, {len(d.notices())} "
                      "notices open")
    d.key("Return")
    d.wait_back()
    d.expect_quiet(sends + 1, "a double click, after its notice")


def hurried_answers(d):
    """A notice whose outcome is unknown, answered by a hand that goes on pressing: the first key
    closes it, and none of the others presses the send button beneath it, however they alternate
    and however far apart they come within the second after it, which each of them starts again."""
    sim_mode(d.port, "noanswer")
    sends = len(d.sends())
    for what, keys, apart in (("Return ten times, 100 ms apart", ["Return"] * 10, 0.1),
                              ("Return and Space in turn, 150 ms apart", ["Return", "space"] * 5,
                               0.15),
                              ("Return three times, 600 ms apart", ["Return"] * 3, 0.6)):
        d.key("space")
        sends += 1
        d.wait_sends(sends)
        d.wait_notice()
        d.taps(keys, apart)
        d.expect_quiet(sends, what)
        d.wait_back()
    sim_mode(d.port, "ok")


def closing_during_a_send(d):
    """Alt+F4 while the gateway still holds its answer: the window stays until the outcome is
    told, one notice tells it, and closing that notice ends the program. Returns its exit code."""
    sim_mode(d.port, "slow", "8")
    sends = len(d.sends())
    d.click(SEND_BUTTON)
    sent_at = time.monotonic()
    d.wait_sends(sends + 1)
    time.sleep(max(0.0, CLOSE_AFTER_SECONDS - (time.monotonic() - sent_at)))
    d.key("alt+F4")
    closed_at = time.monotonic()
    d.wait_notice()
    told_after = time.monotonic() - closed_at
    if d.window not in d.xdo.visible_windows(d.app.pid):
        raise Failure("the window went before the outcome was told")
    if len(d.notices()) != 1:
        raise Failure(f"{len(d.notices())} notices open after a close during a send, not one")
    if told_after > FINISHING_SECONDS + 3:
        raise Failure(f"the outcome was told {told_after:.1f} s after the close")
    d.key("Return")
    try:
        code = d.app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not exit once the outcome of the close was told")
    if len(d.sends()) != sends + 1:
        raise Failure(f"a close during a send: {len(d.sends()) - sends} sends, not one")
    return code


def sim_mode(port, name, arg=None):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    query = urllib.parse.urlencode({"name": name, **({"arg": arg} if arg else {})})
    with opener.open(f"http://127.0.0.1:{port}/__sim/mode?{query}", timeout=10) as answer:
        answer.read()


# _MOTIF_WM_HINTS: its flags say which of the fields that follow count.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE = 1, 2, 16
MWM_DECOR_ALL, MWM_DECOR_MAXIMIZE = 1, 64


class X11:
    """The few Xlib calls the window manager's side of the window is read and asked with."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetAtomName.restype = ctypes.c_void_p
        lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = lib.XOpenDisplay(display.encode())
        if not self.connection:
            raise Failure(f"cannot open display {display}")

    def close(self):
        self.lib.XCloseDisplay(self.connection)

    def atom(self, name):
        return self.lib.XInternAtom(self.connection, name.encode(), False)

    def atom_name(self, atom):
        name = self.lib.XGetAtomName(self.connection, atom)
        try:
            return ctypes.string_at(name).decode()
        finally:
            self.lib.XFree(name)

    def numbers(self, window, name):
        """A property of 32-bit items (Xlib hands them over as C longs), or None where unset."""
        kind, size, count, after = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                    ctypes.c_ulong())
        data = ctypes.c_void_p()
        if self.lib.XGetWindowProperty(self.connection, window, self.atom(name), 0, 64, False, 0,
                                       ctypes.byref(kind), ctypes.byref(size),
                                       ctypes.byref(count), ctypes.byref(after),
                                       ctypes.byref(data)) != 0:
            raise Failure(f"reading {name} failed")
        try:
            if size.value != 32 or not data.value:
                return None
            return list((ctypes.c_ulong * count.value).from_address(data.value))
        finally:
            if data.value:
                self.lib.XFree(data)

    def ask_maximised(self, window):
        """What a pager or a keyboard shortcut sends the window manager to maximise a window."""

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.POINTER(Event)]
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("_NET_WM_STATE")
        event.xclient.format = 32
        event.xclient.data[0] = 1  # add
        event.xclient.data[1] = self.atom("_NET_WM_STATE_MAXIMIZED_VERT")
        event.xclient.data[2] = self.atom("_NET_WM_STATE_MAXIMIZED_HORZ")
        event.xclient.data[3] = 2  # from a pager, which a window manager obeys most readily
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotify and SubstructureRedirect
        if not self.lib.XSendEvent(self.connection, self.lib.XDefaultRootWindow(self.connection),
                                   False, substructure, ctypes.byref(event)):
            raise Failure("XSendEvent refused _NET_WM_STATE")
        self.lib.XSync(self.connection, False)


def cannot_be_maximised(d, display):
    x11 = X11(display)
    window = int(d.window)
    try:
        hints = x11.numbers(window, "_MOTIF_WM_HINTS")
        if not hints or len(hints) < 3:
            raise Failure("the window asks the window manager nothing through _MOTIF_WM_HINTS")
        flags, functions, decorations = hints[:3]
        if flags & MWM_HINTS_FUNCTIONS and functions & (MWM_FUNC_ALL | MWM_FUNC_MAXIMIZE):
            raise Failure(f"the window asks for maximising: functions {functions:#x}")
        if flags & MWM_HINTS_DECORATIONS and decorations & (MWM_DECOR_ALL | MWM_DECOR_MAXIMIZE):
            raise Failure(f"the window asks for a maximise button: decorations {decorations:#x}")
        actions = {x11.atom_name(a) for a in x11.numbers(window, "_NET_WM_ALLOWED_ACTIONS") or []}
        for wanted in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"):
            if wanted not in actions:
                raise Failure(f"openbox does not let the window {wanted}: {sorted(actions)}")
        granted = actions & {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                             "_NET_WM_ACTION_RESIZE"}
        if granted:
            raise Failure(f"openbox lets the window be maximised or resized: {sorted(granted)}")

        def size():
            geometry = dict(line.split("=") for line in
                            d.xdo("getwindowgeometry", "--shell", d.window))
            return int(geometry["WIDTH"]), int(geometry["HEIGHT"])

        def maximised():
            state = x11.numbers(window, "_NET_WM_STATE") or []
            return {x11.atom_name(a) for a in state} & {"_NET_WM_STATE_MAXIMIZED_VERT",
                                                        "_NET_WM_STATE_MAXIMIZED_HORZ"}

        before = size()
        x11.ask_maximised(window)
        time.sleep(QUIET_SECONDS)
        # openbox maximises on a double click on the title bar, which lies above the window
        # within the frame's top extent.
        extents = x11.numbers(window, "_NET_FRAME_EXTENTS") or [0, 0, 0, 0]
        geometry = dict(line.split("=") for line in
                        d.xdo("getwindowgeometry", "--shell", d.window))
        title = (int(geometry["X"]) + before[0] // 3, int(geometry["Y"]) - extents[2] // 2)
        if extents[2] > 0:
            d.xdo("mousemove", *map(str, title), "click", "--repeat", "2", "--delay", "80", "1")
            time.sleep(QUIET_SECONDS)
        if size() != before or maximised():
            raise Failure(f"the window was maximised: {size()}, {sorted(maximised())}")
    finally:
        x11.close()


def run(zantro, sim_script, work, wine=None):
    xvfb, openbox = shutil.which("Xvfb"), shutil.which("openbox")
    if not xvfb or not openbox:
        print("SKIP: no Xvfb or no openbox, so there is no desktop to run on")
        return SKIP
    for tool in ("xdotool", "xclip"):
        if not shutil.which(tool):
            raise Failure(f"{tool} not found (tools/deps.sh installs it with the build packages)")
    xclip = shutil.which("xclip")

    home = os.path.join(work, "home")
    os.makedirs(home, mode=0o700)
    children = []
    try:
        server, display = start_xvfb(xvfb)
        children.append(server)
        env = {k: v for k, v in os.environ.items() if k not in SESSION_VARIABLES}
        env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-session-bus"))
        wm = subprocess.Popen([openbox, "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(wm)
        xdo = Xdo(display)
        # A window of its own says it runs.
        wait_for("openbox", lambda: xdo("search", "--classname", "openbox"), 30, wm)
        sim, port = start_simulator(sim_script)
        children.append(sim)

        if wine:
            # Wine keeps its own home, the prefix; the program finds the proxy where a Windows
            # user sets it. A Wine session the tests before left running keeps its desktop where
            # it began, off this display: it is let end first.
            from wine_end_to_end import flush
            flush(os.environ["ZANTRO_WINEPREFIX"])
            env = dict(os.environ, DISPLAY=display)
            env.pop("QT_QPA_PLATFORM", None)
            set_wine_proxy(wine, f"127.0.0.1:{port}", env)
            command = [wine, zantro]
        else:
            env.update(QT_QPA_PLATFORM="xcb", http_proxy=f"http://127.0.0.1:{port}")
            command = [zantro]
        with program_running(command, env, work, work, children) as app:
            desktop = Desktop(xdo, app, port, WINE_TAP_SECONDS if wine else None)
            keys_after_notices(desktop)
            pastes_from_other_programs(desktop, xclip, primary=not wine)
            double_click_sends_once(desktop)
            hurried_answers(desktop)
            cannot_be_maximised(desktop, display)
            code = closing_during_a_send(desktop)
    finally:
        stop_children(children)
    if code != 0:
        raise Failure(f"the program exited with {code}, not 0")
    print(f"under openbox{' and Wine' if wine else ''}: the keys came back to the send button "
          "after every notice, held, doubled and hurried keys and a double click sent nothing "
          "more, pasted whole numbers went out to their networks, the window could not be "
          "maximised, and a close during a send told its outcome before the program exited")
    return 0


def set_wine_proxy(wine, proxy, env):
    """The Wine user's Internet Options: `proxy` for every address."""
    from wine_end_to_end import INTERNET_SETTINGS, connection_settings
    done = subprocess.run([wine, "reg", "add", INTERNET_SETTINGS + r"\Connections", "/v",
                           "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
                           connection_settings(proxy), "/f"], env=env, capture_output=True,
                          text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"setting the Wine user's proxy failed: {done.stderr.strip()}")


def main():
    args = sys.argv[1:]
    wine = None
    if args[:1] == ["--wine"] and len(args) > 1:
        wine, args = os.path.abspath(args[1]), args[2:]
    if len(args) != 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="zantro-real-desktop-")
    try:
        return run(os.path.abspath(args[0]), os.path.abspath(args[1]), work, wine)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
