#!/usr/bin/env python3
"""The real program on a virtual X display with a window manager, used as a
person uses it: every geometry comes from the X server and every click and key
from outside the program.

Starts the window several times and checks each time that its controls are
laid out at the maximized size. In the last run it clicks the check boxes and
types into the extension filter, types a folder into the folder chooser,
searches by content, deletes the checked copies (the files on disk tell what
the list held and which options were on), opens the About box from the corner
icon and closes both windows with their close boxes.

Usage: WindowOnDisplayTest.py PROGRAM
Exits 77 (skipped) when Xvfb, openbox, xdotool or the X utilities are missing.
"""

import hashlib
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TOOLS = ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xwd")
SCREEN = (1280, 800)
STARTS = 5
# Generous, for builds with sanitizers; a run that works never waits this long.
TIMEOUT = 90.0

# The main window's design size and the controls this test uses, in dialog
# units (x, y, width, height), as the window's template places them.
DESIGN = (580, 350)
CONTROLS = {
    "frame Statistic": (7, 7, 569, 57),
    "Look in subfolders": (15, 23, 72, 13),
    "Look hidden files": (92, 23, 67, 13),
    "extension filter": (90, 43, 70, 15),
    "corner icon": (553, 20, 20, 20),
    "By content": (99, 77, 42, 11),
    "Add source path": (110, 104, 50, 34),
    "source list": (16, 144, 130, 38),
    "Start": (15, 189, 50, 34),
    "Actions on found": (73, 194, 85, 25),
    "result list": (167, 68, 409, 254),
    "Moved/Deleted count": (289, 325, 41, 14),
    "Select All": (427, 326, 147, 15),
}


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe until it returns something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


class Rect:
    def __init__(self, window, x, y, width, height):
        self.window, self.x, self.y, self.width, self.height = window, x, y, width, height

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return "%dx%d+%d+%d" % (self.width, self.height, self.x, self.y)


# A line of `xwininfo -children` or `-tree`: id, name, then size, position
# relative to the parent and absolute position.
WINDOW_LINE = re.compile(
    r"^\s*(0x[0-9a-f]+) (.*?)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$")


class Display:
    """An Xvfb server with openbox on it, and the X tools that look at it."""

    def __init__(self, home):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_end)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                        # Every control gets its own X window, so the X server
                        # knows where each one is.
                        QT_USE_NATIVE_WINDOWS="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        # openbox names itself on the display before it is ready to manage
        # windows; a window mapped in between would stay unmapped. The command
        # given to --startup runs once it is ready.
        ready = os.path.join(home, "window-manager-ready")
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--startup",
                                    "touch " + shlex.quote(ready)], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: os.path.exists(ready))

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def tool(self, *args, binary=False):
        """The output of an X tool; empty when it failed (a window went away)."""
        empty = b"" if binary else ""
        try:
            result = subprocess.run(args, env=self.env, capture_output=True, text=not binary,
                                    timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return empty
        return result.stdout if result.returncode == 0 else empty

    def property(self, window, name):
        return self.tool("xprop", "-id", window, name)

    def clients(self, pid):
        """The managed top-level windows of process pid, with their names."""
        found = {}
        for window in re.findall(r"0x[0-9a-f]+", self.tool("xprop", "-root", "_NET_CLIENT_LIST")):
            if re.search(r"= %d$" % pid, self.property(window, "_NET_WM_PID").strip()):
                match = re.search(r'= "(.*)"$', self.property(window, "WM_NAME").strip())
                if match:
                    found[window] = match.group(1)
        return found

    def client(self, pid, name):
        return wait_for('a window "%s"' % name, lambda: next(
            (w for w, n in self.clients(pid).items() if n == name), None))

    def gone(self, pid, window):
        wait_for("window %s to close" % window, lambda: window not in self.clients(pid))

    def geometry(self, window):
        info = self.tool("xwininfo", "-id", window)
        values = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info,
                                 re.MULTILINE))
        if len(values) != 4:
            return None
        return Rect(window, int(values["Absolute upper-left X"]),
                    int(values["Absolute upper-left Y"]), int(values["Width"]),
                    int(values["Height"]))

    def windows_under(self, window, option):
        """(id, name, absolute rectangle) of the children, or all descendants."""
        found = []
        where = ["-root"] if window == "root" else ["-id", window]
        for line in self.tool("xwininfo", *where, option).splitlines():
            match = WINDOW_LINE.match(line)
            if match:
                w, name, width, height, _, _, x, y = match.groups()
                found.append((name, Rect(w, int(x), int(y), int(width), int(height))))
        return found

    def frame_extents(self, window):
        values = re.findall(r"\d+", self.property(window, "_NET_FRAME_EXTENTS").split("=")[-1])
        return [int(v) for v in values] if len(values) == 4 else None

    def snapshot(self, window):
        return hashlib.sha1(self.tool("xwd", "-silent", "-id", window, binary=True)).hexdigest()

    def click(self, point):
        # Not "mousemove --sync": that waits for a motion, and there is none
        # when the pointer is already there.
        x, y = str(point[0]), str(point[1])
        self.tool("xdotool", "mousemove", x, y)
        wait_for("the pointer at %s,%s" % point, lambda: re.match(
            r"x:%s y:%s " % (x, y), self.tool("xdotool", "getmouselocation")))
        self.tool("xdotool", "click", "1")

    def keys(self, *keys):
        self.tool("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text):
        self.tool("xdotool", "type", "--delay", "20", text)

    def activate(self, window):
        self.tool("xdotool", "windowactivate", "--sync", window)

    def close_box(self, window):
        """The centre of the close box the window manager drew in the window's
        title bar: the rightmost square button of the frame's top edge."""
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)",
                           self.tool("xwininfo", "-id", window, "-children"))
        extents = self.frame_extents(window)
        if parent is None or extents is None:
            return None
        frame = self.geometry(parent.group(1))
        top = extents[2]
        buttons = [rect for name, rect in self.windows_under(frame.window, "-tree")
                   if name.startswith("(has no name)") and rect.width == rect.height and
                   6 <= rect.width <= top and frame.y <= rect.y < frame.y + top]
        return max(buttons, key=lambda r: r.x).centre() if buttons else None


def laid_out(display, window):
    """Each control of CONTROLS as the X server has it, when the window is
    maximized and its controls are laid out at that size; else None."""
    outer = display.geometry(window)
    extents = display.frame_extents(window)
    if outer is None or extents is None:
        return None
    left, right, top, bottom = extents
    if (outer.width + left + right, outer.height + top + bottom) != SCREEN:
        return None
    children = [rect for _, rect in display.windows_under(window, "-children")]
    scale_x, scale_y = outer.width / DESIGN[0], outer.height / DESIGN[1]
    # Dialog units become pixels with rounding, twice: a little slack.
    slack_x, slack_y = 0.01 * outer.width + 3, 0.01 * outer.height + 3
    controls = {}
    for name, (x, y, width, height) in CONTROLS.items():
        want = (outer.x + x * scale_x, outer.y + y * scale_y, width * scale_x, height * scale_y)
        match = [r for r in children
                 if abs(r.x - want[0]) <= slack_x and abs(r.y - want[1]) <= slack_y and
                 abs(r.width - want[2]) <= slack_x and abs(r.height - want[3]) <= slack_y]
        if not match:
            return None
        controls[name] = match[0]
    return controls


class Program:
    def __init__(self, display, path):
        self.display = display
        self.process = subprocess.Popen([path], env=display.env, stdout=subprocess.DEVNULL)
        pid = self.process.pid

        def window():
            if self.process.poll() is not None:
                raise Failure("the program ended at start with status %d" % self.process.returncode)
            return next((w for w, name in display.clients(pid).items() if name == "Mollwick"), None)
        self.window = wait_for("the main window", window)

    def wait_laid_out(self):
        return wait_for("the controls laid out at the maximized size",
                        lambda: laid_out(self.display, self.window))

    def close_with_close_box(self, window=None):
        window = window or self.window
        self.display.click(wait_for("the close box", lambda: self.display.close_box(window)))
        if window == self.window:
            try:
                code = self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end after its close box was clicked")
            if code != 0:
                raise Failure("the program ended with status %d" % code)
        else:
            self.display.gone(self.process.pid, window)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def click_and_see_change(display, rect, what):
    before = display.snapshot(rect.window)
    display.click(rect.centre())
    wait_for(what, lambda: display.snapshot(rect.window) != before)


def use_the_window(display, program, tree):
    controls = program.wait_laid_out()
    pid = program.process.pid

    click_and_see_change(display, controls["Look in subfolders"], '"Look in subfolders" to change')
    for turn in ("on", "off"):
        click_and_see_change(display, controls["Look hidden files"],
                             '"Look hidden files" to turn ' + turn)
    click_and_see_change(display, controls["extension filter"], "the filter to take the focus")
    display.keys("ctrl+a")
    display.type("txt")
    click_and_see_change(display, controls["By content"], '"By content" to be checked')

    sources = display.snapshot(controls["source list"].window)
    display.click(controls["Add source path"].centre())
    chooser = display.client(pid, "Find Directory")
    display.activate(chooser)
    display.type(tree)
    display.keys("Return")
    display.gone(pid, chooser)
    wait_for("the folder in the source list",
             lambda: display.snapshot(controls["source list"].window) != sources)

    # "Actions on found" is enabled again when the search has ended.
    actions = display.snapshot(controls["Actions on found"].window)
    display.click(controls["Start"].centre())
    wait_for("the search to end",
             lambda: display.snapshot(controls["Actions on found"].window) != actions)
    click_and_see_change(display, controls["Select All"], '"Select All" to be checked')

    count = display.snapshot(controls["Moved/Deleted count"].window)
    display.click(controls["Actions on found"].centre())
    menu = wait_for("the actions menu", lambda: next(
        (rect for name, rect in display.windows_under("root", "-children")
         if name.startswith('"Mollwick"') and rect.width > 1 and
         "IsViewable" in display.tool("xwininfo", "-id", rect.window)), None))
    # Three items of one height: "Export to File", "Move to Folder", "Delete".
    display.click((menu.x + menu.width // 2, menu.y + menu.height * 5 // 6))
    question = wait_for("the question", lambda: next(
        (w for w, n in display.clients(pid).items() if n == "Mollwick" and w != program.window),
        None))
    display.activate(question)
    display.keys("alt+y")
    display.gone(pid, question)
    wait_for("the count of deleted files",
             lambda: display.snapshot(controls["Moved/Deleted count"].window) != count)

    # One copy of each group stays. Found only with subfolders on, filtered
    # to .txt, hidden files off: the group was a.txt and sub/b.txt.
    kept = [name for name in ("a.txt", "sub/b.txt") if os.path.exists(os.path.join(tree, name))]
    if len(kept) != 1:
        raise Failure("expected one of a.txt and sub/b.txt to stay, found %s" % kept)
    for name in ("c.log", ".h.txt", "lone.txt"):
        if not os.path.exists(os.path.join(tree, name)):
            raise Failure(name + " was deleted, though the options left it out of the search")

    display.click(controls["corner icon"].centre())
    about = display.client(pid, "About...")
    program.close_with_close_box(about)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed: " + " ".join(missing))
        return SKIPPED
    path = os.path.abspath(sys.argv[1])

    with tempfile.TemporaryDirectory(prefix="mollwick-display-") as home:
        tree = os.path.join(home, "tree")
        files = {"a.txt": "same", "sub/b.txt": "same", "c.log": "same", ".h.txt": "same",
                 "lone.txt": "alone"}
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w") as out:
                out.write(content)

        display = Display(home)
        program = None
        try:
            for start in range(1, STARTS + 1):
                program = Program(display, path)
                program.wait_laid_out()
                if start == STARTS:
                    use_the_window(display, program, tree)
                program.close_with_close_box()
                print("start %d: laid out at the maximized size" % start)
        except Failure as failure:
            print("FAILED: %s" % failure, file=sys.stderr)
            # What the screen showed, for whoever looks into the failure.
            shot = os.path.abspath("WindowOnDisplayTest-failure.xwd")
            with open(shot, "wb") as out:
                out.write(display.tool("xwd", "-silent", "-root", binary=True))
            print("  the screen: " + shot, file=sys.stderr)
            if program is not None:
                for name, rect in display.windows_under(program.window, "-children"):
                    print("  child %s %r" % (name, rect), file=sys.stderr)
            return 1
        finally:
            if program is not None:
                program.kill()
            display.close()
    print("the window works under the mouse")
    return 0


if __name__ == "__main__":
    sys.exit(main())
