"""asc index through the real GIS clients: the layer it writes opens in
ogrinfo and in QGIS with one feature a file, the documented fields, each
sheet's limits as its polygon and the verdict asc check gives; and the
index under faults: killed (by strace at every unlink and rename, and at
random moments) or stopped while it is written, over an older index, and
with links and FIFOs at the names it writes.

    index_test.py [-v] [GROUP]   (ASC and ASC_SOURCE in the environment)

Run by CTest with /usr/bin/python3 (Debian's python3-qgis).
"""
import fcntl
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ASC = os.environ["ASC"]
SOURCE = os.environ["ASC_SOURCE"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from archive import SHEETS, catches, degrees, make_archive, stopped_while_reading  # noqa: E402

FIELDS = [("path", "String"), ("kind", "String"), ("scale", "Integer"), ("units", "String"),
          ("points", "Integer"), ("lines", "Integer"), ("zmin", "Real"), ("zmax", "Real"),
          ("verdict", "String"), ("damage", "String"), ("warnings", "String")]


# Under strace: LeakSanitizer cannot stop the world of a traced process.
TRACED = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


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

    def test_z_range_as_the_importer_forms_it(self):
        """zmin and zmax from the range's start values, as asc info gives it
        and asc import writes it (a Z beyond them leaves one); a damaged
        file's infinite Z left out."""
        sheets = os.path.join(self.work, "zrange")
        os.mkdir(sheets)
        with open(os.path.join(SOURCE, "samples", "SHEET1.PTA"), "rb") as f:
            header = f.read().split(b"\n")[0] + b"\n"
        cases = {"PLAIN": (("3.0", "-1.5", "7.25"), [-1.5, 7.25]),
                 "HIGH": (("1.0E30", "2.0E30"), [9e20, 2e30]),
                 "LOW": (("-1.0E30", "-2.0E30"), [-2e30, -9e20])}
        for name, (zs, _) in cases.items():
            with open(os.path.join(sheets, name + ".PTA"), "wb") as f:
                f.write(header + b"".join(b" 970312345 300405500 %10s WELL%d   \r\n" % (z.encode(), i)
                                          for i, z in enumerate(zs)))
        self.assertEqual(run([ASC, "import", "-q", sheets]).returncode, 0)
        with open(os.path.join(sheets, "PLAIN.PTB"), "rb") as f:
            held = f.read()
        at = held.rindex(struct.pack("<f", -1.5))  # the point's Z, after the sheet record's ZMIN
        with open(os.path.join(sheets, "INF.PTB"), "wb") as f:
            f.write(held[:at] + struct.pack("<f", float("-inf")) + held[at + 4:])
        info = {os.path.basename(f["file"]): f for f in json.loads(run([ASC, "info", "--json", sheets]).stdout)}
        self.assertEqual(run([ASC, "index", "-q", sheets, "-o", os.path.join(self.work, "z.geojson")]).returncode, 1)
        with open(os.path.join(self.work, "z.geojson")) as f:
            index = {os.path.basename(f["properties"]["path"]): f["properties"] for f in json.load(f)["features"]}
        expected = {name + suffix: z for name, (_, z) in cases.items() for suffix in (".PTA", ".PTB")}
        expected["INF.PTB"] = [3.0, 7.25]
        self.assertEqual(sorted(index), sorted(expected))
        for name, z in expected.items():
            with self.subTest(name):
                self.assertEqual([index[name]["zmin"], index[name]["zmax"]], z)
                if name != "INF.PTB":
                    self.assertEqual([info[name]["z"]["min"], info[name]["z"]["max"]], z)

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



class Interrupted(Archive):
    """SIGINT or SIGTERM while the files are read: 128 + the signal, and
    neither the index nor the page is written, nor anything left behind."""

    def test_a_stop_writes_nothing(self):
        stopped_while_reading(self, ASC, self.work, [("index", "big.gpkg", []), ("report", "big.html", [])])


    def test_a_stop_while_the_index_is_written_keeps_the_old_one(self):
        """SIGINT once the features are being written: 130, "not written",
        the old index as it was; at the first rename it is too late and
        the index is written, and said to be."""
        big = os.path.join(self.work, "big")
        os.mkdir(big)
        shutil.copy(os.path.join(self.archive, "SHEET1.PTA"), os.path.join(big, "S0.PTA"))
        for i in range(1, 30000):
            os.link(os.path.join(big, "S0.PTA"), os.path.join(big, "S%d.PTA" % i))
        subprocess.run([ASC, "index", "-q", "archive/ROADS.LNA", "-o", "big.gpkg"], cwd=self.work, check=True,
                       capture_output=True)
        with open(os.path.join(self.work, "big.gpkg"), "rb") as f:
            old = f.read()
        process = subprocess.Popen([ASC, "index", "-q", "-j", "4", "big", "-o", "big.gpkg"], cwd=self.work,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while not catches(process.pid, signal.SIGINT) and time.monotonic() < deadline:
            time.sleep(0.001)
        # The dataset appears in the scratch directory when the writing begins.
        writing = False
        while not writing and process.poll() is None and time.monotonic() < deadline:
            writing = any(os.listdir(os.path.join(self.work, d)) for d in scratch_left(self.work))
        self.assertTrue(writing, "the writing was not seen")
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        self.assertIn("asc index: interrupted; big.gpkg not written", err)
        self.assertNotIn("written", out)
        with open(os.path.join(self.work, "big.gpkg"), "rb") as f:
            self.assertEqual(f.read(), old, "the old index changed")
        self.assertEqual(scratch_left(self.work), [])

        late = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat",
                               "-e", "inject=renameat:signal=SIGINT:when=1",
                               ASC, "index", "-q", "archive/ROADS.LNA", "archive/SHEET1.PTA", "-o", "big.gpkg"],
                              cwd=self.work, capture_output=True, text=True, timeout=60, env=TRACED)
        self.assertEqual(late.returncode, 0, late.stderr)
        self.assertIn("2 files, 2 clean, 0 damaged, 0 unreadable, 0 without a footprint; big.gpkg written",
                      late.stdout)
        self.assertIn("Feature Count: 2", run(["ogrinfo", "-ro", "-so", "-al",
                                               os.path.join(self.work, "big.gpkg")]).stdout)

def layer_text(path):
    """What ogrinfo shows of every feature of the layer, or None when it opens none."""
    result = run(["ogrinfo", "-ro", "-al", "-q", path])
    if result.returncode != 0 or "Feature Count" in result.stderr:
        return None
    # The day the dBase file was written is no part of the index.
    return re.sub(r"^  DBF_DATE_LAST_UPDATE=.*\n", "", result.stdout.replace(path, "LAYER"), flags=re.M)


def scratch_left(directory):
    return [n for n in os.listdir(directory) if n.startswith(".asc-index-")]


class Killed(Archive):
    """SIGKILL anywhere in the writing of a shapefile over an older one: ogrinfo
    finds the old index, the new one or none, never a mix of the two; the next
    run removes the dead run's scratch and keeps a live run's."""

    def setUp(self):
        super().setUp()
        # Two runs that differ in every part: two files, then the archive.
        self.old = ["archive/SHEET1.PTA", "archive/ROADS.LNA"]
        expected = {}
        for what, paths in (("old", self.old), ("new", ["-r", "archive"])):
            os.mkdir(os.path.join(self.work, what))
            subprocess.run([ASC, "index", "-q", *paths, "-o", what + "/x.shp"], cwd=self.work, capture_output=True)
            expected[what] = layer_text(os.path.join(self.work, what, "x.shp"))
            self.assertIsNotNone(expected[what])
        self.expected = expected
        self.assertNotEqual(expected["old"], expected["new"])
        self.target = os.path.join(self.work, "x.shp")
        self.parts = sorted(os.listdir(os.path.join(self.work, "old")))
        self.assertEqual(self.parts, ["x.dbf", "x.prj", "x.shp", "x.shx"])

    def put_old(self):
        for name in self.parts:
            shutil.copy(os.path.join(self.work, "old", name), self.work)

    def new_run(self, prefix=()):
        return subprocess.Popen([*prefix, ASC, "index", "-q", "-j", "2", "-r", "archive", "-o", "x.shp"],
                                cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=TRACED if prefix else None)

    def assert_one_run(self, what):
        seen = layer_text(self.target)
        if seen is None:
            self.assertFalse(os.path.exists(self.target), what + ": an .shp that ogrinfo cannot read")
        else:
            self.assertIn(seen, (self.expected["old"], self.expected["new"]), what + ": a mixed index")
        return seen

    def assert_next_run_cleans(self, what):
        process = self.new_run()
        self.assertIn(process.wait(timeout=60), (0, 1), what)
        self.assertEqual(layer_text(self.target), self.expected["new"], what)
        self.assertEqual(scratch_left(self.work), [], what)

    def test_killed_at_every_unlink_and_rename(self):
        # strace kills the run as it enters the Nth call, before the call.
        outcomes = set()
        for call in ("unlinkat", "renameat"):
            for n in range(1, 40):
                what = "killed at %s #%d" % (call, n)
                self.put_old()
                process = self.new_run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                        "-e", "inject=%s:signal=SIGKILL:when=%d" % (call, n)])
                status = process.wait(timeout=60)
                if status in (0, 1):  # fewer calls than n: a whole run
                    self.assertEqual(layer_text(self.target), self.expected["new"], what)
                    break
                self.assertEqual(status, -signal.SIGKILL, what)
                seen = self.assert_one_run(what)
                outcomes.add("none" if seen is None else "old" if seen == self.expected["old"] else "new")
                self.assert_next_run_cleans(what)
            self.assertGreater(n, 1, call + ": the run was never killed")
        # The kills fell before, between and after the renames.
        self.assertEqual(outcomes, {"none", "old", "new"})

    def test_killed_at_random_moments(self):
        start = time.monotonic()
        self.put_old()
        self.new_run().wait(timeout=60)
        took = time.monotonic() - start
        rng = random.Random(30)
        for attempt in range(30):
            self.put_old()
            process = self.new_run()
            time.sleep(rng.uniform(0, took * 1.2))
            process.kill()
            process.wait(timeout=60)
            self.assert_one_run("kill %d" % attempt)
        self.assert_next_run_cleans("after the kills")

    def test_runs_in_one_directory_take_turns_at_the_renames(self):
        # A lock on the directory held here: the run writes its index whole
        # beside the target, then waits for the lock before any rename.
        self.put_old()
        lock = os.open(self.work, os.O_RDONLY)
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            process = self.new_run()
            deadline = time.monotonic() + 30
            while not catches(process.pid, signal.SIGINT) and time.monotonic() < deadline:
                time.sleep(0.001)
            written = False
            while not written and process.poll() is None and time.monotonic() < deadline:
                written = any(sorted(os.listdir(os.path.join(self.work, d))) == self.parts
                              for d in scratch_left(self.work))
            self.assertTrue(written, "the index was not seen written")
            time.sleep(0.3)
            self.assertIsNone(process.poll(), "the run did not wait for the lock")
            self.assertEqual(layer_text(self.target), self.expected["old"])
        finally:
            os.close(lock)
        self.assertIn(process.wait(timeout=60), (0, 1))
        self.assertEqual(layer_text(self.target), self.expected["new"])
        self.assertEqual(scratch_left(self.work), [])

    def test_scratch_of_the_dead_only_is_removed(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        held = []
        for name, lock in ((".asc-index-%d-dead" % dead.pid, False),    # removed
                           (".asc-index-%d-ours" % os.getpid(), False),  # its owner lives
                           (".asc-index-%d-lock" % dead.pid, True),     # another namespace's run holds it
                           (".asc-index-x-other", False),                # not named by a run
                           (".asc-index-99999999999999999999-big", False)):  # no process's number
            os.mkdir(os.path.join(self.work, name))
            with open(os.path.join(self.work, name, "x.shp"), "w") as f:
                f.write("scratch")
            if lock:
                fd = os.open(os.path.join(self.work, name), os.O_RDONLY)
                fcntl.flock(fd, fcntl.LOCK_EX)
                held.append(fd)
        os.symlink(self.archive, os.path.join(self.work, ".asc-index-%d-link" % dead.pid))
        result = self.index("x.shp")
        for fd in held:
            os.close(fd)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(sorted(scratch_left(self.work)), sorted([
            ".asc-index-%d-ours" % os.getpid(), ".asc-index-%d-lock" % dead.pid, ".asc-index-x-other",
            ".asc-index-99999999999999999999-big", ".asc-index-%d-link" % dead.pid]))
        self.assertTrue(os.path.isfile(os.path.join(self.archive, "SHEET1.PTA")))


class Refusals(Archive):
    """What the index cannot be written over is refused before any file is
    read: a link or a FIFO at the target's name or at a sidecar's."""

    def test_refused_before_the_work(self):
        for name, make in (("x.dbf", lambda p: os.symlink("/etc/passwd", p)),
                           ("x.shx", lambda p: os.symlink("nowhere", p)),
                           ("x.prj", os.mkfifo),
                           ("x.shp", os.mkfifo)):
            with self.subTest(name=name):
                path = os.path.join(self.work, name)
                make(path)
                try:
                    self.assert_refused(name)
                finally:
                    os.unlink(path)

    def assert_refused(self, name):
        trace = os.path.join(self.work, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat",
                                 ASC, "index", "-q", "-r", "archive", "-o", "x.shp"], cwd=self.work,
                                capture_output=True, text=True, timeout=30, env=TRACED)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("asc index: x.shp: %s is there and is not a regular file" % name, result.stderr)
        with open(trace) as f:
            self.assertEqual([line for line in f if "archive/" in line], [], "files read before the refusal")
        os.unlink(trace)
        self.assertEqual(sorted(n for n in os.listdir(self.work) if n.startswith("x.")), [name])
        self.assertEqual(scratch_left(self.work), [])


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
