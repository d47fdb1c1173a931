"""A small generated archive for the tests of whole-archive commands: the
samples at the top, sheets far from them and damaged files below.

    make_archive(ROOT, SOURCE_DIR)
"""
import os
import shutil
import signal
import subprocess
import time

# Generated sheets away from the samples: (name, south, north, west, east) as
# (degrees, minutes, seconds), longitudes positive to the west.
SHEETS = [("NORTH", (45, 0, 0), (45, 7, 30), (110, 7, 30), (110, 0, 0)),
          ("SOUTH", (-34, 0, 0), (-33, -7, 0), (-18, 0, 0), (-18, -7, 0))]
DAMAGED = ("GOOD.PTB", "CUT.PTB", "BADBYTE.PTB", "FARCORNR.PTB")


def sheet_text(south, north, west, east):
    """A .PTA of one point (Z 12.5) just inside the sheet's south-east corner."""
    corners = "".join("%5d%2d%2d" % c for c in (south, north, west, east))
    lat = south[0] * 10000000 + south[1] * 100000 + south[2] * 1000
    lon = east[0] * 10000000 + east[1] * 100000 + east[2] * 1000
    north_step = 1000 if lat >= 0 else -1000
    west_step = 1000 if lon >= 0 else -1000
    point = "%10d%10d %10.4f %-8s" % (lon + west_step, lat + north_step, 12.5, "P1")
    return "  1  24000FEET      " + corners + "\r\n" + point + "\r\n"


def full_sheet_text():
    """The sample sheet's corners with 500 points on a 25 x 20 grid inside."""
    lines = ["  1  24000FEET         30 0 0   30 730   97 730   97 0 0"]
    for i in range(500):
        lon = 970000000 + (i % 25) * 17000 + 5000  # 97 00 05 W and on, seconds in thousandths
        lat = 300000000 + (i // 25) * 22000 + 5000
        lon = lon // 10000000 * 10000000 + (lon % 10000000) // 60000 * 100000 + (lon % 10000000) % 60000
        lat = lat // 10000000 * 10000000 + (lat % 10000000) // 60000 * 100000 + (lat % 10000000) % 60000
        lines.append("%10d%10d %10.4f %-8s" % (lon, lat, i * 1.5, "P%d" % i))
    return "\r\n".join(lines) + "\r\n"


def degrees(dms):
    return dms[0] + dms[1] / 60 + dms[2] / 3600


def make_archive(root, source):
    os.makedirs(os.path.join(root, "sub", "damaged"))
    for name in ("SHEET1.PTA", "ROADS.LNA"):
        shutil.copy(os.path.join(source, "samples", name), root)
    for name, *corners in SHEETS:
        with open(os.path.join(root, "sub", name + ".PTA"), "w", newline="") as f:
            f.write(sheet_text(*corners))
    damaged = os.path.join(source, "tests", "ascexport", "golden", "damaged_point_files", "before")
    for name in DAMAGED:
        shutil.copy(os.path.join(damaged, name), os.path.join(root, "sub", "damaged"))


def catches(pid, number):
    """Whether the process has a handler for the signal (its SigCgt mask)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            mask = next(line for line in f if line.startswith("SigCgt:")).split()[1]
    except (OSError, StopIteration):
        return False
    return (int(mask, 16) >> (number - 1)) & 1 == 1


def stopped_while_reading(test, asc, work, runs):
    """Each run (a command, its output, further arguments) over an archive
    big enough that one job reads it for seconds, stopped by SIGINT and by
    SIGTERM once the files are being read (the handler is set then): 128 +
    the signal, "interrupted; OUTPUT not written", and nothing written or
    left in work."""
    big = os.path.join(work, "big")
    os.mkdir(big)
    with open(os.path.join(big, "S0.PTA"), "w", newline="") as f:
        f.write(full_sheet_text())
    for i in range(1, 20000):
        os.link(os.path.join(big, "S0.PTA"), os.path.join(big, "S%d.PTA" % i))
    for command, output, more in runs:
        for stop in (signal.SIGINT, signal.SIGTERM):
            with test.subTest(command=command, signal=stop):
                process = subprocess.Popen([asc, command, "-q", "-j", "1", "big", "-o", output, *more], cwd=work,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 30
                while not catches(process.pid, stop) and process.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.001)
                process.send_signal(stop)
                out, err = process.communicate(timeout=60)
                test.assertEqual(process.returncode, 128 + stop, err)
                test.assertIn("interrupted; %s not written" % output, err)
                test.assertEqual([n for n in os.listdir(work) if n.startswith((".asc", "big."))], [])
