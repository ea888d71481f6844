#!/usr/bin/env bash
# Takes docs/screenshot-main.png, the window after a content search of a small
# generated tree, and docs/screenshot-about.png, the same with the About box
# open over it, on a virtual display (Xvfb) with a window manager (openbox).
# The window is used as a person uses it: clicks and keys come from xdotool
# (the folder is typed into the folder chooser, Start and the corner icon are
# clicked), and the program is not told it is being photographed.
# Usage: scripts/screenshot.sh   (MOLLWICK_BUILD_JOBS=N limits the build jobs)
set -euo pipefail
source "$(dirname "$0")/common.sh"

mollwick_ensure_packages build run screenshots
cd "$mollwick_root"
if [ ! -f build/app/build.ninja ]; then
  cmake --preset app
fi
cmake --build --preset app --target mollwick ${MOLLWICK_BUILD_JOBS:+--parallel "$MOLLWICK_BUILD_JOBS"}

tree=$(mktemp -d "${TMPDIR:-/tmp}/mollwick-demo-XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/Photos/2023 "$tree"/Photos/backup "$tree"/Phone/DCIM "$tree"/Music \
  "$tree"/Downloads "$tree"/Documents/old
head -c 180000 /dev/urandom >"$tree/Photos/2023/beach.jpg"
cp "$tree/Photos/2023/beach.jpg" "$tree/Photos/backup/beach.jpg"
cp "$tree/Photos/2023/beach.jpg" "$tree/Phone/DCIM/IMG_0042.jpg"
head -c 4200000 /dev/urandom >"$tree/Music/song.mp3"
cp "$tree/Music/song.mp3" "$tree/Downloads/song (1).mp3"
head -c 52000 /dev/urandom >"$tree/Documents/report.pdf"
cp "$tree/Documents/report.pdf" "$tree/Documents/old/report-final.pdf"
head -c 9000 /dev/urandom >"$tree/Documents/notes.txt"
head -c 70000 /dev/urandom >"$tree/Photos/2023/sunset.jpg"

mkdir -p docs
# The display, the window manager and the X tools are those of the window's
# own test on a display (tests/ui/WindowOnDisplayTest.py).
python3 - "$mollwick_root" "$tree" <<'EOF'
import os
import subprocess
import sys
import tempfile

root, tree = sys.argv[1:3]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(root, "tests", "ui"))
from WindowOnDisplayTest import Display, Program, wait_for  # noqa: E402


def settled(display, window):
    """Waits until the window shows the same picture twice in a row."""
    last = [None]

    def probe():
        shot, last[0] = display.snapshot(window), display.snapshot(window)
        return shot == last[0]
    wait_for("window %s to be drawn" % window, probe)


def picture(display, name):
    subprocess.run(["import", "-window", "root", os.path.join(root, "docs", name)],
                   env=display.env, check=True)


with tempfile.TemporaryDirectory(prefix="mollwick-screenshot-") as home:
    display = Display(home)
    program = None
    try:
        program = Program(display, os.path.join(root, "build", "app", "ui", "mollwick"))
        controls = program.wait_laid_out()
        pid = program.process.pid
        display.click(controls["Look in subfolders"].centre())
        display.click(controls["By content"].centre())
        display.click(controls["Add source path"].centre())
        chooser = display.client(pid, "Find Directory")
        display.activate(chooser)
        display.type(tree)
        display.keys("Return")
        display.gone(pid, chooser)

        # "Actions on found" is enabled again when the search has ended.
        actions = display.snapshot(controls["Actions on found"].window)
        display.click(controls["Start"].centre())
        wait_for("the search to end",
                 lambda: display.snapshot(controls["Actions on found"].window) != actions)
        # The pointer off the controls, so that nothing shows it hovering.
        display.click((controls["result list"].x + controls["result list"].width // 2,
                       controls["result list"].y + controls["result list"].height - 8))
        settled(display, program.window)
        picture(display, "screenshot-main.png")

        display.click(controls["corner icon"].centre())
        about = display.client(pid, "About...")
        settled(display, about)
        picture(display, "screenshot-about.png")
        program.close_with_close_box(about)
        program.close_with_close_box()
    finally:
        if program is not None:
            program.kill()
        display.close()
EOF
echo "docs/screenshot-main.png docs/screenshot-about.png"
