#!/usr/bin/python3
"""The archive report at scale: its size a file and how fast its first
screen comes in headless Chromium, for generated archives of full-size files.

    benchmarks/report_open.py ASC [FILES...]      (default: 3000 33000)

Each archive holds full-size sheets (500 points) spread over 300 places,
with a boundary file of 8000 points in 500 lines beside every tenth, in
directories of 100; the distinct files are written once and linked under
the other names. For each size: the time `asc report -r` takes, the page's
size in all and a file, and for the page at 1400 x 900 the time from
navigation to the load event and to the first screenshot (the first screen
drawn), medians of three openings; then the time a click on a heading takes
to sort the table, and the time the damaged-only filter takes.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "plot"))
import browser_test  # noqa: E402

PLACES = 300
POINTS = 500
BOUNDARY_POINTS, BOUNDARY_LINES = 8000, 500


def packed(degrees, milliseconds):
    return degrees * 10000000 + (milliseconds // 60000) * 100000 + milliseconds % 60000


def sheet_text(place):
    """A 30-minute sheet of 500 points on a 25 x 20 grid, its place one of a
    20 x 15 block of sheets."""
    south_half, east_half = place // 20, place % 20
    lat0, lon0 = 30 * 60 + south_half * 30, 97 * 60 + east_half * 30  # minutes
    dms = lambda minutes: "%5d%2d%2d" % (minutes // 60, minutes % 60, 0)
    lines = ["  1  24000FEET      " + dms(lat0) + dms(lat0 + 30) + dms(lon0 + 30) + dms(lon0)]
    for i in range(POINTS):
        column, row = i % 25, (i // 25) % 20
        lon = packed(lon0 // 60, (lon0 % 60) * 60000 + 36000 + column * 72000 + (i * 137) % 1000)
        lat = packed(lat0 // 60, (lat0 % 60) * 60000 + 45000 + row * 90000 + (i * 311) % 1000)
        z = (i * 7919 % 24000) / 8.0 - 500.0 + place
        lines.append("%10d%10d %10.4f %-8s" % (lon, lat, z, "P%04d" % (i + 1)))
    return "\r\n".join(lines) + "\r\n"


def boundary_text(place):
    south_half, east_half = place // 20, place % 20
    lat0, lon0 = (30 * 60 + south_half * 30) * 60000, (97 * 60 + east_half * 30) * 60000  # milliseconds
    per_line = BOUNDARY_POINTS // BOUNDARY_LINES
    lines = ["  1  24000"]
    for g in range(BOUNDARY_POINTS):
        number = g // per_line + 1
        lon = lon0 + (g * 2239 + number * 101) % 1800000
        lat = lat0 + (g * 1777 + number * 313) % 1800000
        split = lambda ms: (ms // 3600000, ms // 60000 % 60, ms % 60000)
        lines.append("%3d%3d%6d%3d%3d%6d%-8s" % (*split(lon), *split(lat), "B%03d" % (number % 1000)))
    return "\r\n".join(lines) + "\r\n"


def make_archive(root, files):
    """files in all, a tenth of them boundary files; returns the archive."""
    sources = os.path.join(root, "sources")
    os.makedirs(sources)
    for place in range(PLACES):
        with open(os.path.join(sources, "S%03d.PTA" % place), "w", newline="") as f:
            f.write(sheet_text(place))
        if place % 10 == 0:
            with open(os.path.join(sources, "L%03d.LNA" % place), "w", newline="") as f:
                f.write(boundary_text(place))
    archive = os.path.join(root, "archive")
    made = 0
    for i in range(files):
        directory = os.path.join(archive, "D%03d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(directory)
        place = i % PLACES
        if i % 10 == 5:  # every tenth a boundary file, on a place that has one
            source, name = "L%03d.LNA" % (place // 10 * 10), "L%06d.LNA" % i
        else:
            source, name = "S%03d.PTA" % place, "S%06d.PTA" % i
        os.link(os.path.join(sources, source), os.path.join(directory, name))
        made += 1
    return archive


def measure(asc, files, browser):
    work = tempfile.mkdtemp(prefix="asc-report-")
    try:
        archive = make_archive(work, files)
        report = os.path.join(work, "report.html")
        start = time.monotonic()
        subprocess.run([asc, "report", "-q", "-r", archive, "-o", report], check=True, stderr=subprocess.DEVNULL)
        written = time.monotonic() - start
        size = os.path.getsize(report)
        loads, shots = [], []
        for _ in range(3):
            start = time.monotonic()
            browser.open(report, 1400, 900)
            loads.append(time.monotonic() - start)
            browser.screenshot()
            shots.append(time.monotonic() - start)
        errors = browser.console_errors()
        rows = browser.evaluate("document.querySelectorAll('#rows .row').length")
        start = time.monotonic()
        browser.evaluate("document.querySelector('#head span[data-key=\"5\"]').click()")
        browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
        sort = time.monotonic() - start
        start = time.monotonic()
        browser.evaluate("document.getElementById('damaged').click()")
        browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
        filtering = time.monotonic() - start
        print("%6d files: report written in %5.2f s, %5.1f MB, %4.0f bytes a file; load %5.2f s, first screen"
              " %5.2f s (%s); %d row elements; sort %.2f s, filter %.2f s%s"
              % (files, written, size / 1e6, size / files, statistics.median(loads), statistics.median(shots),
                 ", ".join("%.2f" % s for s in shots), rows, sort, filtering,
                 "; console errors: %s" % errors if errors else ""))
        sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    asc = os.path.abspath(sys.argv[1])
    sizes = [int(n) for n in sys.argv[2:]] or [3000, 33000]
    browser = browser_test.Browser()
    try:
        for files in sizes:
            measure(asc, files, browser)
    finally:
        browser.close()


if __name__ == "__main__":
    main()
