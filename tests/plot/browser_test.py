#!/usr/bin/python3
"""What a person sees in a browser: a sheet's picture and the archive report
opened in headless Chromium, driven over the DevTools protocol on a pipe.

The picture: the frame is found in the screenshot as the longest dark rows
and columns; points and a boundary line, placed from their geographic
positions within that frame, must show their colours there. The report: no
console errors, the visible pictures are drawn (and those far below only when
scrolled to), and clicking a header sorts the table.

    browser_test.py ASC SOURCE_DIR WORK_DIR

The picture comes from `asc plot`, the PNG from `asc plot --png`, the
report from `asc report`.
"""
import base64
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

CHROMIUM = "/usr/bin/chromium-headless-shell"
FRAME = (0, 0, 0)
LINE = (0xD9, 0x5F, 0x02)
VIRIDIS_LOW = (0x44, 0x01, 0x54)
VIRIDIS_HIGH = (0xFD, 0xE7, 0x25)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


class Browser:
    """One headless Chromium, one page, commands and events over fds 3 and 4."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="plot-browser-")
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()
        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--hide-scrollbars", "--user-data-dir=" + self.profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")

        def pipes():
            os.dup2(commands_read, 3)
            os.dup2(replies_write, 4)

        self.process = subprocess.Popen(args, preexec_fn=pipes, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from the browser")
            chunk = os.read(self.replies, 1 << 20)
            if not chunk:
                raise EOFError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_for(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method:
                    return self.events.pop(i)
            self.events.append(self._read(deadline))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, path, width, height):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.events.clear()
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_for("Page.loadEventFired")
        # Two animation frames: what the load drew is on the screen.
        self.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")

    def screenshot(self):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def console_errors(self):
        errors = []
        for event in self.events:
            method, params = event["method"], event.get("params", {})
            if method == "Runtime.exceptionThrown":
                errors.append(params["exceptionDetails"].get("text", "exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                errors.append(json.dumps(params.get("args")))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                errors.append(params["entry"].get("text", ""))
        return errors

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except (RuntimeError, TimeoutError, EOFError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def near(a, b, tolerance=40):
    """a is colour b, or b drawn over white with at least half coverage (an
    antialiased edge of a thin stroke)."""
    if all(abs(x - y) <= tolerance for x, y in zip(a, b)):
        return True
    spread = [255 - y for y in b]
    weight = sum(s * s for s in spread)
    if weight == 0:
        return False
    coverage = sum((255 - x) * s for x, s in zip(a, spread)) / weight
    return coverage >= 0.5 and all(abs(255 - coverage * s - x) <= tolerance / 2 for x, s in zip(a, spread))


def colour_around(image, x, y, colour, radius=2):
    for dx in range(-radius, radius + 1):
        for dy in range(-radius, radius + 1):
            px, py = int(round(x)) + dx, int(round(y)) + dy
            if 0 <= px < image.width and 0 <= py < image.height and near(image.getpixel((px, py)), colour):
                return True
    return False


def frame_box(image, box=None):
    """Left, top, right, bottom of the frame: the two longest dark columns and rows."""
    x0, y0, x1, y1 = box or (0, 0, image.width, image.height)
    pixels = image.load()
    dark = lambda x, y: sum(pixels[x, y]) < 200
    columns = sorted(range(x0, x1), key=lambda x: -sum(dark(x, y) for y in range(y0, y1)))
    rows = sorted(range(y0, y1), key=lambda y: -sum(dark(x, y) for x in range(x0, x1)))
    left_right = [columns[0]] + [c for c in columns[1:] if abs(c - columns[0]) > 10][:1]
    top_bottom = [rows[0]] + [r for r in rows[1:] if abs(r - rows[0]) > 10][:1]
    return min(left_right), min(top_bottom), max(left_right), max(top_bottom)


def seconds(d, m, s):
    return d * 3600 + m * 60 + s


# The bundled sheet: 30 00 00 to 30 07 30 north, 97 07 30 to 97 00 00 west.
SOUTH, NORTH = seconds(30, 0, 0), seconds(30, 7, 30)
WEST, EAST = seconds(97, 7, 30), seconds(97, 0, 0)


def on_sheet(frame, lon, lat):
    """Where a position lies in the frame's box (the grid bends by less than a pixel here)."""
    left, top, right, bottom = frame
    return (left + (WEST - lon) / (WEST - EAST) * (right - left),
            top + (NORTH - lat) / (NORTH - SOUTH) * (bottom - top))


def check_picture(browser, svg, work):
    with open(svg) as f:
        head = f.read(200)
    width = int(head.split('width="')[1].split('"')[0])
    height = int(head.split('height="')[1].split('"')[0])
    browser.open(svg, width, height)
    image = browser.screenshot()
    image.save(os.path.join(work, "picture.png"))
    check(not browser.console_errors(), "picture: console errors %s" % browser.console_errors())
    check_sheet_image(image, "picture")


def check_sheet_image(image, what):
    """The sample sheet as a person sees it, wherever it was drawn."""
    frame = frame_box(image)
    left, top, right, bottom = frame
    check(right - left > 300 and bottom - top > 300, what + ": no frame found (%s)" % (frame,))
    for x, y in ((left, (top + bottom) / 2), ((left + right) / 2, top), (right, (top + bottom) / 2)):
        check(colour_around(image, x, y, FRAME, 1), what + ": frame not black at %d,%d" % (x, y))
    # TOWER (97 00 30 W, 30 07 10 N) has the highest Z, WELL2 (97 05 00, 30 06 00) the lowest.
    for name, lon, lat, colour in (("TOWER", seconds(97, 0, 30), seconds(30, 7, 10), VIRIDIS_HIGH),
                                   ("WELL2", seconds(97, 5, 0), seconds(30, 6, 0), VIRIDIS_LOW)):
        x, y = on_sheet(frame, lon, lat)
        check(colour_around(image, x, y, colour), what + ": %s not drawn in %s at %.0f,%.0f (%s)"
              % (name, colour, x, y, image.getpixel((int(x), int(y)))))
    # The FENCE line: its south side from 97 02 00 to 97 01 00 at 30 05 00.
    for lon in (seconds(97, 1, 20), seconds(97, 1, 40)):
        x, y = on_sheet(frame, lon, seconds(30, 5, 0))
        check(colour_around(image, x, y, LINE), what + ": boundary line not drawn at %.0f,%.0f" % (x, y))
    # Nothing of the line colour where no line runs (the sheet's south-east quarter).
    x, y = on_sheet(frame, seconds(97, 1, 30), seconds(30, 1, 30))
    check(not colour_around(image, x, y, LINE, 5), what + ": line colour where there is no line")


def check_report(browser, report, rows):
    browser.open(report, 1400, 900)
    check(not browser.console_errors(), "report: console errors %s" % browser.console_errors())
    drawn = browser.evaluate("document.querySelectorAll('td.plot svg').length")
    total = browser.evaluate("document.querySelectorAll('tbody tr').length")
    check(total == rows, "report: %s rows, expected %d" % (total, rows))
    check(0 < drawn < total, "report: %s of %s pictures drawn at first; expected those in view only"
          % (drawn, total))
    # The first row's picture (the sheet) shows its frame and dots; the
    # second's (the boundary file) its lines.
    boxes = browser.evaluate("Array.from(document.querySelectorAll('td.plot svg')).slice(0, 2).map(s => {"
                             " const r = s.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })")
    image = browser.screenshot()
    sheet, roads = (set(image.crop(tuple(int(v) for v in box)).getdata()) for box in boxes)
    check(any(near(c, FRAME) for c in sheet), "report: the sheet's picture has no frame")
    check(any(near(c, VIRIDIS_LOW, 60) for c in sheet) and any(near(c, VIRIDIS_HIGH, 60) for c in sheet),
          "report: the sheet's picture lacks its lowest and highest points")
    check(any(near(c, LINE) for c in roads), "report: the boundary file's picture has no line")
    # Scrolled to the end, the last picture is drawn.
    browser.evaluate("window.scrollTo(0, document.body.scrollHeight)")
    browser.evaluate("new Promise(r => setTimeout(r, 300))")
    check(browser.evaluate("!!document.querySelector('tbody tr:last-child td.plot svg')"),
          "report: last picture not drawn after scrolling to it")
    browser.evaluate("window.scrollTo(0, 0)")
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")

    def column(name):
        return browser.evaluate("(() => { const i = Array.from(document.querySelectorAll('th'))"
                                ".findIndex(h => h.textContent.startsWith(%s));"
                                " return Array.from(document.querySelectorAll('tbody tr')).map("
                                "r => r.cells[i].getAttribute('data-v') ?? r.cells[i].textContent); })()"
                                % json.dumps(name))

    def click_header(text):
        x, y = browser.evaluate("(() => { const th = Array.from(document.querySelectorAll('th'))"
                                ".find(h => h.textContent.startsWith(%s)); const r = th.getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(text))
        browser.click(x, y)

    points = lambda: [float(v) if v else None for v in column("Points")]
    click_header("Points")
    values = [v for v in points() if v is not None]
    check(values == sorted(values) and len(set(values)) > 1, "report: Points not ascending: %s" % values)
    check(points()[-1] is None, "report: rows without points not last")
    click_header("Points")
    values = [v for v in points() if v is not None]
    check(values == sorted(values, reverse=True), "report: Points not descending: %s" % values)
    click_header("File")
    names = column("File")
    check(names == sorted(names), "report: File not sorted: %s" % names)
    check(not browser.console_errors(), "report: console errors after sorting %s" % browser.console_errors())


def main():
    asc, source, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    samples = os.path.join(source, "samples")
    svg = os.path.join(work, "sheet.svg")
    subprocess.run([asc, "plot", os.path.join(samples, "SHEET1.PTA"), os.path.join(samples, "ROADS.LNA"),
                    "--labels", "-o", svg], check=True)
    # A report long enough to scroll: the samples, damaged files and a few
    # sheets of other sizes, then the sample again and again.
    golden = os.path.join(source, "tests", "ascexport", "golden")
    files = [os.path.join(samples, "SHEET1.PTA"), os.path.join(samples, "ROADS.LNA"),
             os.path.join(golden, "damaged_point_files", "before", "CUT.PTB"),
             os.path.join(golden, "damaged_point_files", "before", "GOOD.PTB"),
             os.path.join(golden, "no_points", "before", "EMPTY.PTB"),
             os.path.join(source, "tests", "ascimport", "golden", "point_store_limit", "before", "P500.PTA")]
    files += [os.path.join(samples, "SHEET1.PTA")] * 30 + [os.path.join(samples, "ROADS.LNA")]
    report = os.path.join(work, "report.html")
    subprocess.run([asc, "report"] + files + ["-o", report], check=True, stderr=subprocess.DEVNULL)
    # The same picture as PNG, drawn by librsvg.
    png = os.path.join(work, "sheet.png")
    subprocess.run([asc, "plot", os.path.join(samples, "SHEET1.PTA"), os.path.join(samples, "ROADS.LNA"),
                    "--labels", "--png", "-o", png], check=True)
    check_sheet_image(Image.open(png).convert("RGB"), "PNG")
    browser = Browser()
    try:
        check_picture(browser, svg, work)
        check_report(browser, report, len(files))
    finally:
        browser.close()
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("picture and report: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
