"""asc index through the real GIS clients: the layer it writes opens in
ogrinfo and in QGIS with one feature a file, the documented fields, each
sheet's limits as its polygon and the verdict asc check gives.

    index_test.py [-v] [GROUP]   (ASC and ASC_SOURCE in the environment)

Run by CTest with /usr/bin/python3 (Debian's python3-qgis).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ASC = os.environ["ASC"]
SOURCE = os.environ["ASC_SOURCE"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from archive import SHEETS, degrees, full_sheet_text, make_archive  # noqa: E402

FIELDS = [("path", "String"), ("kind", "String"), ("scale", "Integer"), ("units", "String"),
          ("points", "Integer"), ("lines", "Integer"), ("zmin", "Real"), ("zmax", "Real"),
          ("verdict", "String"), ("damage", "String"), ("warnings", "String")]


def run(args, env=None):
    return subprocess.run(args, capture_output=True, text=True, env=dict(os.environ, **(env or {})))


class Archive(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="asc-index-")
        self.archive = os.path.join(self.work, "archive")
        make_archive(self.archive, SOURCE)
        self.files = sorted(os.path.relpath(os.path.join(d, f), self.work)
                            for d, _, names in os.walk(self.archive) for f in names)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def index(self, output, *extra, env=None):
        return subprocess.run([ASC, "index", "-q", "-r", "archive", "-o", output, *extra], cwd=self.work,
                              capture_output=True, text=True, env=dict(os.environ, **(env or {})))


class OgrInfo(Archive):
    def test_every_format_has_a_feature_a_file_and_the_fields(self):
        # No extension: a GeoPackage under the name given.
        for output, driver in (("index.gpkg", "GPKG"), ("index.geojson", "GeoJSON"),
                               ("index.shp", "ESRI Shapefile"), ("plain", "GPKG")):
            with self.subTest(output=output):
                result = self.index(output)
                self.assertEqual(result.returncode, 1, result.stderr)  # damaged files among them
                self.assertIn("%d files, 5 clean, 3 damaged, 0 unreadable, 2 without a footprint; %s written"
                              % (len(self.files), output), result.stdout)
                info = run(["ogrinfo", "-ro", "-so", "-al", os.path.join(self.work, output)]).stdout
                self.assertIn("using driver `%s' successful" % driver, info)
                self.assertIn("Feature Count: %d" % len(self.files), info)
                self.assertIn("Geometry: Polygon", info)
                fields = re.findall(r"^(\w+): (\w+) \(", info, flags=re.M)
                self.assertEqual(fields, FIELDS)
        self.assertEqual(sorted(n for n in os.listdir(self.work) if n.startswith(".")), [],
                         "a temporary directory is left")

    def test_datum_as_the_driver_takes_it(self):
        # Unbound, the layer is on the ellipsoid and claims no datum (a
        # GeoPackage matches a CRS to a known one by what it says).
        for datum, expected, absent in (("NAD27", 'ID["EPSG",4267]', "Not specified"),
                                        ("NONE", "Not specified (based on Clarke 1866 ellipsoid)", "NAD27")):
            for output in ("index-%s.gpkg" % datum, "index-%s.geojson" % datum):
                with self.subTest(datum=datum, output=output):
                    result = self.index(output, env={"SURVEYSHEET_DATUM": datum})
                    self.assertEqual(result.returncode, 1)
                    info = run(["ogrinfo", "-ro", "-so", "-al", os.path.join(self.work, output)]).stdout
                    if output.endswith(".geojson") and datum == "NONE":  # GeoJSON cannot say it: told
                        self.assertIn("GeoJSON cannot name a CRS without a datum", result.stderr)
                        continue
                    self.assertIn(expected, info)
                    self.assertNotIn(absent, info)


class Exits(Archive):
    def test_statuses(self):
        os.mkdir(os.path.join(self.work, "taken.gpkg"))
        os.mkdir(os.path.join(self.work, "nothing"))
        os.symlink("elsewhere.gpkg", os.path.join(self.work, "link.gpkg"))
        with open(os.path.join(self.work, "old.gpkg"), "w") as f:
            f.write("an older file, replaced")
        clean = ["archive/SHEET1.PTA", "archive/ROADS.LNA"]
        cases = [  # arguments, environment, status, message
            (clean + ["-o", "clean.gpkg"], {}, 0, None),
            (["-r", "archive", "-o", "old.gpkg"], {}, 1, None),
            (clean + ["archive/NOTDATA.TXT", "-o", "missing.gpkg"], {}, 1, "NOTDATA.TXT"),
            (clean + ["-o", "index.xyz"], {}, 2, "no GDAL vector driver writes .xyz files"),
            (clean + ["-o", "taken.gpkg"], {}, 2, "taken.gpkg is there and is not a regular file"),
            (clean + ["-o", "link.gpkg"], {}, 2, "link.gpkg is there and is not a regular file"),
            (clean + ["-o", "nowhere/index.gpkg"], {}, 2, "no directory nowhere"),
            (clean + ["-o", "/proc/index.gpkg"], {}, 2, "cannot write in /proc"),
            (clean + ["-o", "datum.gpkg"], {"SURVEYSHEET_DATUM": "WGS84"}, 2, "the values are NONE and NAD27"),
            (["-o", "none.gpkg"], {}, 2, "PATH is required"),
            # A directory without data files is said and fails the run, but is no feature.
            (clean + ["nothing", "-o", "walked.gpkg"], {}, 1,
             "nothing: no .PTA, .LNA, .PTB or .LNB files here; -r walks its subdirectories"),
        ]
        for args, env, status, message in cases:
            with self.subTest(args=args, env=env):
                result = subprocess.run([ASC, "index", "-q", *args], cwd=self.work, capture_output=True, text=True,
                                        env=dict(os.environ, **env))
                self.assertEqual(result.returncode, status, result.stderr)
                if message:
                    self.assertIn(message, result.stderr)
                for line in result.stderr.splitlines():
                    self.assertTrue(line.startswith("asc index: "), line)
                output = os.path.join(self.work, args[args.index("-o") + 1])
                if status < 2:
                    self.assertTrue(os.path.isfile(output), output)
        self.assertTrue(os.path.isdir(os.path.join(self.work, "taken.gpkg")))
        self.assertTrue(os.path.islink(os.path.join(self.work, "link.gpkg")))
        self.assertFalse(os.path.exists(os.path.join(self.work, "index.xyz")))
        with open(os.path.join(self.work, "old.gpkg"), "rb") as f:
            self.assertTrue(f.read(16).startswith(b"SQLite format 3"))
        walked = run(["ogrinfo", "-ro", "-so", "-al", os.path.join(self.work, "walked.gpkg")]).stdout
        self.assertIn("Feature Count: 2", walked)
        missing = subprocess.run([ASC, "index", "-q", *clean, "archive/NOTDATA.TXT", "-o", "u.gpkg"], cwd=self.work,
                                 capture_output=True, text=True)
        self.assertIn("3 files, 2 clean, 0 damaged, 1 unreadable, 1 without a footprint", missing.stdout)


def catches(pid, number):
    """Whether the process has a handler for the signal (its SigCgt mask)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            mask = next(line for line in f if line.startswith("SigCgt:")).split()[1]
    except (OSError, StopIteration):
        return False
    return (int(mask, 16) >> (number - 1)) & 1 == 1


class Interrupted(Archive):
    """SIGINT or SIGTERM while the files are read: 128 + the signal, and
    neither the index nor the page is written, nor anything left behind."""

    def test_a_stop_writes_nothing(self):
        big = os.path.join(self.work, "big")
        os.mkdir(big)
        with open(os.path.join(big, "S0.PTA"), "w", newline="") as f:
            f.write(full_sheet_text())
        # Enough files that one job takes seconds to read them.
        for i in range(1, 20000):
            os.link(os.path.join(big, "S0.PTA"), os.path.join(big, "S%d.PTA" % i))
        for command, output in (("index", "big.gpkg"), ("report", "big.html")):
            for stop in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(command=command, signal=stop):
                    process = subprocess.Popen([ASC, command, "-q", "-j", "1", "big", "-o", output], cwd=self.work,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    # The signal once the files are being read (the handler is set then).
                    deadline = time.monotonic() + 30
                    while not catches(process.pid, stop) and process.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.001)
                    process.send_signal(stop)
                    out, err = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, 128 + stop, err)
                    self.assertIn("interrupted; %s not written" % output, err)
                    self.assertEqual([n for n in os.listdir(self.work) if n.startswith((".asc", "big."))], [])


# QGIS in a process of its own, which prints what it loaded as JSON and
# leaves without QGIS's teardown.
QGIS_READER = r"""
import json, os, sys
os.environ["QT_QPA_PLATFORM"] = "offscreen"
from qgis.core import QgsApplication, QgsUnitTypes, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(sys.argv[1], "index", "ogr")
out = {"valid": layer.isValid(), "degrees": layer.crs().mapUnits() == QgsUnitTypes.DistanceDegrees,
       "ellipsoid": layer.crs().ellipsoidAcronym(),
       "fields": [f.name() for f in layer.fields()], "features": {}}
for f in layer.getFeatures():
    g = f.geometry()
    box = None if g.isNull() else [g.boundingBox().xMinimum(), g.boundingBox().yMinimum(),
                                   g.boundingBox().xMaximum(), g.boundingBox().yMaximum()]
    out["features"][f["path"]] = {n: (None if f[n] is None or str(f[n]) == "NULL" else f[n])
                                  for n in ("kind", "scale", "units", "points", "lines", "zmin", "zmax",
                                            "verdict", "damage")}
    out["features"][f["path"]]["box"] = box
print(json.dumps(out))
sys.stdout.flush()
os._exit(0)
"""


class Qgis(Archive):
    """The layer as QGIS loads it: features, geometry, values."""

    def test_features_geometry_and_values(self):
        self.assertEqual(self.index("index.gpkg").returncode, 1)
        checked = {c["file"]: c for c in json.loads(
            subprocess.run([ASC, "check", "--json", *self.files], cwd=self.work, capture_output=True,
                           text=True).stdout)}
        loaded = subprocess.run(["/usr/bin/python3", "-c", QGIS_READER, os.path.join(self.work, "index.gpkg")],
                                capture_output=True, text=True)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        layer = json.loads(loaded.stdout)
        self.assertTrue(layer["valid"])
        self.assertTrue(layer["degrees"])
        self.assertIn("6378206.4", layer["ellipsoid"])  # Clarke 1866
        self.assertEqual([f for f in layer["fields"] if f != "fid"], [n for n, _ in FIELDS])
        features = layer["features"]
        self.assertEqual(sorted(features), self.files)
        for path, feature in features.items():
            with self.subTest(path=path):
                clean = checked[path]["clean"]
                self.assertEqual(feature["verdict"], "clean" if clean else "damaged")
                self.assertEqual(feature["damage"], None if clean else checked[path]["problems"][0]["message"])
        for name, south, north, west, east in SHEETS:
            feature = features["archive/sub/%s.PTA" % name]
            for got, expected in zip(feature["box"], (-degrees(west), degrees(south), -degrees(east),
                                                      degrees(north))):
                self.assertAlmostEqual(got, expected, places=9)
            self.assertEqual([feature[k] for k in ("kind", "scale", "units", "points", "lines", "zmin", "zmax")],
                             ["PTA", 24000, "FEET", 1, None, 12.5, 12.5])
        roads = features["archive/ROADS.LNA"]
        self.assertEqual([roads[k] for k in ("kind", "scale", "points", "lines")], ["LNA", None, 15, 3])
        self.assertEqual(roads["box"], [-97.125, 30.0, -97.0, 30.125])
        # Damaged past the corners: still placed; damaged in them: no geometry.
        self.assertIsNotNone(features["archive/sub/damaged/CUT.PTB"]["box"])
        for unplaced in ("BADBYTE.PTB", "FARCORNR.PTB"):
            self.assertIsNone(features["archive/sub/damaged/" + unplaced]["box"], unplaced)


if __name__ == "__main__":
    unittest.main()
