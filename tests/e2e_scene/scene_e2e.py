#!/usr/bin/env python3
"""Runs the real program under the X display in $DISPLAY, in a scratch folder
holding the generated data, and drives it with real key presses and cursor
moves through xdotool.

usage: scene_e2e.py VARDELIX ASSETS_TOOL SCENARIO
scenarios: fresh, cursor, missing-model, missing-texture, box-signal, overlay
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60.0  # seconds for anything the program has to do in software GL


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return None


# --- What the generated models hold, read from the files themselves ---------


def model_facts(folder, path):
    """Vertex count and the texture paths the reader resolves, per material,
    of the model at path relative to the program's folder."""
    with open(os.path.join(folder, path), "rb") as f:
        data = f.read()
    check(data[:10] == b"MS3D000000", path + " is not a model file")
    at = 14
    (vertices,) = struct.unpack_from("<H", data, at)
    at += 2 + vertices * 15
    (triangles,) = struct.unpack_from("<H", data, at)
    at += 2 + triangles * 70
    (groups,) = struct.unpack_from("<H", data, at)
    at += 2
    for _ in range(groups):
        at += 1 + 32
        (count,) = struct.unpack_from("<H", data, at)
        at += 2 + 2 * count + 1
    (materials,) = struct.unpack_from("<H", data, at)
    at += 2
    directory = path.rsplit("/", 1)[0]
    textures = []
    for _ in range(materials):
        raw = data[at + 105 : at + 105 + 128]
        name = raw.split(b"\0", 1)[0].decode("latin-1")
        if name.startswith(".\\"):
            name = directory + name[1:]
        textures.append(name)
        at += 361
    return vertices, textures


def expected_debug_log(textures):
    lines = []
    for name in textures:
        if not name:
            lines.append("No Texture Specified\n")
            continue
        lines.append(name + "\n")
        if ".jpg" in name or ".JPG" in name:
            lines.append("jpeg\n")
        elif ".tga" in name:
            lines.append("targa\n")
        elif ".bmp" in name:
            lines.append("bmp\n")
        else:
            lines.append("Error Loading Texture\n")
    return "".join(lines)


# --- The running program -----------------------------------------------------


class Program:
    """The program started in `cwd`, working in `folder` (where its data/ is;
    the same unless it picks another), with extra arguments and environment.
    Message boxes stay off unless `modal` asks for them."""

    def __init__(self, binary, folder, args=(), cwd=None, env=None, modal=False, log=None):
        self.folder = folder
        environment = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", VARDELIX_NO_MODAL="1",
                           VARDELIX_NO_OVERLAY="1", SDL_AUDIODRIVER="dummy")
        if modal:
            del environment["VARDELIX_NO_MODAL"]
        environment.update(env or {})
        # Outside data/, so it never mixes with the program's own files.
        self.log_path = log or os.path.join(folder, "program.log")
        self.log = open(self.log_path, "ab")
        self.process = subprocess.Popen([binary, *args], cwd=cwd or folder, env=environment,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def find_window(self):
        """The program's own window, found by its process id, so other
        windows on the display never get our input."""

        def search():
            check(self.process.poll() is None,
                  "the program ended early with status %s" % self.process.poll())
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.process.pid), "--name", "^Vardelix$"],
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        self.window = wait_until(search, "the Vardelix window")
        # Without a window manager keys go to the focus window, or to the
        # window under the pointer when the focus is the pointer root. The
        # player keeps the pointer on our window; ask for the focus as well,
        # so a focus left on a closed window of an earlier test cannot eat
        # our keys. Without a window manager nobody refuses it.
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", self.window],
                           capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            pass
        return self.window

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "0", *names], check=True, timeout=10)

    def move_cursor(self, dx, dy):
        subprocess.run(["xdotool", "mousemove_relative", "--", str(dx), str(dy)], check=True,
                       timeout=10)

    def debug(self):
        return read(self.path("data/debug.txt")) or ""

    def dump(self, *before):
        """Presses the given keys and then F11 and returns the new particle
        dump as its lines, counts line first."""
        old = len(self.debug())
        self.keys(*before, "F11")

        def fresh():
            text = self.debug()[old:]
            return text if text.endswith("clear\n") else None

        lines = wait_until(fresh, "a particle dump in data/debug.txt").splitlines()
        check(lines[-1] == "clear", "dump does not end with clear")
        return lines

    def ready_dump(self):
        """The first dump, pressing F11 until the main loop answers."""
        for _ in range(20):
            old = len(self.debug())
            self.keys("F11")
            try:
                text = wait_until(lambda: self.debug()[old:].endswith("clear\n") or None,
                                  "the first dump", timeout=5)
            except Failure:
                continue
            return self.debug()[old:].splitlines()
        raise Failure("the program never answered F11")

    def camera(self):
        """Presses 3 and returns the new yaw and pitch lines."""
        old = len(self.debug())
        self.keys("3")

        def fresh():
            text = self.debug()[old:]
            return text if text.count("\n") >= 2 else None

        lines = wait_until(fresh, "a camera dump in data/debug.txt").splitlines()
        check(lines[0].startswith("p: ") and lines[1].startswith("t: "),
              "camera dump reads %r" % lines)
        return lines[0][3:], lines[1][3:]

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not exit")

    def output(self):
        return read(self.log_path) or ""

    def kill(self):
        if self.process.poll() is None:
            # A message box is drawn by a child process of the program's own;
            # it must not stay on the shared display after a failed test.
            children = read("/proc/%d/task/%d/children" % ((self.process.pid,) * 2)) or ""
            self.process.kill()
            self.process.wait()
            for child in children.split():
                try:
                    os.kill(int(child), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.log.close()


def counts(dump):
    first, second = dump[0].split(", ")
    return int(first), int(second)


# --- Scenarios ---------------------------------------------------------------


def fresh(binary, folder):
    check(not os.path.exists(os.path.join(folder, "data/saved.phy")), "saved.phy is present")
    gman_vertices, gman_textures = model_facts(folder, "data/model/gman.ms3d")
    program = Program(binary, folder)
    try:
        program.find_window()
        first = program.ready_dump()
        particles, springs = counts(first)
        check(len(first) == particles + 2, "the dump lists every particle")

        check(read(program.path("data/outer.txt")) == "", "data/outer.txt is not empty")
        check(read(program.path("data/placementTest.txt")) ==
              "%dfinished placing" % gman_vertices,
              "data/placementTest.txt reads %r" % read(program.path("data/placementTest.txt")))
        check(read(program.path("data/debugLog.txt")) == expected_debug_log(gman_textures),
              "data/debugLog.txt reads %r" % read(program.path("data/debugLog.txt")))
        # The launcher's chain of 100, the player, the emitter and gman.
        check(particles >= 102 + gman_vertices, "start-up world holds %d particles" % particles)

        after_f4 = program.dump("F4")
        check(counts(after_f4) == (particles + 1, springs),
              "F4 gave %s after %d, %d" % (after_f4[0], particles, springs))

        # Nothing moves springs in this world yet: gman hangs fixed.
        saved = program.dump()
        program.keys("p")
        wait_until(lambda: os.path.exists(program.path("data/saved.phy")), "data/saved.phy")
        before_ball, ball_springs = counts(saved)
        after_f8 = program.dump("F8")
        check(counts(after_f8)[0] == before_ball + 237,
              "F8 gave %s after %d particles" % (after_f8[0], before_ball))
        check(counts(after_f8)[1] > ball_springs, "F8 added no springs")

        reloaded = program.dump("r")
        check(reloaded == saved, "the dump after R differs from the one before P")

        program.keys("Escape")
        status = program.wait_exit()
        check(status == 0, "Escape ended the program with status %d" % status)
    finally:
        program.kill()

    # A second run starts from the snapshot the first one saved.
    program = Program(binary, folder)
    try:
        program.find_window()
        again = program.ready_dump()
        check(again == saved, "the second run did not start from data/saved.phy")
        program.keys("Escape")
        check(program.wait_exit() == 0, "second run did not exit with 0")
    finally:
        program.kill()


def cursor(binary, folder):
    program = Program(binary, folder)
    try:
        program.find_window()
        program.ready_dump()
        yaw, _ = program.camera()
        # The cursor sits at the view centre since the player centred it.
        program.move_cursor(100, 0)
        # Plenty of steps: the turn must happen once, not once per step.
        program.dump()
        program.dump()
        turned, pitch = program.camera()
        check(abs((float(yaw) - float(turned)) - 0.5) < 1e-6,
              "yaw went from %s to %s" % (yaw, turned))
        check(abs(float(pitch)) < 1e-6, "pitch %s with the cursor at the centre height" % pitch)
        program.dump()
        later, _ = program.camera()
        check(later == turned, "yaw kept turning: %s then %s" % (turned, later))
        program.keys("Escape")
        check(program.wait_exit() == 0, "Escape did not exit with 0")
    finally:
        program.kill()


def missing_model(binary, folder):
    os.remove(os.path.join(folder, "data/model/gman.ms3d"))
    vertices, textures = model_facts(folder, "data/model/character.ms3d")
    program = Program(binary, folder)
    try:
        program.find_window()
        program.ready_dump()
        check(read(program.path("data/placementTest.txt")) == "%dfinished placing" % vertices,
              "the character was not placed: %r" % read(program.path("data/placementTest.txt")))
        check(read(program.path("data/debugLog.txt")) == expected_debug_log(textures),
              "data/debugLog.txt reads %r" % read(program.path("data/debugLog.txt")))
        program.keys("Escape")
        check(program.wait_exit() == 0, "Escape did not exit with 0")
    finally:
        program.kill()


def missing_texture(binary, folder):
    # The floor is loaded before any body exists, the particle sprite after
    # the whole scene: both end the program with status 0.
    for texture, placed in (("brick.bmp", False), ("atom.tga", True)):
        case = folder + "-" + texture
        shutil.copytree(folder, case)
        try:
            os.remove(os.path.join(case, "data/texture", texture))
            program = Program(binary, case)
            try:
                status = program.wait_exit()
                check(status == 0, "without %s the program ended with status %d" % (texture, status))
                check((read(program.path("data/placementTest.txt")) is not None) == placed,
                      "without %s the model was %splaced" % (texture, "not " if placed else ""))
                named = "data/texture/%s: no such file in %s; run vardelix-assets" % (
                    texture, os.path.realpath(case))
                check(named in program.output(),
                      "the message does not name the missing %s: %r" % (texture,
                                                                       program.output()))
            finally:
                program.kill()
        finally:
            shutil.rmtree(case, ignore_errors=True)


def windows_named(name):
    """Ids of the windows on the display with exactly that name."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                          timeout=10).stdout
    return [line.split()[0] for line in tree.splitlines() if ' "%s": ' % name in line]


def box_signal(binary, folder):
    """With no data at all the floor texture is missing: its box is up, modal,
    until a termination signal ends the program and takes the box along."""
    empty = folder + "-empty"
    os.makedirs(os.path.join(empty, "data"))
    try:
        for number in (signal.SIGTERM, signal.SIGINT):
            check(not windows_named("ERROR"), "a message box is up before the start")
            program = Program(binary, empty, modal=True)
            try:
                def box():
                    check(program.process.poll() is None,
                          "the program ended without keeping its box up: %r" % program.output())
                    return windows_named("ERROR")

                wait_until(box, "the message box")
                named = "data/texture/brick.bmp: no such file in %s; run vardelix-assets" % (
                    os.path.realpath(empty))
                wait_until(lambda: named in program.output(), "the message on stderr")
                program.process.send_signal(number)
                status = program.wait_exit()
                check(status == -number, "after signal %d the status is %d" % (number, status))
                wait_until(lambda: not windows_named("ERROR"), "the box to go with the program")
            finally:
                program.kill()
                os.remove(program.log_path)
    finally:
        shutil.rmtree(empty, ignore_errors=True)


def overlay(binary, folder):
    """With the overlay on and a mesh file named on the command line: the
    file is placed after the start-up scene, Tab and C work, and the overlay
    remembers the file and the hint it showed."""
    plain = Program(binary, folder, args=["--fresh"])
    try:
        plain.find_window()
        particles, springs = counts(plain.ready_dump())
        plain.keys("Escape")
        check(plain.wait_exit() == 0, "Escape did not exit with 0")
    finally:
        plain.kill()
    check(not os.path.exists(os.path.join(folder, "data/overlay.txt")),
          "VARDELIX_NO_OVERLAY=1 still wrote data/overlay.txt")

    # A tall narrow quad: scaled to figure height it fits the pools.
    mesh = os.path.join(folder, "strip.obj")
    with open(mesh, "w") as f:
        f.write("v 0 0 0\nv 1 0 0\nv 1 10 0\nv 0 10 0\nf 1 2 3 4\n")
    program = Program(binary, folder, args=["--fresh", "strip.obj"],
                      env={"VARDELIX_NO_OVERLAY": ""})
    try:
        program.find_window()
        dump = program.ready_dump()
        placed = [line for line in program.output().splitlines() if "placed strip.obj: " in line]
        check(placed, "no placement said: %r" % program.output())
        words = placed[0].split("placed strip.obj: ")[1].split()
        added, added_springs = int(words[0]), int(words[2])
        check(added > 4, "the strip was placed with %d particles" % added)
        check(counts(dump) == (particles + added, springs + added_springs),
              "the dump says %s after %d, %d and %s" % (dump[0], particles, springs, placed[0]))
        program.keys("Tab", "c")
        shots = os.path.join(folder, "data/screenshots")
        wait_until(lambda: os.path.isdir(shots) and os.listdir(shots), "a screenshot")
        name = os.listdir(shots)[0]
        check(name.startswith("vardelix-") and name.endswith(".png"), "screenshot " + name)

        def whole_png():
            with open(os.path.join(shots, name), "rb") as f:
                data = f.read()
            # Written while we look: complete once its last chunk is there.
            return data.endswith(b"IEND\xaeB`\x82") and data

        check(wait_until(whole_png, "the whole screenshot")[:8] == b"\x89PNG\r\n\x1a\n",
              "the screenshot is no PNG")
        memory = read(program.path("data/overlay.txt")) or ""
        check("hint shown\n" in memory and "recent %s\n" % os.path.realpath(mesh) in memory,
              "data/overlay.txt reads %r" % memory)
        program.keys("Escape")
        check(program.wait_exit() == 0, "Escape did not exit with 0")
    finally:
        program.kill()


SCENARIOS = {
    "fresh": fresh,
    "cursor": cursor,
    "missing-model": missing_model,
    "missing-texture": missing_texture,
    "box-signal": box_signal,
    "overlay": overlay,
}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    binary, assets, scenario = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        print("scene_e2e: DISPLAY is not set; run under an X server", file=sys.stderr)
        return 1
    folder = tempfile.mkdtemp(prefix="vardelix-e2e-scene-")
    try:
        subprocess.run([assets, folder], check=True)
        SCENARIOS[scenario](binary, folder)
    except Failure as failure:
        print("FAILED (%s): %s" % (scenario, failure), file=sys.stderr)
        print("kept the folder for inspection: " + folder, file=sys.stderr)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print("passed: " + scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
