#!/usr/bin/python3
"""What a person sees in a browser: a sheet's picture and the archive report
opened in headless Chromium, driven over the DevTools protocol on a pipe.

The picture: the frame is found in the screenshot as the longest dark rows
and columns; points and a boundary line, placed from their geographic
positions within that frame, must show their colours there. The report of a
generated archive: no console errors, only the rows on the screen are
elements and each is one line, the footprints are drawn on the map in their
verdict's colours, a click on a footprint or a row opens the file's picture,
the filters and the sorting work, and the last row is drawn when scrolled to.
The report's map: the filters hide footprints, a damaged one is opaque red
over a clean one, files without corners are named beside it, a chosen row's
footprint comes into view, 200 zooms either way end at a limit, and the
detail fits a small window. Screenshots are left in WORK_DIR (report*.png).

    browser_test.py ASC SOURCE_DIR WORK_DIR

The picture comes from `asc plot`, the PNG from `asc plot --png`, the
report from `asc report`.
"""
import base64
import io
import json
import os
import select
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
            left = deadline - time.monotonic()
            # A page that hangs never answers: waited for until the deadline only.
            if left <= 0 or not select.select([self.replies], [], [], left)[0]:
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


CLEAN, DAMAGED = (0x1A, 0x96, 0x41), (0xD7, 0x19, 0x1C)


def check_report(browser, report, work):
    """The archive report at 1400 x 900: the map, the table, a picture, the filters."""
    browser.open(report, 1400, 900)
    check(not browser.console_errors(), "report: console errors %s" % browser.console_errors())
    files = browser.evaluate("JSON.parse(document.getElementById('data').textContent).files")
    path = {f[0]: i for i, f in enumerate(files)}
    shown = browser.evaluate("document.querySelectorAll('#rows .row').length")
    check(0 < shown < len(files), "report: %s row elements for %d files; expected those in view only"
          % (shown, len(files)))
    # One line a row, and nothing cut off at the right.
    layout = browser.evaluate("(() => { const rows = Array.from(document.querySelectorAll('#rows .row'));"
                              " return { heights: [...new Set(rows.map(r => r.offsetHeight))],"
                              " lines: Math.max(...rows.map(r => r.querySelector('bdi').getClientRects().length)),"
                              " right: document.querySelector('#head span:last-child').getBoundingClientRect()"
                              ".right, width: window.innerWidth }; })()")
    check(layout["heights"] == [22] and layout["lines"] == 1, "report: rows of more than one line: %s" % layout)
    check(layout["right"] <= layout["width"], "report: the Problems column is cut off: %s" % layout)
    image = browser.screenshot()
    image.save(os.path.join(work, "report.png"))

    def on_map(name):
        b = files[path[name]][10]
        return browser.evaluate("(() => { const p = archiveReport.screenOf(%r, %r);"
                                " const r = document.getElementById('map').getBoundingClientRect();"
                                " return [p[0] + r.left, p[1] + r.top]; })()" % ((b[0] + b[2]) / 2, (b[1] + b[3]) / 2))

    def click_on(selector):
        x, y = browser.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        browser.click(x, y)
        browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")

    # Footprints drawn in their verdict's colour where they lie.
    for name, colour in (("archive/sub/NORTH.PTA", CLEAN), ("archive/sub/SOUTH.PTA", CLEAN),
                         ("archive/sub/damaged/CUT.PTB", DAMAGED)):
        x, y = on_map(name)
        check(colour_around(image, x, y, colour, 3), "report: %s not drawn in %s at %.0f,%.0f" % (name, colour, x, y))

    # The wheel zooms about the pointer, a drag pans; the square button shows
    # every footprint again.
    box = browser.evaluate("(() => { const r = document.getElementById('map').getBoundingClientRect();"
                           " return [r.left, r.top, r.right, r.bottom]; })()")
    cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    x0, y0 = on_map("archive/sub/NORTH.PTA")
    browser.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": cx, "y": cy, "deltaX": 0, "deltaY": -300})
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    x1, y1 = on_map("archive/sub/NORTH.PTA")
    check(abs((x1 - cx) - 1.2 ** 3 * (x0 - cx)) < 2 and abs((y1 - cy) - 1.2 ** 3 * (y0 - cy)) < 2,
          "report: the wheel did not zoom about the pointer: %s -> %s" % ((x0, y0), (x1, y1)))
    for kind, x, y in (("mousePressed", cx, cy), ("mouseMoved", cx + 20, cy + 10), ("mouseMoved", cx + 50, cy + 30),
                       ("mouseReleased", cx + 50, cy + 30)):
        browser.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                  "buttons": 0 if kind == "mouseReleased" else 1, "clickCount": 1})
    x2, y2 = on_map("archive/sub/NORTH.PTA")
    check(abs(x2 - x1 - 50) < 1 and abs(y2 - y1 - 30) < 1, "report: the drag did not pan: %s -> %s"
          % ((x1, y1), (x2, y2)))
    check(browser.evaluate("document.querySelector('#detail h2') === null"), "report: a drag opened a file")
    click_on("#fit")
    x3, y3 = on_map("archive/sub/NORTH.PTA")
    check(abs(x3 - x0) < 1 and abs(y3 - y0) < 1, "report: the whole map not shown again")

    def picture():
        box = browser.evaluate("(() => { const r = document.getElementById('picture').getBoundingClientRect();"
                               " return [r.left, r.top, r.right, r.bottom]; })()")
        return set(browser.screenshot().crop(tuple(int(v) for v in box)).getdata())

    # A click on a footprint opens its file and selects its row.
    x, y = on_map("archive/sub/NORTH.PTA")
    browser.click(x, y)
    opened = browser.evaluate("document.querySelector('#detail h2').textContent")
    check(opened == "archive/sub/NORTH.PTA", "report: the click on NORTH opened %r" % opened)
    selected = browser.evaluate("Array.from(document.querySelectorAll('#rows .row.selected'))"
                                ".map(r => r.querySelector('bdi').textContent)")
    check(selected == ["archive/sub/NORTH.PTA"], "report: selected rows %s" % selected)
    colours = picture()
    check(any(near(c, FRAME) for c in colours), "report: NORTH's picture has no frame")
    # A click on a row opens the sample sheet, its lowest and highest points drawn.
    browser.evaluate("document.getElementById('scroller').scrollTop = 0")
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    x, y = browser.evaluate("(() => { const b = Array.from(document.querySelectorAll('#rows bdi'))"
                            ".find(b => b.textContent === 'archive/SHEET1.PTA').getBoundingClientRect();"
                            " return [b.left + 5, b.top + b.height / 2]; })()")
    browser.click(x, y)
    colours = picture()
    check(any(near(c, FRAME) for c in colours), "report: the sample's picture has no frame")
    check(any(near(c, VIRIDIS_LOW, 60) for c in colours) and any(near(c, VIRIDIS_HIGH, 60) for c in colours),
          "report: the sample's picture lacks its lowest and highest points")
    place = browser.evaluate("Array.from(document.querySelectorAll('#detail .facts')).map(p => p.textContent)")
    check(place[1:2] == ['30\u00b000\'00"N to 30\u00b007\'30"N, 97\u00b007\'30"W to 97\u00b000\'00"W'],
          "report: the sample's footprint reads %s" % place)
    browser.screenshot().save(os.path.join(work, "report-opened.png"))

    def rows():
        return browser.evaluate("Array.from(document.querySelectorAll('#rows .row')).map(r =>"
                                " [r.querySelector('bdi').textContent, r.children[2].textContent,"
                                " r.children[3].textContent, r.children[5].textContent])")

    # Filters: damaged only, by kind, by name; each alone and then cleared.
    damaged = sorted(f[0] for f in files if f[2] != "clean")
    click_on("#damaged")
    got = rows()
    check(sorted(r[0] for r in got) == damaged[:len(got)] and all(r[2] == "damaged" for r in got),
          "report: damaged only shows %s" % got)
    shown = browser.evaluate("document.getElementById('shown').textContent")
    check(shown == "%d of %d shown" % (len(damaged), len(files)), "report: %r" % shown)
    click_on("#damaged")
    # With warnings: the files that have them, clean or not, their first in the row.
    warned = sorted(f[0] for f in files if f[12])
    click_on("#warned")
    got = browser.evaluate("Array.from(document.querySelectorAll('#rows .row')).map(r =>"
                           " [r.querySelector('bdi').textContent, r.children[9].textContent])")
    check(warned and sorted(r[0] for r in got) == warned, "report: with warnings shows %s, not %s" % (got, warned))
    check(all(files[path[name]][9] or problem.startswith("warning: ") for name, problem in got),
          "report: a clean file's warning is not in its row: %s" % got)
    click_on("#warned")
    browser.evaluate("(() => { const k = document.getElementById('kind'); k.value = 'PTB';"
                     " k.dispatchEvent(new Event('change')); })()")
    got = rows()
    check(got and all(r[1] == "PTB" for r in got) and len(got) == sum(f[1] == "PTB" for f in files),
          "report: kind PTB shows %s" % got)
    browser.evaluate("(() => { const k = document.getElementById('kind'); k.value = '';"
                     " k.dispatchEvent(new Event('change')); })()")
    kinds = browser.evaluate("Array.from(document.querySelectorAll('#kind option')).map(o => o.textContent)")
    check(kinds == ["all", "PTA", "LNA", "PTB", "LNB"], "report: the kinds offered are %s" % kinds)
    # The points counted are those of the point files only.
    summary = browser.evaluate("document.getElementById('summary').textContent")
    points = sum(f[5] or 0 for f in files if f[1] in ("PTA", "PTB"))
    check(points > 0 and " %d points and " % points in summary, "report: summary %r, not %d points" % (summary, points))
    click_on("#name")
    browser.call("Input.insertText", {"text": "north"})
    got = rows()
    check([r[0] for r in got] == ["archive/sub/NORTH.PTA"], "report: name 'north' shows %s" % got)
    browser.evaluate("(() => { const n = document.getElementById('name'); n.value = '';"
                     " n.dispatchEvent(new Event('input')); })()")
    check(browser.evaluate("document.getElementById('shown').textContent") == "", "report: filters not cleared")

    # Sorting by a click on a heading; files without the value last.
    click_on("#head span[data-key='5']")
    points = [int(r[3]) for r in rows() if r[3]]
    check(points == sorted(points) and len(set(points)) > 1, "report: Points not ascending: %s" % points)
    click_on("#head span[data-key='5']")
    points = [int(r[3]) for r in rows() if r[3]]
    check(points == sorted(points, reverse=True), "report: Points not descending: %s" % points)
    browser.evaluate("document.getElementById('scroller').scrollTop = 1e9")
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    last = rows()[-1]
    check(last[3] == "", "report: a row without points is not last: %s" % last)
    # Scrolled to the end, the last rows are there, their sketches drawn.
    click_on("#head span[data-key='0']")
    browser.evaluate("document.getElementById('scroller').scrollTop = 1e9")
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    names = [r[0] for r in rows()]
    check(names[-1] == max(f[0] for f in files), "report: the last row is %s" % names[-1:])
    check(names == sorted(names), "report: File not sorted: %s" % names)
    check(browser.evaluate("!!document.querySelector('#rows .row:last-child canvas.thumb')"),
          "report: the last row's sketch is not drawn")
    check(not browser.console_errors(), "report: console errors %s" % browser.console_errors())


SELECTED = (0x0B, 0x3D, 0x91)


def frames(browser):
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")


def set_filter(browser, element, value):
    """The damaged box ticked or not, or the name filter's text."""
    if isinstance(value, bool):
        browser.evaluate("(() => { const e = document.getElementById(%s); e.checked = %s;"
                         " e.dispatchEvent(new Event('change')); })()" % (json.dumps(element), json.dumps(value)))
    else:
        browser.evaluate("(() => { const e = document.getElementById(%s); e.value = %s;"
                         " e.dispatchEvent(new Event('input')); })()" % (json.dumps(element), json.dumps(value)))
    frames(browser)


def check_report_map(browser, report, work):
    """The report's map: it follows the filters, the damaged are opaque red
    on top, files without corners are named beside it, a chosen row comes
    into view, zoom ends at its limits, and the detail fits a small window."""
    browser.open(report, 1400, 900)
    files = browser.evaluate("JSON.parse(document.getElementById('data').textContent).files")
    index = {f[0]: i for i, f in enumerate(files)}

    def centre_of(name):
        b = files[index[name]][10]
        return browser.evaluate("(() => { const p = archiveReport.screenOf(%r, %r);"
                                " const r = document.getElementById('map').getBoundingClientRect();"
                                " return [p[0] + r.left, p[1] + r.top]; })()" % ((b[0] + b[2]) / 2, (b[1] + b[3]) / 2))

    def map_box():
        return browser.evaluate("(() => { const r = document.getElementById('map').getBoundingClientRect();"
                                " return [r.left, r.top, r.right, r.bottom]; })()")

    # The filters hide the footprints they hide in the table.
    north, south, cut = "archive/sub/NORTH.PTA", "archive/sub/SOUTH.PTA", "archive/sub/damaged/CUT.PTB"
    for element, value, drawn, hidden in (("damaged", True, [(cut, DAMAGED)], [(north, CLEAN), (south, CLEAN)]),
                                          ("name", "north", [(north, CLEAN)], [(south, CLEAN), (cut, DAMAGED)])):
        set_filter(browser, element, value)
        image = browser.screenshot()
        image.save(os.path.join(work, "report-filtered-%s.png" % element))
        for name, colour in drawn:
            x, y = centre_of(name)
            check(colour_around(image, x, y, colour, 3), "map: %s=%s hides %s" % (element, value, name))
        for name, colour in hidden:
            x, y = centre_of(name)
            check(not colour_around(image, x, y, colour, 3), "map: %s=%s still draws %s" % (element, value, name))
        set_filter(browser, element, False if isinstance(value, bool) else "")

    # A damaged footprint over a clean one (CUT and GOOD have the same
    # corners), zoomed in with the wheel until it is large: opaque red,
    # whatever lies under it.
    for _ in range(8):
        x, y = centre_of(cut)
        browser.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": -300})
    frames(browser)
    image = browser.screenshot()
    image.save(os.path.join(work, "report-damaged-on-top.png"))
    x, y = centre_of(cut)
    pixel = image.getpixel((int(x), int(y)))
    check(all(abs(a - b) <= 8 for a, b in zip(pixel, DAMAGED)),
          "map: the damaged footprint over a clean one is %s, not opaque red" % (pixel,))

    # Files without corners: named beside the map, filtered as the table is,
    # and opened by a click.
    unplaced = sorted(f[0] for f in files if f[10] is None)
    listed = browser.evaluate("Array.from(document.querySelectorAll('#unplacedlist li bdi')).map(b => b.textContent)")
    check(len(unplaced) == 2 and sorted(listed) == unplaced, "map: unplaced files listed %s, not %s" % (listed, unplaced))
    aside = browser.evaluate("(() => { const r = document.getElementById('aside').getBoundingClientRect();"
                             " return [r.left, r.top, r.right, r.bottom]; })()")
    box = map_box()
    check(aside[0] >= box[2] - 1 and aside[1] < box[3] and aside[3] > box[1] and aside[2] - aside[0] > 100,
          "map: the list %s is not beside the map %s" % (aside, box))
    set_filter(browser, "name", "badbyte")
    listed = browser.evaluate("Array.from(document.querySelectorAll('#unplacedlist li bdi')).map(b => b.textContent)")
    check(listed == ["archive/sub/damaged/BADBYTE.PTB"], "map: the name filter lists %s" % listed)
    set_filter(browser, "name", "")
    x, y = browser.evaluate("(() => { const b = Array.from(document.querySelectorAll('#unplacedlist li'))"
                            ".find(l => l.textContent.endsWith('FARCORNR.PTB')).getBoundingClientRect();"
                            " return [b.left + b.width / 2, b.top + b.height / 2]; })()")
    browser.click(x, y)
    opened = browser.evaluate("document.querySelector('#detail h2').textContent")
    check(opened == "archive/sub/damaged/FARCORNR.PTB", "map: a click on the list opened %r" % opened)

    # A click on a row brings the file's footprint into view, large enough
    # to make out: SOUTH from a view zoomed in far from it, NORTH from the
    # whole map, where it is a few pixels wide.
    click_fit = "document.getElementById('fit').click()"
    for name, zooms in ((south, 12), (north, 0)):
        browser.evaluate(click_fit)
        for _ in range(zooms):
            browser.evaluate("document.getElementById('zoomin').click()")
        box = map_box()
        x, y = centre_of(name)
        check(zooms == 0 or not (box[0] <= x <= box[2] and box[1] <= y <= box[3]),
              "map: %s in view before its row is chosen" % name)
        set_filter(browser, "name", name.split("/")[-1])
        row = browser.evaluate("(() => { const b = document.querySelector('#rows .row bdi').getBoundingClientRect();"
                               " return [b.left + 5, b.top + b.height / 2]; })()")
        browser.click(*row)
        frames(browser)
        b = files[index[name]][10]
        corners = browser.evaluate("(() => { const r = document.getElementById('map').getBoundingClientRect();"
                                   " const a = archiveReport.screenOf(%r, %r), c = archiveReport.screenOf(%r, %r);"
                                   " return [a[0] + r.left, a[1] + r.top, c[0] + r.left, c[1] + r.top]; })()"
                                   % (b[0], b[3], b[2], b[1]))
        image = browser.screenshot()
        image.save(os.path.join(work, "report-row-chosen-%s.png" % name.split("/")[-1]))
        check(box[0] <= corners[0] < corners[2] <= box[2] and box[1] <= corners[1] < corners[3] <= box[3]
              and max(corners[2] - corners[0], corners[3] - corners[1]) > 40,
              "map: %s at %s is not in view %s, or too small to see" % (name, corners, box))
        check(colour_around(image, corners[0], (corners[1] + corners[3]) / 2, SELECTED, 2),
              "map: %s's outline not drawn where it lies" % name)
        set_filter(browser, "name", "")

    # 200 zoom-ins end (the browser's answer is the guard), at a limit; as
    # do 200 zoom-outs, and the map is drawn at both ends. The whole map's
    # centre lies between the footprints, on the graticule alone.
    browser.evaluate(click_fit)
    for button, what in (("zoomin", "in"), ("zoomout", "out")):
        click = "document.getElementById(%s).click()" % json.dumps(button)
        try:
            browser.evaluate("for (let i = 0; i < 200; ++i) " + click)
            frames(browser)
        except TimeoutError:
            check(False, "map: 200 zooms %s did not end" % what)
            return
        scales = [browser.evaluate("archiveReport.scale()")]
        browser.evaluate(click)
        scales.append(browser.evaluate("archiveReport.scale()"))
        check(scales[0] == scales[1] and 1e-3 <= scales[0] <= 1e8, "map: zoom %s has no limit: %s" % (what, scales))
        image = browser.screenshot()
        image.save(os.path.join(work, "report-zoomed-%s.png" % what))
        box = map_box()
        grid = sum(near(image.getpixel((x, y)), (0xD5, 0xDB, 0xE1), 6)
                   for x in range(int(box[0]) + 2, int(box[2]) - 2, 3) for y in (int(box[1] + box[3]) // 2,))
        check(grid > 0, "map: no graticule zoomed %s" % what)
    check(not browser.console_errors(), "map: console errors %s" % browser.console_errors())

    # A small window: the detail and its picture fit, the map keeps room.
    browser.open(report, 700, 560)
    browser.evaluate("archiveReport.select(%d, false)" % index["archive/SHEET1.PTA"])
    frames(browser)
    browser.screenshot().save(os.path.join(work, "report-small.png"))
    fit = browser.evaluate("(() => { const d = document.getElementById('detail'), p = document.getElementById('picture');"
                           " const r = d.getBoundingClientRect(), q = p.getBoundingClientRect();"
                           " return { right: r.right, width: window.innerWidth, overflow: d.scrollWidth - d.clientWidth,"
                           " inside: q.left >= r.left && q.right <= r.right && q.bottom <= r.top + d.clientHeight,"
                           " map: document.getElementById('map').clientWidth }; })()")
    check(fit["right"] <= fit["width"] and fit["overflow"] <= 0 and fit["inside"] and fit["map"] >= 0.4 * fit["width"],
          "report: the detail does not fit a 700 x 560 window: %s" % fit)


def main():
    asc, source, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    samples = os.path.join(source, "samples")
    svg = os.path.join(work, "sheet.svg")
    subprocess.run([asc, "plot", os.path.join(samples, "SHEET1.PTA"), os.path.join(samples, "ROADS.LNA"),
                    "--labels", "-o", svg], check=True)
    # A report long enough to scroll: a generated archive with sheets far
    # apart and damaged files, and the sample again and again.
    sys.path.insert(0, os.path.join(source, "tests", "support"))
    from archive import make_archive
    archive = os.path.join(work, "archive")
    make_archive(archive, source)
    for i in range(40):
        os.makedirs(os.path.join(archive, "copies"), exist_ok=True)
        shutil.copy(os.path.join(samples, "SHEET1.PTA"), os.path.join(archive, "copies", "C%02d.PTA" % i))
    # A sheet cut inside its last line: clean, with a warning.
    with open(os.path.join(samples, "SHEET1.PTA"), "rb") as f:
        whole = f.read()
    with open(os.path.join(archive, "copies", "CUTLAST.PTA"), "wb") as f:
        f.write(whole.rstrip(b"\x1a")[:-2])
    report = os.path.join(work, "report.html")
    written = subprocess.run([os.path.abspath(asc), "report", "-q", "-r", "archive", "-o", report], cwd=work,
                             stderr=subprocess.DEVNULL)
    check(written.returncode == 1, "report of damaged files: status %d, not 1" % written.returncode)
    # The same picture as PNG, drawn by librsvg.
    png = os.path.join(work, "sheet.png")
    subprocess.run([asc, "plot", os.path.join(samples, "SHEET1.PTA"), os.path.join(samples, "ROADS.LNA"),
                    "--labels", "--png", "-o", png], check=True)
    check_sheet_image(Image.open(png).convert("RGB"), "PNG")
    browser = Browser()
    try:
        check_picture(browser, svg, work)
        check_report(browser, os.path.join(work, "report.html"), work)
        check_report_map(browser, os.path.join(work, "report.html"), work)
    finally:
        browser.close()
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("picture and report: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
