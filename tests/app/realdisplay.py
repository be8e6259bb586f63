#!/usr/bin/python3
"""kuanbao on a real X display: Xvfb with the xcb platform, the simulator
behind it, the operator's mouse and keyboard through XTEST.

1. Log in with the mouse and the keyboard at the designed geometry, select
   all, repair, and check on the server that every database is back. The
   login dialog and the main window open in the centre of the screen; an
   idle close request ends the program with status 0; the window is cut to
   its rounded corners.
2. With the simulator holding the repair's first statement: a close
   request (WM_DELETE_WINDOW) asks first and the program stays; answered
   "是", it stays shown while the row under way goes on, and a second launch
   meanwhile is refused with the platform's box; the program then ends with
   status 0 once the row is done, the later rows untouched, and a new
   launch is no longer refused.

Skipped (status 77) when Xvfb cannot start. Usage:
    realdisplay.py --app kuanbao --cli kuanbao-cli --sqlsim sqlsim [--shots DIR]
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdisplay  # noqa: E402
from xdisplay import Failure, Skip, centre_of, px, wait_for  # noqa: E402

PASSWORD = "Secret1"
REFUSAL = "您的计算机上已经运行了此程序"
HELD_SECONDS = 15
DATABASES = ["ZADUDO_001_2009", "ZADUDO_002_2009", "ZADUDO_001_2010"]


def scenario(hold):
    accounts = {"name": "UA_Account",
                "columns": [{"name": "cAcc_Id"}, {"name": "cAcc_Name"}],
                "rows": [["001", "示范账套"], ["002", "分公司"]]}
    document = {
        "version": "9.00.3042.00", "language": "zh-CN",
        "logins": [{"name": "sa", "password": PASSWORD, "sysadmin": True}],
        "databases": [{"name": "ZOZoriru", "tables": [accounts]},
                      {"name": DATABASES[0], "state": "SUSPECT"},
                      {"name": DATABASES[1], "state": "EMERGENCY"},
                      {"name": DATABASES[2], "state": "SUSPECT"}]}
    if hold:
        # The first row's log rebuild waits at its first change of the
        # database, as behind another session's lock.
        document["faults"] = [{"match": "set emergency", "hold": HELD_SECONDS, "times": 1}]
    return document


class Simulator:
    def __init__(self, binary, folder, document):
        self.folder = folder
        path = os.path.join(folder, "scenario.json")
        with open(path, "w", encoding="utf-8") as out:
            json.dump(document, out, ensure_ascii=False)
        self.log = os.path.join(folder, "batches.jsonl")
        self.process = subprocess.Popen(
            [binary, "--scenario", path, "--port", "0", "--data-dir",
             os.path.join(folder, "data"), "--log", self.log],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening 127.0.0.1:"):
            raise Failure("sqlsim did not start: " + line + self.process.stderr.read())
        self.server = "127.0.0.1," + line.strip().rsplit(":", 1)[1]

    def batches(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return [json.loads(line) for line in log if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Program:
    """One launch of kuanbao on the display."""

    def __init__(self, binary, environment):
        self.process = subprocess.Popen([binary], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.pid = self.process.pid

    def ended(self):
        return self.process.poll() is not None

    def wait(self, seconds, what):
        wait_for(self.ended, seconds, what)
        return self.process.returncode

    def stderr(self):
        return self.process.stderr.read().decode(errors="replace") if self.ended() else ""

    def kill(self):
        if not self.ended():
            self.process.kill()
            self.process.wait()


def abnormal(cli, server):
    """The abnormal databases the server lists now, by kuanbao-cli."""
    result = subprocess.run([cli, "--server", server, "--user", "sa", "--password", PASSWORD,
                             "scan", "--json"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise Failure("kuanbao-cli scan failed: " + result.stderr)
    return sorted(row["database"] for row in json.loads(result.stdout)["databases"])


def wait_for_optional(predicate, seconds):
    """Polls predicate until it gives something true or the time is up;
    its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def check_centred(screen, window, what):
    expected = ((screen.width - window["width"]) // 2, (screen.height - window["height"]) // 2)
    actual = (window["x"], window["y"])
    if abs(actual[0] - expected[0]) > 1 or abs(actual[1] - expected[1]) > 1:
        raise Failure(f"{what} at {actual}, not centred ({expected}) on a "
                      f"{screen.width}x{screen.height} screen")


def check_corners(screen, window):
    """The window's four corner pixels show what lies under it (the black
    root of the display), not its body: the window is cut to its rounded
    frame."""
    background = screen.colour(0, 0)
    right = window["x"] + window["width"] - 1
    bottom = window["y"] + window["height"] - 1
    for x, y in ((window["x"], window["y"]), (right, window["y"]),
                 (window["x"], bottom), (right, bottom)):
        if screen.colour(x, y) != background:
            raise Failure(f"the main window's corner pixel {x},{y} is {screen.colour(x, y)}, "
                          f"not the background {background}")


def button_enabled(screen, window, left, top):
    """A graphical button's picture: blue when enabled, grey when not. Read
    a few pixels inside its left edge, clear of the command's text."""
    x = window["x"] + px(left) + 6
    y = window["y"] + px(top) + px(375) // 2
    red, _, blue = screen.colour(x, y)
    return blue > red + 60


def log_in(screen, program, server):
    """The login dialog at its designed geometry: each text box clicked,
    emptied and typed into, then 确定 clicked."""
    dialog = screen.window(program.pid, "Form2")
    check_centred(screen, dialog, "the login dialog")
    for left, top, text in ((1020, 540, server), (1020, 960, "sa"), (1020, 1360, PASSWORD)):
        screen.click(*centre_of(dialog, left, top, 2055, 300))
        screen.key("ctrl+a", "BackSpace")
        screen.type(text)
    screen.click(*centre_of(dialog, 800, 2240))
    main = screen.window(program.pid, "库安宝")
    # The commands take input once the first scan is shown.
    wait_for(lambda: button_enabled(screen, main, 360, 6960), 60, "the first scan to end")
    return main


def shoot(screen, shots, name):
    if shots:
        path = os.path.join(shots, name)
        screen.save_png(path)
        print("screenshot", path)


def run(arguments):
    xvfb = xdisplay.Xvfb()
    name = xvfb.start()
    try:
        if xdisplay.X is None:
            raise Failure("python3-xlib is missing (scripts/bootstrap installs it)")
        if not xdisplay.shutil.which("xdotool"):
            raise Failure("xdotool is missing (scripts/bootstrap installs it)")
    except Failure:
        xvfb.stop()
        raise
    work = tempfile.TemporaryDirectory(prefix="kuanbao-realdisplay-")
    runtime = os.path.join(work.name, "runtime")
    os.mkdir(runtime, 0o700)
    environment = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb",
                       XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for variable in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "XAUTHORITY"):
        environment.pop(variable, None)
    programs = []
    simulators = []
    try:
        screen = xdisplay.Screen(name)

        # 1. The typical run with the mouse.
        folder = os.path.join(work.name, "first")
        os.mkdir(folder)
        sim = Simulator(arguments.sqlsim, folder, scenario(hold=False))
        simulators.append(sim)
        program = Program(arguments.app, environment)
        programs.append(program)
        main = log_in(screen, program, sim.server)
        check_centred(screen, main, "the main window")
        check_corners(screen, main)
        shoot(screen, arguments.shots, "main-window-centred.png")
        screen.click(*centre_of(main, 360, 6960))   # 全选
        screen.click(*centre_of(main, 9600, 8160))  # 确定
        wait_for(lambda: not abnormal(arguments.cli, sim.server), 90,
                 "every database repaired on the server")
        wait_for(lambda: button_enabled(screen, main, 9600, 8160), 30, "the repair to end")
        # A repair that rebuilt logs offers DBCC CHECKDB; it is declined.
        question = wait_for_optional(
            lambda: next((w for w in screen.windows(program.pid) if w["title"] == "提示"), None),
            10)
        if question:
            screen.click(*centre_of(question, 3000, 1680))  # 否
            wait_for(lambda: screen.gone(question), 30, "the CHECKDB question to close")
        screen.close_request(main)
        status = program.wait(30, "the program to end on an idle close request")
        if status != 0:
            raise Failure(f"an idle close ended the program with status {status}")
        print("typical run: logged in, repaired all, idle close ended with 0")

        # 2. A close request while the server holds the repair.
        folder = os.path.join(work.name, "held")
        os.mkdir(folder)
        sim = Simulator(arguments.sqlsim, folder, scenario(hold=True))
        simulators.append(sim)
        program = Program(arguments.app, environment)
        programs.append(program)
        main = log_in(screen, program, sim.server)
        screen.click(*centre_of(main, 360, 6960))   # 全选
        held_from = time.monotonic()
        screen.click(*centre_of(main, 9600, 8160))  # 确定
        wait_for(lambda: any("set emergency" in b.lower() for b in sim.batches()), 30,
                 "the simulator to hold the first row")
        shoot(screen, arguments.shots, "stop-while-held.png")

        screen.close_request(main)
        question = screen.window(program.pid, "提示", 30)
        shoot(screen, arguments.shots, "close-question.png")
        if program.ended() or screen.gone(main):
            raise Failure("the close request ended or hid the window during the repair")
        screen.click(*centre_of(question, 1920, 1680))  # 是

        # The program goes on until the row under way is done: shown, and
        # still the one instance.
        wait_for(lambda: screen.gone(question), 30, "the question to close")
        if program.ended() or screen.gone(main):
            raise Failure("the window went away before the row under way was done")
        second = Program(arguments.app, environment)
        programs.append(second)
        box = wait_for(lambda: next(iter(screen.windows(second.pid)), None), 30,
                       "the second launch's platform box")
        shoot(screen, arguments.shots, "second-instance-refused.png")
        if box["title"] == "Form2":
            raise Failure("a second launch reached the login dialog")
        screen.click(box["x"] + box["width"] // 2, box["y"] + box["height"] // 3)
        screen.key("Return")
        status = second.wait(30, "the refused launch to end")
        text = second.stderr()
        if REFUSAL not in text or status == 0:
            raise Failure(f"the second launch was not refused (status {status}): {text}")
        print("second launch refused:", text.strip())

        status = program.wait(90, "the program to end after the row under way")
        if status != 0:
            raise Failure(f"the program ended with status {status} after a close during "
                          f"a repair: {program.stderr()}")
        if time.monotonic() - held_from < HELD_SECONDS - 1:
            raise Failure("the program ended before the held row was done")
        left = abnormal(arguments.cli, sim.server)
        if left != sorted(DATABASES[1:]):
            raise Failure(f"after the stop the server lists {left} as abnormal, "
                          f"expected {sorted(DATABASES[1:])}")
        print("close while held: asked, stopped after the row under way, ended with 0")

        # Nothing was left running and holding the single-instance lock.
        third = Program(arguments.app, environment)
        programs.append(third)
        screen.window(third.pid, "Form2", 30)
        third.kill()
        print("a new launch after the end reaches its login dialog")
    finally:
        for program in programs:
            program.kill()
        for sim in simulators:
            sim.stop()
        xvfb.stop()
        work.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sqlsim", required=True)
    parser.add_argument("--shots", help="folder for screenshots of the display")
    arguments = parser.parse_args()
    if arguments.shots:
        os.makedirs(arguments.shots, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        run(arguments)
    except Skip as reason:
        print("SKIP:", reason)
        return xdisplay.SKIP
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
