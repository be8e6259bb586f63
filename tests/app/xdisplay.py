"""A private X display for tests of the desktop program: Xvfb, the
program's top-level windows as the X server sees them, the mouse and the
keyboard through xdotool (XTEST), the window manager's close request, and
screenshots. Every wait polls the display or the process against a deadline.
"""

import os
import select
import shutil
import struct
import subprocess
import time
import zlib

SKIP = 77  # CTest's SKIP_RETURN_CODE for this test

try:
    from Xlib import X, display as xdisplay, error as xerror, protocol as xprotocol
except ImportError:  # reported by the caller
    X = None


class Skip(Exception):
    """The test cannot run here (no X server)."""


class Failure(Exception):
    """A check failed."""


def wait_for(predicate, seconds, what):
    """Polls predicate until it returns something true; its value. Fails
    with `what` once the deadline has passed."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


class Xvfb:
    """An Xvfb server on a free display number, stopped with `stop`."""

    def __init__(self, width=1280, height=1024):
        self.width = width
        self.height = height
        self.process = None
        self.number = None

    def start(self):
        binary = shutil.which("Xvfb")
        if not binary:
            raise Skip("Xvfb is not installed (scripts/bootstrap installs it)")
        reader, writer = os.pipe()
        try:
            self.process = subprocess.Popen(
                [binary, "-displayfd", str(writer), "-screen", "0",
                 f"{self.width}x{self.height}x24", "-br", "-nolisten", "tcp", "-noreset"],
                pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        except OSError as error:
            raise Skip(f"Xvfb cannot be started: {error}")
        finally:
            os.close(writer)
        text = b""
        deadline = time.monotonic() + 20
        while not text.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([reader], [], [], 0.2)
            if ready:
                chunk = os.read(reader, 64)
                if not chunk:
                    break
                text += chunk
            elif self.process.poll() is not None:
                break
        os.close(reader)
        if not text.strip().isdigit():
            message = b""
            if self.process.poll() is not None:
                message = self.process.stderr.read()
            self.stop()
            raise Skip("Xvfb did not start: " + message.decode(errors="replace").strip()[-300:])
        self.number = int(text)
        return f":{self.number}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Screen:
    """The display seen through python-xlib and driven through xdotool."""

    def __init__(self, name):
        self.name = name
        self.display = xdisplay.Display(name)
        self.root = self.display.screen().root
        geometry = self.root.get_geometry()
        self.width = geometry.width
        self.height = geometry.height
        self.atom = self.display.intern_atom
        self.xdotool = shutil.which("xdotool")

    # Windows ---------------------------------------------------------------

    def windows(self, pid=None):
        """The mapped top-level windows, optionally of one process, as
        dicts with id, title, pid, x, y, width and height."""
        found = []
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                owner = window.get_full_property(self.atom("_NET_WM_PID"), X.AnyPropertyType)
                owner = owner.value[0] if owner else None
                if pid is not None and owner != pid:
                    continue
                title = window.get_full_property(self.atom("_NET_WM_NAME"),
                                                 self.atom("UTF8_STRING"))
                geometry = window.get_geometry()
                origin = self.root.translate_coords(window, 0, 0)
            except xerror.XError:
                continue  # gone meanwhile
            found.append({"window": window, "id": window.id, "pid": owner,
                          "title": title.value.decode() if title else "",
                          "x": origin.x, "y": origin.y,
                          "width": geometry.width, "height": geometry.height})
        return found

    def window(self, pid, title, seconds=60):
        """Waits for the mapped window of that process and title."""
        def find():
            return next((w for w in self.windows(pid) if w["title"] == title), None)
        return wait_for(find, seconds, f"the window '{title}' of process {pid}")

    def gone(self, window):
        return not any(w["id"] == window["id"] for w in self.windows())

    def close_request(self, window):
        """What a window manager sends for Alt+F4 or the taskbar's close:
        a WM_DELETE_WINDOW client message."""
        protocols = self.atom("WM_PROTOCOLS")
        event = xprotocol.event.ClientMessage(
            window=window["window"], client_type=protocols,
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window["window"].send_event(event, event_mask=X.NoEventMask)
        self.display.flush()

    # Pixels -----------------------------------------------------------------

    def pixels(self, x, y, width, height):
        """RGB rows of an area of the screen."""
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        rows = []
        for row in range(height):
            line = data[row * width * 4:(row + 1) * width * 4]
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
        return rows

    def colour(self, x, y):
        return self.pixels(x, y, 1, 1)[0][0]

    def save_png(self, path, area=None):
        x, y, width, height = area or (0, 0, self.width, self.height)
        rows = self.pixels(x, y, width, height)
        raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            out.write(chunk(b"IEND", b""))

    # Input ------------------------------------------------------------------

    def run_xdotool(self, *arguments):
        subprocess.run([self.xdotool, *arguments], check=True,
                       env=dict(os.environ, DISPLAY=self.name))

    def click(self, x, y):
        self.run_xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def type(self, text):
        self.run_xdotool("type", "--delay", "15", text)

    def key(self, *keys):
        self.run_xdotool("key", "--delay", "15", *keys)


def px(twips):
    """Design geometry in twips to pixels at 96 dots per inch."""
    return (twips + 7) // 15


def centre_of(window, left, top, width=975, height=375):
    """Screen point in the middle of a control at a design place (twips)
    of a window."""
    return (window["x"] + px(left) + px(width) // 2, window["y"] + px(top) + px(height) // 2)
