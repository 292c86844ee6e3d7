#!/usr/bin/env python3
"""The Windows packages as a user gets them, under Wine, each in a fresh Wine prefix.

The zip: unpacked into a folder whose path holds spaces and Cyrillic letters, its program sends
one message on the real windows platform and writes nothing (wine_end_to_end.py), with no DLL
from anywhere but the folder and Windows, and loads every DLL the folder holds.

The installer: installed silently (/S) for the user alone, into %LOCALAPPDATA%\\Programs\\Zantro,
with a Start-menu shortcut and an entry under the user's Apps & features; the installed program
sends one message; while it runs, installing again and uninstalling are both refused and change
nothing of the installation; uninstalled silently once it is closed, it leaves the prefix's files
and registry as they were before the installation.

Usage: wine_package_test.py ZIP SETUP_EXE WINE_WRAPPER GATEWAY_SIM_SCRIPT [SCREENSHOTS_DIR]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # the shared helpers are read from the source tree; leave it be
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_end_to_end as e2e  # noqa: E402
from stores_nothing import (Failure, Xdo, close_and_wait, program_running,  # noqa: E402
                            start_xvfb, stop_children, wait_for)

PROXY_KEY = r"[Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections]"
UNINSTALL_KEY = r"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zantro"
UNINSTALL_ENTRY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantro"


def fresh_prefix(wrapper, root, name):
    prefix = os.path.join(root, name)
    env = dict(os.environ, ZANTRO_WINEPREFIX=prefix, ZANTRO_WINEPATH="")
    env.pop("DISPLAY", None)
    subprocess.run([wrapper, "cmd", "/c", "exit"], env=env, capture_output=True, timeout=300)
    # Started once on a display, as a desktop's prefix has been: Wine's display driver rewrites
    # its device keys then, which is no doing of the installer's.
    server, display = start_xvfb(shutil.which("Xvfb"))
    try:
        e2e.wine(wrapper, "rundll32.exe", "user32.dll,GetDesktopWindow",
                 env=dict(env, DISPLAY=display))
        e2e.flush(prefix)
    finally:
        server.terminate()
        server.wait(timeout=10)
    return prefix, env


def user_folder(prefix):
    users = os.path.join(prefix, "drive_c", "users")
    names = [n for n in os.listdir(users) if n.lower() not in ("public", "default")]
    return os.path.join(users, names[0])


def loaded_from(output, folder_name):
    """The DLLs the program loaded from its folder, from Wine's +loaddll trace."""
    loaded = set()
    for line in output.splitlines():
        match = re.search(r'Loaded L"(.*?)" at', line)
        if (match and folder_name.lower() in match.group(1).lower()
                and match.group(1).lower().endswith(".dll")):
            path = match.group(1).replace("\\\\", "\\")
            loaded.add(path.split(folder_name + "\\", 1)[-1].replace("\\", "/").lower())
    return loaded


def test_zip(zip_path, wrapper, sim, root, shots):
    prefix, env = fresh_prefix(wrapper, root, "zip-prefix")
    holder = os.path.join(prefix, "drive_c", "Мои программы", "Папка с пробелами")
    os.makedirs(holder)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(holder)
        top = archive.namelist()[0].split("/")[0]
    folder = os.path.join(holder, top)
    exe = os.path.join(folder, "zantro.exe")
    dlls = {os.path.relpath(os.path.join(p, n), folder).replace(os.sep, "/").lower()
            for p, _, names in os.walk(folder) for n in names if n.lower().endswith(".dll")}
    os.environ.update(ZANTRO_WINEPREFIX=prefix, ZANTRO_WINEPATH="", WINEDEBUG="+loaddll")
    output = []
    try:
        e2e.run(wrapper, prefix, exe, sim, shots, output)
    finally:
        del os.environ["WINEDEBUG"]
    loaded = loaded_from(output[0], top)
    if loaded != dlls:
        raise Failure(f"the zip's program loaded {sorted(loaded)} from its folder, which holds "
                      f"{sorted(dlls)}")
    print(f"zip: ran from {folder!r}, loaded every one of its {len(dlls)} DLLs and nothing else "
          "from outside Windows")
    shutil.rmtree(prefix, ignore_errors=True)


def installation(wrapper, env, prefix):
    """What the installer put in place: its folder's files, the shortcut, the uninstall entry.
    Asked of the running Wine server, which writes its registry to the prefix only as it ends."""
    placed = {path: stamp for path, stamp in e2e.files(prefix).items()
              if "/Programs/Zantro" in path or path.endswith("/Zantro.lnk")}
    entry = subprocess.run([wrapper, "reg", "query", UNINSTALL_ENTRY], env=env,
                           capture_output=True, text=True, timeout=120)
    if entry.returncode != 0:
        raise Failure(f"no uninstall entry {UNINSTALL_ENTRY}")
    return placed, entry.stdout


def refused_while_running(wrapper, env, prefix, setup, installed, work):
    """A running program holds its files: replacing or removing them under it would leave half an
    installation, so both are refused, and in silent mode with a failing exit code."""
    # Run in place (_?=), an uninstaller waits for its own end and gives its exit code; from the
    # copy of itself it otherwise starts, the code would be lost.
    instdir = r"C:\users\{}\AppData\Local\Programs\Zantro".format(
        os.path.basename(user_folder(prefix)))
    attempts = (("installing again", [wrapper, setup, "/S"]),
                ("uninstalling", [wrapper, os.path.join(installed, "uninstall.exe"), "/S",
                                  "_?=" + instdir]))
    children = []
    try:
        server, display = start_xvfb(shutil.which("Xvfb"))
        children.append(server)
        shown = dict(env, DISPLAY=display)
        xdo = Xdo(display)
        with program_running([wrapper, os.path.join(installed, "zantro.exe")], shown, work, work,
                             children) as app:
            window = wait_for("the installed program's window", lambda: e2e.windows_titled(xdo),
                              60, app)[0]
            before = installation(wrapper, shown, prefix)
            for what, command in attempts:
                done = subprocess.run(command, env=shown, capture_output=True, timeout=300)
                if done.returncode == 0:
                    raise Failure(f"{what} while the program ran reported success")
                if app.poll() is not None:
                    raise Failure(f"{what} while the program ran ended the program")
                if installation(wrapper, shown, prefix) != before:
                    raise Failure(f"{what} while the program ran changed the installation")
            code = close_and_wait(display, window, app)
        if code != 0:
            raise Failure(f"the installed program exited with {code}, not 0")
    finally:
        stop_children(children)
    e2e.flush(prefix)
    print("installer: while the program ran, installing again and uninstalling were refused "
          "and left the installation whole")


def test_installer(setup, wrapper, sim, root):
    prefix, env = fresh_prefix(wrapper, root, "setup-prefix")
    os.environ.update(ZANTRO_WINEPREFIX=prefix, ZANTRO_WINEPATH="")
    registry_before, files_before = e2e.registry(prefix), e2e.files(prefix)

    done = subprocess.run([wrapper, setup, "/S"], env=env, capture_output=True, timeout=300)
    e2e.flush(prefix)
    if done.returncode != 0:
        raise Failure(f"the silent installation exited with {done.returncode}")
    home = user_folder(prefix)
    installed = os.path.join(home, "AppData", "Local", "Programs", "Zantro")
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Zantro.lnk")
    for path in (os.path.join(installed, "zantro.exe"), os.path.join(installed, "uninstall.exe"),
                 shortcut):
        if not os.path.isfile(path):
            raise Failure(f"the installation did not make {path}")
    entry = {value for hive, key, value in e2e.registry(prefix) - registry_before
             if hive == "user.reg" and key and key.lower() == f"[{UNINSTALL_KEY}]".lower()}
    for name in ("DisplayName", "UninstallString", "QuietUninstallString", "DisplayVersion"):
        if not any(value and value.startswith(f'"{name}"=') for value in entry):
            raise Failure(f"the Apps & features entry lacks {name}: {sorted(map(str, entry))}")
    added = sorted(set(e2e.files(prefix)) - set(files_before))
    print("installer: installed " + ", ".join(a for a in added if "Zantro" in a))

    e2e.run(wrapper, prefix, os.path.join(installed, "zantro.exe"), sim, None)
    refused_while_running(wrapper, env, prefix, setup, installed, root)

    done = subprocess.run([wrapper, os.path.join(installed, "uninstall.exe"), "/S"], env=env,
                          capture_output=True, timeout=300)
    e2e.flush(prefix)
    problems = []
    if done.returncode != 0:
        problems.append(f"the silent uninstallation exited with {done.returncode}")
    # The uninstaller runs from a copy of itself in the user's temporary folder, which Windows
    # deletes at its next start, as it was asked to: Wine does so at a simulated restart.
    subprocess.run([wrapper, "wineboot", "-r"], env=env, capture_output=True, timeout=300)
    e2e.flush(prefix)
    files_after = e2e.files(prefix)
    left = sorted(path for path in files_before.keys() | files_after.keys()
                  if path not in files_before or path not in files_after)
    # Left of that copy: its folder, emptied, where Wine deletes the folder before its file.
    nsis_temp = [path for path in left if re.fullmatch(r"drive_c/users/[^/]+/Temp/~nsu\d*\.tmp", path)]
    if nsis_temp:
        print("installer: after a restart, the uninstaller's emptied temporary folder remains: " +
              ", ".join(nsis_temp))
        left = [path for path in left if path not in nsis_temp]
    if left:
        problems.append("after uninstalling, files differ from before installing:\n  " +
                        "\n  ".join(left))
    # The folder of all uninstall entries is Windows' own; a fresh prefix has none yet. The proxy
    # setting is the test's own, pointing the installed program at the simulator.
    registry_after = {entry for entry in e2e.registry(prefix)
                      if entry != ("user.reg", r"[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall]", None)
                      and entry[1] != PROXY_KEY}
    for what, entries in (("left in", registry_after - registry_before),
                          ("taken from", registry_before - registry_after)):
        if entries:
            problems.append(f"uninstalling {what} the registry:\n  " +
                            "\n  ".join(f"{h} {k} {v or ''}" for h, k, v in sorted(entries, key=str)))
    if problems:
        raise Failure("\n".join(problems))
    print("installer: installed, sent, and uninstalled silently, leaving nothing behind")
    folders_made_go_and_others_stay(setup, wrapper, env, prefix)
    shutil.rmtree(prefix, ignore_errors=True)


def folders_made_go_and_others_stay(setup, wrapper, env, prefix):
    """The uninstaller takes away the folders the installer made and no other: the per-user
    programs folder that a fresh prefix lacks goes with the program, and one that was there before
    installing, empty, stays."""
    programs = os.path.join(user_folder(prefix), "AppData", "Local", "Programs")
    installed = os.path.join(programs, "Zantro")
    for existed in (False, True):
        if existed:
            os.makedirs(programs)
        elif os.path.isdir(programs):
            raise Failure(f"uninstalling left {programs}, which the installer made")
        for command in ([wrapper, setup, "/S"], [wrapper, os.path.join(installed, "uninstall.exe"), "/S"]):
            done = subprocess.run(command, env=env, capture_output=True, timeout=300)
            if done.returncode != 0:
                raise Failure(f"{os.path.basename(command[1])} /S exited with {done.returncode}")
        # The uninstaller goes on in a copy of itself; it is done when the program's folder is.
        wait_for("the uninstaller to remove the program's folder",
                 lambda: not os.path.isdir(installed) or None, 120)
        e2e.flush(prefix)
    if not os.path.isdir(programs):
        raise Failure(f"uninstalling removed {programs}, which was there before installing")
    print("installer: the uninstaller removed the folders the installer made, and kept an empty "
          "one that was there before")


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    zip_path, setup, wrapper, sim = map(os.path.abspath, sys.argv[1:5])
    shots = sys.argv[5] if len(sys.argv) == 6 else None
    root = tempfile.mkdtemp(prefix="zantro-packages-")
    try:
        test_zip(zip_path, wrapper, sim, root, shots)
        test_installer(setup, wrapper, sim, root)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
