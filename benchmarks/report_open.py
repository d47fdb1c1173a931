#!/usr/bin/python3
"""How fast the archive report opens in headless Chromium, for an archive of
full-size sheets: the page as written (pictures kept as text, drawn when
their row comes into view) against the same page with every picture inline.

    benchmarks/report_open.py ASC ASCIMPORT MAKEINPUTS [SHEETS [BOUNDARIES]]

SHEETS full-size .PTB files (500 points, default 2700) and BOUNDARIES .LNB
files (8000 points, default 300) are made by importing the benchmark inputs
once and linking them under many names. Prints the report's size, the time
to write it, and for each page the time from navigation to the load event
and to the first screenshot, medians of three openings.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "plot"))
import browser_test  # noqa: E402


def main():
    asc, ascimport, makeinputs = (os.path.abspath(p) for p in sys.argv[1:4])
    sheets = int(sys.argv[4]) if len(sys.argv) > 4 else 2700
    boundaries = int(sys.argv[5]) if len(sys.argv) > 5 else 300
    work = tempfile.mkdtemp(prefix="asc-report-")
    try:
        subprocess.run([makeinputs, work], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "import.answers"), "w") as f:
            f.write("POINTS\nN\nPOINTS\nNONE\nLINES\nLINES\n\n")
        with open(os.path.join(work, "import.answers")) as answers:
            subprocess.run([ascimport], stdin=answers, cwd=work, check=True, stdout=subprocess.DEVNULL)
        archive = os.path.join(work, "archive")
        os.mkdir(archive)
        files = []
        for i in range(sheets):
            files.append(os.path.join(archive, "S%05d.PTB" % i))
            os.link(os.path.join(work, "POINTS.PTB"), files[-1])
        for i in range(boundaries):
            files.append(os.path.join(archive, "B%05d.LNB" % i))
            os.link(os.path.join(work, "LINES.LNB"), files[-1])
        report = os.path.join(work, "report.html")
        start = time.monotonic()
        subprocess.run([asc, "report", archive, "-o", report], check=True, stderr=subprocess.DEVNULL)
        written = time.monotonic() - start
        with open(report) as f:
            page = f.read()
        inline = os.path.join(work, "inline.html")
        # The same page with every picture in its cell.
        block = re.search(r'<script type="text/plain" id="pictures">(.*?)</script>', page, flags=re.S)
        pictures = block.group(1).split("</svg>\n")
        whole = re.sub(r'<td class="plot" data-i="(\d+)"></td>',
                       lambda m: '<td class="plot">' + pictures[int(m.group(1))] + "</svg>\n</td>",
                       page[:block.start()] + page[block.end():])
        with open(inline, "w") as f:
            f.write(whole)
        print("%d files (%d sheets, %d boundary files): report %.1f MB written in %.2f s"
              % (len(files), sheets, boundaries, len(page) / 1e6, written))
        browser = browser_test.Browser()
        try:
            for name, path in (("lazy (as written)", report), ("every picture inline", inline)):
                loads, shots = [], []
                for _ in range(3):
                    start = time.monotonic()
                    browser.open(path, 1400, 900)
                    loads.append(time.monotonic() - start)
                    browser.screenshot()
                    shots.append(time.monotonic() - start)
                drawn = browser.evaluate("document.querySelectorAll('td.plot svg').length")
                errors = browser.console_errors()
                print("%-22s load %6.2f s   first screenshot %6.2f s   pictures drawn %5d%s"
                      % (name, statistics.median(loads), statistics.median(shots), drawn,
                         "   console errors: %s" % errors if errors else ""))
            start = time.monotonic()
            browser.evaluate("document.querySelectorAll('th')[5].click()")
            print("sorting %d rows by Points: %.2f s" % (len(files), time.monotonic() - start))
        finally:
            browser.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
