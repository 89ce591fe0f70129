#!/usr/bin/env python3
"""Installs the build into a fresh prefix and uses the installed program as a
newcomer would: started from an empty folder, with an empty home.

usage: install_e2e.py CMAKE BUILD_DIR
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_scene"))
from scene_e2e import Failure, Program, check, counts, model_facts, read, wait_until  # noqa: E402

SHIPPED = ["texture/brick.bmp", "texture/atom.tga", "model/gman.ms3d", "model/gman.jpg",
           "model/gman_head.tga", "model/character.ms3d", "model/Blue.ms3d", "model/Green.ms3d"]


def install(cmake, build, prefix):
    done = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True,
                          text=True, timeout=120)
    check(done.returncode == 0, "cmake --install failed: " + done.stdout + done.stderr)


def check_installed(prefix):
    for tool in ("vardelix", "vardelix-sim", "vardelix-assets"):
        path = os.path.join(prefix, "bin", tool)
        check(os.access(path, os.X_OK), "bin/%s is not installed" % tool)
        done = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=30)
        check(done.returncode == 0 and done.stdout.startswith("usage: " + tool),
              "the installed %s --help reads %r" % (tool, done.stdout[:80]))
    for name in SHIPPED:
        check(os.path.isfile(os.path.join(prefix, "share/vardelix/data", name)),
              "share/vardelix/data/%s is not installed" % name)
    icon = read(os.path.join(prefix, "share/icons/hicolor/scalable/apps/vardelix.svg")) or ""
    check("<svg" in icon and icon.rstrip().endswith("</svg>"), "no whole SVG icon installed")
    desktop = os.path.join(prefix, "share/applications/vardelix.desktop")
    entry = read(desktop) or ""
    check("\nExec=vardelix\n" in entry and "\nIcon=vardelix\n" in entry,
          "the desktop entry does not start vardelix with its icon: %r" % entry)
    done = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    check(done.returncode == 0 and not done.stdout.strip(),
          "desktop-file-validate: " + done.stdout + done.stderr)


def start(binary, folder, work, home, args=()):
    """The installed program, started in `work`, expected to work in `folder`;
    the first dump says its main loop runs."""
    program = Program(binary, folder, args=args, cwd=work,
                      env={"HOME": home, "XDG_DATA_HOME": ""},
                      log=os.path.join(os.path.dirname(work), "program.log"))
    program.find_window()
    return program, program.ready_dump()


def quit(program):
    program.keys("Escape")
    status = program.wait_exit()
    check(status == 0, "Escape ended the installed program with status %s" % status)


def run(cmake, build, scratch):
    prefix = os.path.join(scratch, "prefix")
    home = os.path.join(scratch, "home")
    work = os.path.join(scratch, "work")
    os.makedirs(home)
    os.makedirs(work)
    install(cmake, build, prefix)
    check_installed(prefix)
    binary = os.path.join(prefix, "bin", "vardelix")
    user = os.path.join(home, ".local/share/vardelix")
    data = os.path.join(user, "data")

    # First start: nothing anywhere, so the per-user folder is set up.
    program, first = start(binary, user, work, home)
    try:
        for name in SHIPPED:
            check(filecmp.cmp(os.path.join(prefix, "share/vardelix/data", name),
                              os.path.join(data, name), shallow=False),
                  "%s was not copied into the per-user folder" % name)
        vertices, _ = model_facts(user, "data/model/gman.ms3d")
        particles, springs = counts(first)
        # The launcher's chain of 100, the player, the emitter and gman.
        check(particles >= 102 + vertices, "the start-up world holds %d particles" % particles)
        check(os.listdir(work) == [], "files appeared in the starting folder: %s" %
              os.listdir(work))
        # One particle more than a fresh start, so the saved world is told apart.
        saved = program.dump("F4")
        program.keys("p")
        wait_until(lambda: os.path.exists(os.path.join(data, "saved.phy")), "data/saved.phy")
        quit(program)
    finally:
        program.kill()
    saved_bytes = read(os.path.join(data, "saved.phy"))

    program, again = start(binary, user, work, home)
    try:
        check(again == saved, "the second start did not begin from the saved world")
        quit(program)
    finally:
        program.kill()

    # The user's own model and an edited shipped one; a shipped file deleted.
    with open(os.path.join(data, "model/mine.ms3d"), "w") as f:
        f.write("the user's own")
    with open(os.path.join(data, "model/Blue.ms3d"), "w") as f:
        f.write("edited by the user")
    os.remove(os.path.join(data, "texture/atom.tga"))

    install(cmake, build, prefix)
    program, upgraded = start(binary, user, work, home)
    try:
        check(upgraded == saved, "after a second install the saved world was not read")
        check(read(os.path.join(data, "saved.phy")) == saved_bytes, "data/saved.phy changed")
        check(read(os.path.join(data, "model/mine.ms3d")) == "the user's own",
              "the user's own model changed")
        check(read(os.path.join(data, "model/Blue.ms3d")) == "edited by the user",
              "an edited shipped file was replaced")
        check(filecmp.cmp(os.path.join(prefix, "share/vardelix/data/texture/atom.tga"),
                          os.path.join(data, "texture/atom.tga"), shallow=False),
              "a deleted shipped file was not copied again")
        quit(program)
    finally:
        program.kill()

    # --fresh skips the saved world; --data-dir works elsewhere.
    program, fresh = start(binary, user, work, home, args=["--fresh"])
    try:
        check(counts(fresh) == (particles, springs),
              "--fresh started with %s instead of the start-up scene" % fresh[0])
        quit(program)
    finally:
        program.kill()
    other = os.path.join(scratch, "other")
    program, elsewhere = start(binary, other, work, home, args=["--data-dir", other])
    try:
        check(counts(elsewhere) == (particles, springs), "--data-dir did not start afresh")
        check(os.path.isfile(os.path.join(other, "data/texture/brick.bmp")),
              "--data-dir did not get the shipped data")
        quit(program)
    finally:
        program.kill()
    check(os.listdir(work) == [], "files appeared in the starting folder")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        print("install_e2e: DISPLAY is not set; run under an X server", file=sys.stderr)
        return 1
    cmake, build = sys.argv[1:]
    scratch = tempfile.mkdtemp(prefix="vardelix-e2e-install-")
    try:
        run(cmake, build, scratch)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        print("kept the folder for inspection: " + scratch, file=sys.stderr)
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    print("passed: install")
    return 0


if __name__ == "__main__":
    sys.exit(main())
