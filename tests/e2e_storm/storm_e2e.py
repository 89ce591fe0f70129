#!/usr/bin/env python3
"""Feeds the real program, under the X display in $DISPLAY and with its
overlay on, 30 seconds of seeded random input through xdotool: every key of
its key table (the commands, the player's and the emitter's keys, the panel's
Tab, the keypad), mouse motion, the three buttons (the left one with Ctrl
too) and the wheel. Then Escape; the program must end with status 0 and
without a sanitizer report.

usage: storm_e2e.py VARDELIX ASSETS_TOOL
VARDELIX_STORM_SEED picks another storm.

Escape is never part of the stream. F12 re-creates the window: the storm
holds it, at most once, until the new window shows. P saves into the test's
own data folder. The panel sits at the right edge and its buttons include
Quit, so mouse buttons go down only left of it.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

STORM_SECONDS = 30.0
WAIT = 120.0  # for anything the program must do in software GL, sanitized
DEFAULT_SEED = 20261218

# The key table by xdotool's names, each with how often it is drawn. The
# movement and look keys are held for a while; the rest are tapped.
HELD = ["w", "a", "s", "d", "space", "Up", "Down", "Left", "Right",
        "i", "k", "j", "l", "y", "h", "g"]
COMMANDS = ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F11", "3", "Prior", "Next",
            "p", "r", "n", "c", "v", "Tab"]
# Restart and pause undo what the storm built: drawn less often.
RARE_COMMANDS = ["Home", "Pause", "b"]
OTHERS = ["e", "f", "m", "o", "q", "t", "u", "x", "z", "0", "1", "2", "4", "5", "6", "7", "8",
          "9", "KP_1", "KP_2", "KP_4", "KP_5", "KP_6", "KP_7", "KP_8", "KP_9", "KP_0"]
# Room kept clear of the panel on the right, in pixels.
PANEL_ROOM = 420
# After F12 the window is 640 x 480 and the panel, if shown, starts at
# x = 240; the player's warps keep the pointer at x = 320 while it is hidden.
WINDOWED_BUTTON_RIGHT = 200


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def xdotool(*args, timeout=30):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)


class Program:
    def __init__(self, binary, folder):
        environment = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", VARDELIX_NO_MODAL="1",
                           SDL_AUDIODRIVER="dummy")
        environment.pop("VARDELIX_NO_OVERLAY", None)  # the panel and its keys are part of it
        self.log_path = os.path.join(folder, "program.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([binary], cwd=folder, env=environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def alive(self):
        return self.process.poll() is None

    def windows(self):
        """Visible windows captioned Vardelix of this process."""
        found = xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), "--name",
                        "^Vardelix$").stdout.split()
        return found

    def wait_window(self, other_than=None):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            check(self.alive(), "the program ended with status %s while waiting for its window"
                  % self.process.poll())
            for wid in self.windows():
                if wid != other_than:
                    return wid
            time.sleep(0.05)
        raise Failure("no Vardelix window" + (" other than %s" % other_than if other_than else ""))

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1")

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        self.log.close()


def geometry(wid):
    info = xdotool("getwindowgeometry", wid).stdout
    for line in info.splitlines():
        line = line.strip()
        if line.startswith("Geometry:"):
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    return 640, 480


class Storm:
    """The seeded stream, sent in short chains of xdotool commands."""

    def __init__(self, program, seed):
        self.program = program
        self.rng = random.Random(seed)
        self.held_keys = {}  # key -> chains left until it is let go
        self.held_buttons = {}
        self.f12_at = self.rng.uniform(8.0, 24.0)
        self.f12_done = False
        self.windowed = False
        self.sent = {"keys": 0, "moves": 0, "buttons": 0, "wheel": 0, "chains": 0,
                     "re-created": 0}

    def focus(self):
        self.wid = self.program.wait_window()
        self.width, self.height = geometry(self.wid)
        xdotool("windowfocus", "--sync", self.wid, timeout=10)

    def button_x(self):
        right = WINDOWED_BUTTON_RIGHT if self.windowed else self.width - PANEL_ROOM
        return self.rng.randrange(0, max(right, 1))

    def chain(self):
        """About a tenth of a second of input."""
        rng = self.rng
        cmd = []
        for _ in range(rng.randint(2, 8)):
            kind = rng.random()
            if kind < 0.35:
                group = rng.random()
                if group < 0.45:
                    key = rng.choice(HELD)
                    if key not in self.held_keys:
                        cmd += ["keydown", key]
                        self.held_keys[key] = rng.randint(1, 30)
                elif group < 0.85:
                    key = rng.choice(COMMANDS if rng.random() < 0.9 else RARE_COMMANDS)
                    # The panel stays as it is in the small window (see above).
                    if key == "Tab" and self.windowed:
                        continue
                    cmd += ["key", "--delay", "0", key]
                else:
                    cmd += ["key", "--delay", "0", rng.choice(OTHERS)]
                self.sent["keys"] += 1
            elif kind < 0.65:
                if rng.random() < 0.5:
                    cmd += ["mousemove", "--window", self.wid, str(rng.randrange(self.width)),
                            str(rng.randrange(self.height))]
                else:
                    cmd += ["mousemove_relative", "--", str(rng.randint(-80, 80)),
                            str(rng.randint(-60, 60))]
                self.sent["moves"] += 1
            elif kind < 0.9:
                button = rng.choice(["1", "1", "3", "2"])
                if button in self.held_buttons:
                    continue
                # Moved there in the same chain: no frame can warp it between.
                cmd += ["mousemove", "--window", self.wid, str(self.button_x()),
                        str(rng.randrange(self.height))]
                if button == "1" and rng.random() < 0.2:
                    cmd += ["keydown", "ctrl", "mousedown", "1", "keyup", "ctrl"]
                else:
                    cmd += ["mousedown", button]
                self.held_buttons[button] = rng.randint(1, 20)
                self.sent["buttons"] += 1
            else:
                cmd += ["click", "--repeat", str(rng.randint(1, 3)), "--delay", "10",
                        rng.choice(["4", "5"])]
                self.sent["wheel"] += 1
        for key in list(self.held_keys):
            self.held_keys[key] -= 1
            if self.held_keys[key] <= 0:
                cmd += ["keyup", key]
                del self.held_keys[key]
        for button in list(self.held_buttons):
            self.held_buttons[button] -= 1
            if self.held_buttons[button] <= 0:
                cmd += ["mouseup", button]
                del self.held_buttons[button]
        cmd += ["sleep", "0.%02d" % rng.randint(2, 12)]
        return cmd

    def let_go(self):
        cmd = []
        for key in self.held_keys:
            cmd += ["keyup", key]
        for button in self.held_buttons:
            cmd += ["mouseup", button]
        self.held_keys.clear()
        self.held_buttons.clear()
        if cmd:
            xdotool(*cmd)

    def recreate(self):
        """F12, held until the new window shows, as a person holds it."""
        self.let_go()
        old = self.wid
        xdotool("windowfocus", "--sync", old, timeout=10)
        xdotool("keydown", "F12")
        try:
            self.program.wait_window(other_than=old)
        finally:
            xdotool("keyup", "F12")
        self.windowed = True
        self.f12_done = True
        self.sent["re-created"] += 1
        self.focus()

    def run(self):
        self.focus()
        start = time.monotonic()
        while time.monotonic() - start < STORM_SECONDS:
            check(self.program.alive(), "the program ended during the storm with status %s"
                  % self.program.process.poll())
            if not self.f12_done and time.monotonic() - start >= self.f12_at:
                self.recreate()
                continue
            # The window may have been re-created (F12 from the panel is out of
            # reach, but a key repeat is not): follow it.
            if self.wid not in self.program.windows():
                self.focus()
            xdotool(*self.chain())
            self.sent["chains"] += 1
        self.let_go()


def sanitizer_report(text):
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                 "SUMMARY: UndefinedBehaviorSanitizer", "ThreadSanitizer"):
        if mark in text:
            return mark
    return None


def main():
    binary, assets = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    seed = int(os.environ.get("VARDELIX_STORM_SEED", DEFAULT_SEED))
    print("storm: seed %d" % seed)
    folder = tempfile.mkdtemp(prefix="vardelix-storm-")
    program = None
    try:
        subprocess.run([assets, folder], check=True, stdout=subprocess.DEVNULL)
        program = Program(binary, folder)
        storm = Storm(program, seed)
        storm.run()
        print("storm: sent %s" % storm.sent)

        # Escape to the window that is there now; a second one only if the
        # first went to a window that was going away.
        presses = 0
        end = time.monotonic() + WAIT
        status = None
        while status is None and time.monotonic() < end:
            if program.alive():
                storm.focus()
                xdotool("key", "Escape")
                presses += 1
            try:
                status = program.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        check(status is not None, "the program did not end after Escape")
        if presses > 1:
            print("storm: Escape was pressed %d times" % presses)
        output = program.output()
        mark = sanitizer_report(output)
        check(mark is None, "the program's output holds a sanitizer report (%s):\n%s"
              % (mark, output[-4000:]))
        check(status == 0, "exit status %d after Escape; output:\n%s" % (status, output[-4000:]))
        print("storm: passed")
    except Failure as failure:
        print("storm: " + str(failure), file=sys.stderr)
        if program is not None:
            print("storm: program output (end):\n" + program.output()[-4000:], file=sys.stderr)
        return 1
    finally:
        for key in HELD + ["ctrl", "F12"]:
            xdotool("keyup", key)
        for button in ("1", "2", "3"):
            xdotool("mouseup", button)
        if program is not None:
            program.kill()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
