#!/usr/bin/python3
"""Measures Zantro against the bare floor window; run through bench/run.sh, which builds both.

Usage: python3 bench/bench.py --build BUILD_DIR [--pairs N] [--later N] [--json FILE]
       python3 bench/bench.py --build BUILD_DIR --wine PORTABLE_DIR --floor FLOOR_EXE [--pairs N]

Everything happens on a private Xvfb display with the gateway simulator as the HTTP proxy, and
in alternating repetitions: floor, zantro, floor, zantro, ... For the send figure each press of
Zantro's button is paired with a bare curl of the same address through the same proxy, taken
just before it. See bench/README.md for the method.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where the window's controls are, from its top-left corner.
NUMBER_FIELD = (150, 42)
OPERATOR_BOX = (120, 10)
SEND_BUTTON = (160, 220)
NUMBER = "1234567"

RSS_AFTER_S = 1.0
# The send button takes no press for a second after a notice closes; the next press comes later,
# as a user's who has read the notice does.
READ_NOTICE_S = 1.2
IDLE_S = 3.0

# Ratios to the floor (for the sends: to curl). Start-up must also keep its upper quartile under
# its own bound, so that a good median cannot hide a long tail.
TARGETS = {"start": 1.05, "start_q3": 1.10, "rss": 1.03, "send": 2.0}
# The Windows build's, under Wine: memory has the looser bound of Windows' working set.
WINE_TARGETS = {"start": 1.05, "rss": 1.05}



def stop(proc):
    """Ends a helper process, politely first."""
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()

class BenchError(Exception):
    pass


class Watcher:
    """The X tool (bench/xbench.cpp), one command a line."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env
        )
        self._answer()

    def _answer(self):
        line = self.proc.stdout.readline().strip()
        if not line.startswith("ok"):
            raise BenchError(f"xbench: {line or 'no answer'}")
        return line[2:].strip()

    def __call__(self, *fields):
        self.proc.stdin.write("\t".join(str(f) for f in fields) + "\n")
        self.proc.stdin.flush()
        return self._answer()

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
                self.proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


class Simulator:
    def __init__(self):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools", "gateway_sim.py"), "--port", "0",
             "--quiet"],
            stdout=subprocess.PIPE, text=True,
        )
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening 127.0.0.1:"):
            raise BenchError(f"gateway simulator did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1])
        self.proxy = f"http://127.0.0.1:{self.port}"
        self._opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def received(self):
        url = f"{self.proxy}/__sim/received"
        with self._opener.open(url, timeout=10) as reply:
            return json.load(reply)

    def next_send(self, seen, timeout=10.0):
        """The send recorded after the first `seen` ones."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            sends = self.received()
            if len(sends) > seen:
                if len(sends) > seen + 1:
                    raise BenchError(f"expected one send, the simulator got {len(sends) - seen}")
                return sends[seen]
            time.sleep(0.01)
        raise BenchError("the simulator received nothing")

    def close(self):
        stop(self.proc)


class Xvfb:
    def __init__(self):
        for number in range(47, 100):
            if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(
                f"/tmp/.X11-unix/X{number}"
            ):
                break
        else:
            raise BenchError("no free X display between :47 and :99")
        self.display = f":{number}"
        self.proc = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        deadline = time.monotonic() + 15
        while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise BenchError(f"Xvfb {self.display} did not start")
            time.sleep(0.05)

    def close(self):
        stop(self.proc)


def fields(reply):
    return dict(part.split("=", 1) for part in reply.split())


def start(xb, program):
    """Wall-clock and CPU milliseconds from launch until the window is mapped; `program` is a path,
    or a command as a list."""
    launched = fields(xb("launch", *([program] if isinstance(program, str) else program)))
    return ((int(launched["map_ns"]) - int(launched["launch_ns"])) / 1e6,
            int(launched["cpu_ns"]) / 1e6)


def run_window(xb, program):
    """Start-up, idle memory and idle CPU of one fresh start; leaves the program running."""
    start_ms, start_cpu_ms = start(xb, program)
    time.sleep(RSS_AFTER_S)
    rss_kb = int(xb("rss"))
    before = int(xb("ticks"))
    time.sleep(IDLE_S)
    ticks = int(xb("ticks")) - before
    return {"start_ms": start_ms, "start_cpu_ms": start_cpu_ms, "rss_kb": rss_kb,
            "idle_ticks": ticks}


def curl_once(xb, sim, target, seen):
    host, raw = target
    url = f"http://{host}/sms/index.php?{raw}"
    started, status = xb("spawn", "curl", "-s", "-g", "-o", "/dev/null", url).split()
    if status != "status=0":
        raise BenchError(f"curl failed ({status})")
    send = sim.next_send(seen)
    if send["raw"] != raw:
        raise BenchError("curl's request differs from Zantro's")
    return (send["time"] * 1e9 - int(started)) / 1e6


def press_once(xb, sim, seen):
    clicked = int(xb("click", *SEND_BUTTON))
    send = sim.next_send(seen)
    # The notice closes the round, so the next press finds the window as a user would.
    xb("dismiss", 10000)
    time.sleep(READ_NOTICE_S)
    if send["oper"] != "5" or send["tel"] != NUMBER:
        raise BenchError(f"Zantro sent unexpected fields: {send['fields']}")
    return (send["time"] * 1e9 - clicked) / 1e6, (send["host"], send["raw"])


def fill(xb):
    xb("click", *NUMBER_FIELD)
    xb("key", *NUMBER)
    # The first entry of the list, picked with the keyboard.
    xb("click", *OPERATOR_BOX)
    xb("key", "Down")


def run_sends(xb, sim, later, targets=None):
    """The first press after start, then `later` more, each after a curl of the same address
    (the first and a later send carry different texts). Without targets, only learns them."""
    fill(xb)
    out = {"first_ms": None, "later_ms": [], "curl_first_ms": None, "curl_later_ms": [],
           "targets": []}
    for press in range(1 + later):
        target = targets[min(press, 1)] if targets else None
        seen = len(sim.received())
        curl_ms = curl_once(xb, sim, target, seen) if target else None
        ms, sent = press_once(xb, sim, seen + (1 if target else 0))
        if target and sent != target:
            raise BenchError("Zantro's request changed between runs")
        if press == 0:
            out["first_ms"], out["curl_first_ms"] = ms, curl_ms
        else:
            out["later_ms"].append(ms)
            out["curl_later_ms"].append(curl_ms)
        out["targets"].append(sent)
    if targets:
        # Idle again with the network machinery in place: it must not poll either.
        time.sleep(RSS_AFTER_S)
        before = int(xb("ticks"))
        time.sleep(IDLE_S)
        out["idle_ticks_after_sends"] = int(xb("ticks")) - before
    return out


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def report(pairs):
    floor = [p["floor"] for p in pairs]
    zantro = [p["zantro"] for p in pairs]
    starts = [s for p in pairs for s in p["starts"]]
    rows = []

    def row(name, a, b, ratios, target, unit, fmt="{:.1f}", q3_target=None):
        r = statistics.median(ratios)
        lo, hi = quartiles(ratios)
        met = r <= target and (q3_target is None or hi <= q3_target) if target else None
        rows.append({
            "metric": name, "floor": fmt.format(statistics.median(a)) + unit,
            "zantro": fmt.format(statistics.median(b)) + unit,
            "ratio": f"{r:.2f}", "spread": f"{lo:.2f}–{hi:.2f}",
            "target": (f"≤ {target:.2f}×" + (f", Q3 ≤ {q3_target:.2f}×" if q3_target else ""))
            if target else "(shown only)",
            "met": ("yes" if met else "NO") if target else "–",
        })

    row("start-up to window mapped", [s["floor"][0] for s in starts],
        [s["zantro"][0] for s in starts],
        [s["zantro"][0] / s["floor"][0] for s in starts], TARGETS["start"], " ms",
        q3_target=TARGETS["start_q3"])
    # The program's own CPU time up to that moment: what start-up costs with most of the noise of
    # other work on the machine left out.
    row("CPU time until mapped", [s["floor"][1] for s in starts],
        [s["zantro"][1] for s in starts],
        [s["zantro"][1] / s["floor"][1] for s in starts], None, " ms")
    row("resident memory at idle", [f["rss_kb"] / 1024 for f in floor],
        [z["rss_kb"] / 1024 for z in zantro],
        [z["rss_kb"] / f["rss_kb"] for f, z in zip(floor, zantro)], TARGETS["rss"], " MiB")
    zt = [z["idle_ticks"] for z in zantro]
    ft = [f["idle_ticks"] for f in floor]
    rows.append({
        "metric": f"CPU in {IDLE_S:.0f} s idle (max of runs)", "floor": f"{max(ft)} ticks",
        "zantro": f"{max(zt)} ticks", "ratio": "–", "spread": f"zantro total {sum(zt)}",
        "target": "0 ticks", "met": "yes" if max(zt) == 0 else "NO",
    })
    after = [z["idle_ticks_after_sends"] for z in zantro]
    rows.append({
        "metric": f"CPU in {IDLE_S:.0f} s idle after the sends (max)", "floor": "–",
        "zantro": f"{max(after)} ticks", "ratio": "–", "spread": f"zantro total {sum(after)}",
        "target": "0 ticks", "met": "yes" if max(after) == 0 else "NO",
    })
    curl_first = [z["curl_first_ms"] for z in zantro]
    first = [z["first_ms"] for z in zantro]
    row("click to gateway, first send (vs curl)", curl_first, first,
        [b / a for a, b in zip(curl_first, first)], TARGETS["send"], " ms")
    curl_later = [c for z in zantro for c in z["curl_later_ms"]]
    later = [m for z in zantro for m in z["later_ms"]]
    if later:
        row("click to gateway, later send (vs curl)", curl_later, later,
            [b / a for a, b in zip(curl_later, later)], TARGETS["send"], " ms")

    print()
    print(f"{len(pairs)} alternating pairs ({len(starts)} for start-up); medians; ratio = median "
          "of per-pair ratios (quartiles in the last column)")
    print()
    print("| metric | floor (send: curl) | zantro | ratio | target | met? | ratio quartiles |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['metric']} | {r['floor']} | {r['zantro']} | {r['ratio']} | {r['target']} "
              f"| {r['met']} | {r['spread']} |")
    return all(r["met"] != "NO" for r in rows)


def ticks_of(pid):
    """utime+stime of a process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wineserver_of(prefix):
    """The pid of the Wine server of `prefix`."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            continue
    raise BenchError(f"no Wine server runs for {prefix}")


def wine_bench(args):
    """The Windows build against the floor built with the same Qt, both under Wine, each from a
    folder that holds the same DLLs and plugins: start-up, memory and idle CPU. No sends: Wine's
    own network stack and its wineserver round trips would be what they measured."""
    xbench = os.path.join(args.build, "bench", "zantro_xbench")
    stage = os.path.abspath(args.wine)
    for path in (xbench, os.path.join(stage, "zantro.exe"), args.floor):
        if not os.path.exists(path):
            raise BenchError(f"{path} is missing; run bash bench/run.sh --wine")
    work = os.path.abspath(os.path.join(args.build, "wine"))
    shutil.rmtree(work, ignore_errors=True)
    zantro_dir, floor_dir = os.path.join(work, "zantro"), os.path.join(work, "floor")
    shutil.copytree(stage, zantro_dir)
    shutil.copytree(stage, floor_dir,
                    ignore=lambda d, names: [n for n in names if n.startswith("zantro")])
    shutil.copy(args.floor, floor_dir)
    zantro = ["wine", os.path.join(zantro_dir, "zantro.exe")]
    floor = ["wine", os.path.join(floor_dir, os.path.basename(args.floor))]

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        os.nice(-10)
    except OSError:
        pass
    prefix = os.path.join(work, "prefix")
    wine_env = {"WINEPREFIX": prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
    cleanup = []
    try:
        x = Xvfb()
        cleanup.append(x.close)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "LANG": "C.UTF-8",
               "DISPLAY": x.display, "XDG_RUNTIME_DIR": work,
               "XBENCH_CHILD_LOG": os.path.join(args.build, "bench-children.log"), **wine_env}
        base = dict(env, DISPLAY="")
        subprocess.run(["wineboot", "-i"], env=base, capture_output=True, check=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=base, check=True, timeout=300)
        # One server for the whole run, as a Windows session has one: no start pays for it.
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60)
        cleanup.append(lambda: subprocess.run(["wineserver", "-k"], env=env, timeout=60))
        # The desktop's first start on a display rewrites the prefix's device keys and fills the
        # font caches: done before anything is timed.
        # Its services outlive it and hold what it writes to: nothing of it is read.
        subprocess.run(["wine", "rundll32.exe", "user32.dll,GetDesktopWindow"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=300)
        server = wineserver_of(prefix)
        xb = Watcher(xbench, env)
        cleanup.append(xb.close)
        version = subprocess.run(["wine", "--version"], env=env, capture_output=True,
                                 text=True).stdout.strip()
        print(f"display {x.display}, {version}, {args.pairs} pairs", flush=True)

        def window(program):
            sample = run_window(xb, program)
            sample["server_ticks"] = ticks_of(server)
            time.sleep(IDLE_S)
            sample["server_ticks"] = ticks_of(server) - sample["server_ticks"]
            xb("kill")
            return sample

        # Unrecorded: the first starts fill the prefix's caches (fonts, the registry).
        for program in (floor, zantro, floor, zantro):
            window(program)
        pairs = []
        for i in range(args.pairs):
            start(xb, floor)
            starts = [{"floor": start(xb, floor), "zantro": start(xb, zantro)}
                      for _ in range(args.starts)]
            xb("kill")
            pair = {"floor": window(floor), "zantro": window(zantro), "starts": starts}
            pairs.append(pair)
            f, z = pair["floor"], pair["zantro"]
            print(f"pair {i + 1:2}: start "
                  + " ".join(f"{s['floor'][0]:.0f}/{s['zantro'][0]:.0f}" for s in starts)
                  + f" ms, rss {f['rss_kb']} / {z['rss_kb']} kB, ticks {f['idle_ticks']} / "
                  f"{z['idle_ticks']}, wineserver {f['server_ticks']} / {z['server_ticks']}",
                  flush=True)
        out = args.json or os.path.join(args.build, "bench-wine.json")
        with open(out, "w") as f:
            json.dump(pairs, f, indent=1)
        return wine_report(pairs, out)
    finally:
        for step in reversed(cleanup):
            step()


def wine_report(pairs, out):
    starts = [s for p in pairs for s in p["starts"]]
    rows, met = [], True

    def row(name, a, b, ratios, target, unit):
        nonlocal met
        r = statistics.median(ratios)
        lo, hi = quartiles(ratios)
        ok = target is None or r <= target
        met = met and ok
        rows.append(f"| {name} | {statistics.median(a):.1f}{unit} | {statistics.median(b):.1f}"
                    f"{unit} | {r:.2f} | {lo:.2f}–{hi:.2f} | "
                    + (f"≤ {target:.2f} | {'yes' if ok else 'NO'} |" if target else "– | – |"))

    row("start-up to window mapped", [s["floor"][0] for s in starts],
        [s["zantro"][0] for s in starts], [s["zantro"][0] / s["floor"][0] for s in starts],
        WINE_TARGETS["start"], " ms")
    row("CPU time until mapped", [s["floor"][1] for s in starts],
        [s["zantro"][1] for s in starts], [s["zantro"][1] / s["floor"][1] for s in starts],
        None, " ms")
    row("resident memory at idle", [p["floor"]["rss_kb"] / 1024 for p in pairs],
        [p["zantro"]["rss_kb"] / 1024 for p in pairs],
        [p["zantro"]["rss_kb"] / p["floor"]["rss_kb"] for p in pairs], WINE_TARGETS["rss"],
        " MiB")
    # Wine's own threads wake an idle program (the floor shows it too): no more than the floor's
    # is what is left to the program, in its own process and in its server's.
    for who, name in (("idle_ticks", "CPU in 3 s idle, the program"),
                      ("server_ticks", "CPU in 3 s idle, its wineserver")):
        f = [p["floor"][who] for p in pairs]
        z = [p["zantro"][who] for p in pairs]
        ok = sum(z) <= sum(f) + len(pairs) // 5 and max(z) <= max(f) + 1
        met = met and ok
        rows.append(f"| {name} (total, max) | {sum(f)}, {max(f)} ticks | {sum(z)}, {max(z)} ticks"
                    f" | – | – | ≤ floor | {'yes' if ok else 'NO'} |")
    print()
    print(f"{len(pairs)} alternating pairs ({len(starts)} for start-up) under Wine; medians; "
          "ratio = median of per-pair ratios")
    print()
    print("| metric | floor | zantro | ratio | quartiles | target | met? |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    print(f"\nevery sample: {out}")
    return 0 if met else 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the bench's build directory")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--later", type=int, default=3, help="later presses per Zantro start")
    parser.add_argument("--starts", type=int, default=3, help="start-up pairs per pair")
    parser.add_argument("--json", help="where to write every sample (default BUILD/bench.json)")
    parser.add_argument("--wine", metavar="PORTABLE_FOLDER",
                        help="measure the Windows build in this folder under Wine")
    parser.add_argument("--floor", help="with --wine: the floor window built for Windows")
    args = parser.parse_args()
    if args.wine:
        return wine_bench(args)

    zantro = os.path.join(args.build, "src", "zantro")
    floor = os.path.join(args.build, "bench", "zantro_floor")
    xbench = os.path.join(args.build, "bench", "zantro_xbench")
    for path in (zantro, floor, xbench):
        if not os.access(path, os.X_OK):
            raise BenchError(f"{path} is missing; run bash bench/run.sh")

    # A stray SIGTERM still runs the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    # Ahead of builds and tests that share the machine, where allowed; both programs alike.
    try:
        os.nice(-10)
    except OSError:
        pass
    cleanup = []
    runtime = tempfile.mkdtemp(prefix="zantro-bench-")
    cleanup.append(lambda: shutil.rmtree(runtime, ignore_errors=True))
    try:
        x = Xvfb()
        cleanup.append(x.close)
        sim = Simulator()
        cleanup.append(sim.close)
        log = os.path.join(args.build, "bench-children.log")
        open(log, "w").close()
        # The same small, fixed environment for both programs, curl and the X tool.
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", runtime),
            "LANG": "C.UTF-8",
            "DISPLAY": x.display,
            "XDG_RUNTIME_DIR": runtime,
            "QT_QPA_PLATFORM": "xcb",
            "http_proxy": sim.proxy,
            "XBENCH_CHILD_LOG": log,
        }
        xb = Watcher(xbench, env)
        cleanup.append(xb.close)
        print(f"display {x.display}, gateway simulator on port {sim.port}, "
              f"{args.pairs} pairs, 1 + {args.later} presses per Zantro start", flush=True)

        # One unrecorded pair warms the caches and learns the exact addresses Zantro sends.
        run_window(xb, floor)
        run_window(xb, zantro)
        targets = run_sends(xb, sim, 1)["targets"]
        xb("kill")

        pairs = []
        for i in range(args.pairs):
            # Start-up varies most, so it gets start-only pairs of its own. A launch right after
            # seconds of idle runs several ms slower (cold caches), so an unrecorded launch comes
            # first and every recorded one follows another launch, as in the other pairs.
            start(xb, floor)
            starts = []
            for _ in range(args.starts):
                starts.append({"floor": start(xb, floor), "zantro": start(xb, zantro)})
            f = run_window(xb, floor)
            xb("kill")
            z = run_window(xb, zantro)
            z.update(run_sends(xb, sim, args.later, targets))
            xb("kill")
            pairs.append({"floor": f, "zantro": z, "starts": starts})
            print(f"pair {i + 1:2}: start "
                  + " ".join(f"{s['floor'][0]:.1f}/{s['zantro'][0]:.1f}" for s in starts)
                  + " ms, "
                  f"rss {f['rss_kb']} / {z['rss_kb']} kB, ticks {f['idle_ticks']} / "
                  f"{z['idle_ticks']} (after sends {z['idle_ticks_after_sends']}), "
                  f"send first {z['first_ms']:.1f} (curl "
                  f"{z['curl_first_ms']:.1f}) later "
                  + " ".join(f"{m:.1f}" for m in z["later_ms"])
                  + " (curl " + " ".join(f"{c:.1f}" for c in z["curl_later_ms"]) + ") ms",
                  flush=True)
        out = args.json or os.path.join(args.build, "bench.json")
        with open(out, "w") as f:
            json.dump(pairs, f, indent=1)
        met = report(pairs)
        print(f"\nevery sample: {out}")
        return 0 if met else 2
    finally:
        for step in reversed(cleanup):
            step()

if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        sys.exit(1)
