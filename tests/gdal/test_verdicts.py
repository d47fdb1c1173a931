"""Every kind of damage and warning, one small file each, as every tool shows
it: asc check (its status, with and without --strict, and its JSON), asc info
--json, the fields of asc index, and the SurveySheet driver's open (refused
with the first damage, or opened with one CE_Warning a warning).

The files are the samples and their conversions by asc import, each changed
in one place. Run by CTest with /usr/bin/python3 (Debian's python3-gdal) and
ASC, ASC_SOURCE and GDAL_DRIVER_PATH in the environment.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from osgeo import gdal, ogr

gdal.UseExceptions()

ASC = os.environ["ASC"]
SAMPLES = os.path.join(os.environ["ASC_SOURCE"], "samples")


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


# ---- Version-2 files record by record -----------------------------------------

def records_of(data):
    """The data of each record of a version-2 file, and the bytes after its end mark."""
    assert data[0] == 0x4B
    at, records = 1, []
    while data[at] != 0x82:
        record = b""
        while True:
            length = data[at]
            n = 128 if length == 0x81 else length
            record += data[at + 1:at + 1 + n]
            at += n + 2
            if length != 0x81:
                break
        records.append(record)
    return records, data[at + 1:]


def framed(records, end=b"\x82"):
    out = b"\x4B"
    for r in records:
        while len(r) > 128:
            out += b"\x81" + r[:128] + b"\x81"
            r = r[128:]
        out += bytes([len(r)]) + r + bytes([len(r)])
    return out + end


# The sheet record: count, central meridian, scale, XMIN XMAX YMIN YMAX ZMIN
# ZMAX, XC(4), YC(4).
SHEET = struct.Struct("<hdi6f4f4f")


def with_sheet(records, **changes):
    values = list(SHEET.unpack(records[2]))
    names = ["count", "meridian", "scale", "xmin", "xmax", "ymin", "ymax", "zmin", "zmax",
             "xc1", "xc2", "xc3", "xc4", "yc1", "yc2", "yc3", "yc4"]
    for name, value in changes.items():
        values[names.index(name)] = value
    return records[:2] + [SHEET.pack(*values)] + records[3:]


def with_point(records, index, x=None, y=None, z=None):
    """Point index (from 0) of record 4 changed."""
    p = list(struct.unpack("<%df" % (len(records[3]) // 4), records[3]))
    for offset, value in ((0, x), (1, y), (2, z)):
        if value is not None:
            p[3 * index + offset] = value
    return records[:3] + [struct.pack("<%df" % len(p), *p)] + records[4:]


def replaced(records, index, data):
    return records[:index] + [data] + records[index + 1:]


# ---- The files ----------------------------------------------------------------

ZRANGE = "record 3 (sheet values): the Z range is not the one the points give"

class Case:
    def __init__(self, name, data, damage=(), warnings=()):
        self.name, self.data = name, data
        self.damage, self.warnings = list(damage), list(warnings)


def cases(work):
    out = run([ASC, "import", "-q", "-o", work, "SHEET1.PTA", "ROADS.LNA"], cwd=SAMPLES)
    assert out.returncode == 0, out.stderr
    with open(os.path.join(SAMPLES, "SHEET1.PTA"), "rb") as f:
        pta = f.read()
    with open(os.path.join(SAMPLES, "ROADS.LNA"), "rb") as f:
        lna = f.read()
    with open(os.path.join(work, "SHEET1.PTB"), "rb") as f:
        ptb, after = records_of(f.read())
    with open(os.path.join(work, "ROADS.LNB"), "rb") as f:
        lnb, _ = records_of(f.read())
    assert after == b""
    x0, y0, z0 = struct.unpack("<3f", ptb[3][:12])
    assert len(ptb[3]) == 9 * 12  # the sample's nine points: the last after two steps of four
    pta_lines = pta.split(b"\r\n")
    lna_lines = lna.split(b"\r\n")

    def pta_with(line, text):
        return b"\r\n".join(pta_lines[:line - 1] + [text] + pta_lines[line:])

    def lna_with(line, text):
        return b"\r\n".join(lna_lines[:line - 1] + [text] + lna_lines[line:])

    title = bytearray(ptb[1])
    title[9] = 0
    roads_title = bytearray(lnb[1])
    roads_title[0] = 0x1B
    # A sheet on 180 degrees west, a point 30 km west of its central meridian.
    far = ("  1  24000FEET         30 0 0   30 730  180 0 0  17952 0\r\n"
           "1795500000 300300000    10.0000 P1      \r\n").encode()
    with open(os.path.join(work, "FAR.PTA"), "wb") as f:
        f.write(far)
    out = run([ASC, "import", "-q", "-o", "far", "FAR.PTA"], cwd=work)
    assert out.returncode == 0, out.stderr
    with open(os.path.join(work, "far", "FAR.PTB"), "rb") as f:
        far_ptb, _ = records_of(f.read())
    # Corners 380 km either side: the inverse series takes them, the forward
    # series not the angles they turn back to.
    wide = with_sheet(ptb, xmin=-380000.0, xmax=380000.0, xc1=-380000.0, xc2=-380000.0, xc3=380000.0,
                      xc4=380000.0)
    counts = struct.pack("<3h", -1, 0, 0)
    two_points = struct.pack("<4i", 970730000, 300000000, 970700000, 300100000)
    text_end = pta.rstrip(b"\x1a")
    assert text_end.endswith(b"\r\n")

    return [
        Case("SHEET1.PTA", pta),
        Case("ROADS.LNA", lna),
        Case("SHEET1.PTB", framed(ptb)),
        Case("ROADS.LNB", framed(lnb)),
        # Damage.
        # The Z range leaves out what is not a number (and a negative count
        # every point), and takes an infinity.
        Case("NANZ.PTB", framed(with_point(ptb, 1, z=math.nan)),
             ["record 4 (points): point 2: Z is not a finite number"], [ZRANGE]),
        Case("INFZ.PTB", framed(with_point(ptb, 8, z=-math.inf)),
             ["record 4 (points): point 9: Z is not a finite number"], [ZRANGE]),
        Case("VERSION3.PTB", framed(replaced(ptb, 0, b"VERSION    3")),
             ['record 1 (version): the record does not say "VERSION    2"']),
        Case("VERSION3.LNB", framed(replaced(lnb, 0, b"VERSION   02")),
             ['record 1 (version): the record does not say "VERSION    2"']),
        Case("NOEND.PTB", framed(ptb, end=b""),
             ["the end mark after the last record is missing; the file may be cut"]),
        Case("NOEND.LNB", framed(lnb, end=b""),
             ["the end mark after the last record is missing; the file may be cut"]),
        Case("AFTER.PTB", framed(ptb, end=b"\x82\x00\x82"), ["2 bytes follow the end mark"]),
        Case("EXTRA.PTB", framed(ptb + [ptb[4]]), ["record 6: the file goes on after its last record"]),
        Case("PADDED.PTB", framed(replaced(ptb, 2, ptb[2] + b"\0\0")),
             ["record 3 (sheet values): the record holds 2 bytes more than its items"]),
        Case("NEGCOUNT.PTB", framed(with_sheet(ptb, count=-1)),
             ["record 3 (sheet values): the point count is -1, yet points are stored"], [ZRANGE]),
        Case("NEGCOUNT.LNB", framed(lnb[:2] + [counts, b"", b"", two_points]),
             ["record 3 (counts): the point count is -1, yet points are stored"]),
        Case("TITLENUL.PTB", framed(replaced(ptb, 1, bytes(title))),
             ["record 2 (title): word 3 of the title holds a control character"]),
        Case("TITLEESC.LNB", framed(replaced(lnb, 1, bytes(roads_title))),
             ["record 2 (title): word 1 of the title holds a control character"]),
        Case("MIXED.PTA", pta_with(1, pta_lines[0].replace(b"   97 730", b"   97-7 0")),
             ["line 1: an angle's degrees, minutes and seconds differ in sign"]),
        Case("MIXED.LNA", lna_with(3, b" 97 -5 10500" + lna_lines[2][12:]),
             ["line 3: an angle's degrees, minutes and seconds differ in sign"]),
        Case("WIDE.PTB", framed(wide),
             ["record 3 (sheet values): the sheet corners turn back to angles the projection cannot take"]),
        Case("PAST180.PTB", framed(with_point(far_ptb, 0, x=-30000.0)),
             ["record 4 (points): point 1: the point turns back to a longitude beyond 180 degrees east or west"]),
        # Warnings.
        Case("ZRANGE.PTB", framed(with_sheet(ptb, zmax=684.0)),
             warnings=[ZRANGE]),
        Case("EXTENT.PTB", framed(with_sheet(ptb, xmin=-99999.0)),
             warnings=["record 3 (sheet values): the extent is not the one the corners give"]),
        Case("OUTSIDE.PTB", framed(with_point(ptb, 8, x=x0 + 50000.0)),
             warnings=["record 4 (points): point 9: the point lies outside the sheet's corners"]),
        Case("OUTSIDE.PTA", pta_with(3, b" 971012345" + pta_lines[2][10:]),
             warnings=["line 3: the point lies outside the sheet's corners"]),
        Case("METRES.PTB", framed(with_point(ptb, 0, y=y0 + 0.5)),
             warnings=["record 4 (points): point 1: X or Y is not a whole number of metres"]),
        Case("CUT.PTA", text_end[:-2],
             warnings=["line %d: the file ends inside this line; it may be cut" % text_end.count(b"\n")]),
        Case("CUT.LNA", lna.rstrip(b"\x1a")[:-2],
             warnings=["line %d: the file ends inside this line; it may be cut" % lna.count(b"\n")]),
    ]


# ---- What each tool says ---------------------------------------------------------

def placed(problem):
    """asc check's message with its place in front, as the other tools give it."""
    message = problem["message"]
    if problem["where"] == 0 or message.startswith(("line ", "record ")):
        return message
    return "%s %d: %s" % (problem["unit"], problem["where"], message)


class Verdicts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="verdicts-")
        cls.cases = cases(os.path.join(cls.work, "made"))
        cls.files = os.path.join(cls.work, "files")
        os.makedirs(cls.files)
        for c in cls.cases:
            with open(os.path.join(cls.files, c.name), "wb") as f:
                f.write(c.data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def each(self):
        self.assertGreater(len(self.cases), 20)
        return [(c, os.path.join(self.files, c.name)) for c in self.cases]

    def test_check_and_its_strict_status(self):
        for c, path in self.each():
            with self.subTest(file=c.name):
                out = run([ASC, "check", "--json", path])
                self.assertEqual(out.returncode, 1 if c.damage else 0, out.stdout)
                [result] = json.loads(out.stdout)
                self.assertEqual(result["clean"], not c.damage)
                self.assertEqual([placed(p) for p in result["problems"]], c.damage)
                self.assertEqual([placed(p) for p in result.get("warnings", [])], c.warnings)
                strict = run([ASC, "check", "--strict", path])
                self.assertEqual(strict.returncode, 1 if c.damage or c.warnings else 0, strict.stdout)
                # The lines name the file and say a warning is one.
                lines = strict.stdout.splitlines()
                self.assertEqual(len(lines), len(c.damage) + len(c.warnings))
                self.assertEqual(sum(": warning: " in line for line in lines), len(c.warnings))

    def test_info(self):
        for c, path in self.each():
            with self.subTest(file=c.name):
                out = run([ASC, "info", "--json", path])
                self.assertEqual(out.returncode, 1 if c.damage else 0, out.stderr)
                [facts] = json.loads(out.stdout)
                self.assertEqual(facts.get("damage"), c.damage[0] if c.damage else None)
                self.assertEqual(facts.get("warnings", []), c.warnings)
                text = run([ASC, "info", path]).stdout
                for warning in c.warnings:
                    self.assertIn("  warning: " + warning + "\n", text)

    def test_index_fields(self):
        index = os.path.join(self.work, "index.geojson")
        out = run([ASC, "index", "-q", "-o", index, self.files])
        self.assertEqual(out.returncode, 1, out.stderr)
        ds = ogr.Open(index)
        fields = {os.path.basename(f.GetField("path")): f for f in ds.GetLayer(0)}
        for c, path in self.each():
            with self.subTest(file=c.name):
                f = fields[c.name]
                self.assertEqual(f.GetField("verdict"), "damaged" if c.damage else "clean")
                self.assertEqual(f.GetField("damage"), c.damage[0] if c.damage else None)
                self.assertEqual(f.GetField("warnings"), c.warnings[0] if c.warnings else None)

    def test_driver_open(self):
        for c, path in self.each():
            with self.subTest(file=c.name):
                said = []
                gdal.PushErrorHandler(lambda cls, number, message: said.append((cls, message)))
                try:
                    ds = gdal.OpenEx(path, gdal.OF_VECTOR, allowed_drivers=["SurveySheet"])
                    refused = None
                except RuntimeError as error:
                    ds, refused = None, str(error)
                finally:
                    gdal.PopErrorHandler()
                warnings = [m for cls, m in said if cls == gdal.CE_Warning]
                if c.damage:
                    self.assertEqual(refused, "%s: %s" % (path, c.damage[0]))
                else:
                    self.assertIsNone(refused)
                    self.assertEqual(warnings, ["%s: %s" % (path, w) for w in c.warnings])
                    self.assertGreater(ds.GetLayerCount(), 0)


if __name__ == "__main__":
    unittest.main()
