"""Saves in the SurveySheet driver's update mode through the GDAL clients
(the Python bindings, ogrinfo, ogr2ogr): every save lands whole, where it was
meant, or not at all. Several opens of one file, ids after a save, edits the
file cannot hold, Z as the file holds it, what a save keeps of the file,
transactions, and kills in the middle of a save.

Run by CTest with /usr/bin/python3 (Debian's python3-gdal) and
GDAL_DRIVER_PATH, ASC_SOURCE, ASCIMPORT, ASCEXPORT and ASC in the environment.
"""
import json
import math
import os
import random
import shutil
import signal
import stat
import struct
import subprocess
import unittest

from osgeo import gdal, ogr, osr

from test_driver import Work, open_sheet, run, sample_files

gdal.UseExceptions()
ASC = os.environ["ASC"]
CHANGED_UNDERNEATH = "another save changed"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def edit(path, **options):
    return gdal.OpenEx(path, gdal.OF_VECTOR | gdal.OF_UPDATE,
                       open_options=["%s=%s" % item for item in options.items()])


def outcome(call, *args):
    """(succeeded, error text) of a call that may return an OGRErr or raise."""
    gdal.ErrorReset()
    try:
        result = call(*args)
    except RuntimeError as error:
        return False, str(error)
    return result in (None, ogr.OGRERR_NONE), gdal.GetLastErrorMsg()


class Messages:
    """Every message GDAL reports while it is installed, by class."""

    def __init__(self):
        self.seen = []

    def __call__(self, error_class, number, text):
        self.seen.append((error_class, text))

    def of(self, error_class):
        return [text for c, text in self.seen if c == error_class]

    def __enter__(self):
        gdal.PushErrorHandler(self)
        return self

    def __exit__(self, *exc):
        gdal.PopErrorHandler()


def layer_of(path, name=None, **options):
    """A layer of a new read-only open; the layer holds its dataset, which
    GDAL's bindings would otherwise close under it."""
    ds = open_sheet(path, **options)
    layer = ds.GetLayerByName(name) if name else ds.GetLayer(0)
    layer.dataset = ds
    return layer


def labels(layer):
    return [f["label"] for f in layer]


def point_feature(layer, x, y, label="NEW", z=1.0):
    feature = ogr.Feature(layer.GetLayerDefn())
    feature["label"], feature["z"] = label, z
    feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % (x, y)))
    return feature


def float32_bits(value):
    return struct.pack("<f", value)


def shortest_float32(value):
    """The shortest decimal that reads back to value's single-precision bits."""
    for digits in range(1, 10):
        decimal = float("%.*g" % (digits, value))
        if float32_bits(decimal) == float32_bits(value):
            return decimal
    raise ValueError(value)


def metres_apart(a, b):
    """Distance of two nearby longitude, latitude pairs, in metres."""
    north = (b[1] - a[1]) * 110574.0
    east = (b[0] - a[0]) * 111320.0 * math.cos(math.radians(a[1]))
    return math.hypot(north, east)


def asc_check(test, path):
    check = run([ASC, "check", path])
    test.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)


class SheetWork(Work):
    def setUp(self):
        super().setUp()
        self.files = sample_files(self.work)

    def copy(self, name, to=None):
        to = self.path(to or "E" + name)
        shutil.copy(self.files[name], to)
        return to


def add_point_to_line(layer, fid):
    feature = layer.GetFeature(fid)
    feature.GetGeometryRef().AddPoint_2D(-97.01, 30.01)
    return layer.SetFeature(feature)


def set_label(fid, label):
    def change(layer):
        feature = layer.GetFeature(fid)
        feature["label"] = label
        return layer.SetFeature(feature)
    return change


# One edit for each open of a file of each kind, by layer.
KIND_EDITS = (
    ("SHEET1.PTB", set_label(2, "FIRST"), set_label(3, "SECOND")),
    ("SHEET1.PTA", set_label(2, "FIRST"), set_label(3, "SECOND")),
    ("ROADS.LNB", lambda layer: add_point_to_line(layer, 1), lambda layer: add_point_to_line(layer, 3)),
    ("ROADS.LNA", lambda layer: add_point_to_line(layer, 1), lambda layer: add_point_to_line(layer, 3)),
)


def ids_and_values(layer):
    return [(f.GetFID(), f.GetField(0), f.GetGeometryRef().ExportToWkt()) for f in layer]


class Saves(SheetWork):
    """Several opens of one file: no save silently undoes another."""

    def test_second_save_of_two_opens_is_refused(self):
        for name, first_edit, second_edit in KIND_EDITS:
            with self.subTest(name):
                path = self.copy(name)
                first, second = edit(path), edit(path)
                self.assertEqual(first_edit(first.GetLayer(0)), ogr.OGRERR_NONE)
                self.assertEqual(second_edit(second.GetLayer(0)), ogr.OGRERR_NONE)
                self.assertEqual(first.GetLayer(0).SyncToDisk(), ogr.OGRERR_NONE)
                saved = read_bytes(path)
                self.assertNotEqual(saved, read_bytes(self.files[name]))
                ok, message = outcome(second.GetLayer(0).SyncToDisk)
                self.assertFalse(ok)
                self.assertIn(CHANGED_UNDERNEATH, message)
                with Messages():
                    first = second = None
                self.assertEqual(read_bytes(path), saved)

    def test_saves_from_processes_at_once(self):
        """Eight processes open the file, edit a point each and save at one
        moment: one save lands, the others are refused, none is lost."""
        path = self.copy("SHEET1.PTB")
        children = []
        for fid in range(1, 9):
            child = subprocess.Popen(["/usr/bin/python3", "-c", SAVE_AT_ONCE, path, str(fid)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.addCleanup(child.wait)
            self.addCleanup(lambda c=child: c.poll() is not None or c.kill())
            children.append(child)
        for child in children:
            self.assertEqual(child.stdout.readline(), "ready\n")
        for child in children:
            child.stdin.write("go\n")
            child.stdin.flush()
        results = {}
        for fid, child in enumerate(children, 1):
            out, err = child.communicate(timeout=60)
            self.assertEqual(child.returncode, 0, err)
            results[fid] = out.strip()
        saved = [fid for fid, result in results.items() if result == "saved"]
        self.assertEqual(len(saved), 1, results)
        for fid, result in results.items():
            if fid not in saved:
                self.assertIn(CHANGED_UNDERNEATH, result)
        self.assertEqual([label for label in labels(layer_of(path)) if label.startswith("P")], ["P%d" % saved[0]])
        asc_check(self, path)

    def test_ids_after_a_delete_and_a_save(self):
        """The saving open numbers its features as a new open does, and an
        edit by id from either lands on the point of that id."""
        path = self.copy("SHEET1.PTB")
        saver, other = edit(path), edit(path)
        layer = saver.GetLayer(0)
        self.assertEqual(labels(other.GetLayer(0))[3], "BM-14")
        self.assertEqual(layer.DeleteFeature(2), ogr.OGRERR_NONE)
        self.assertEqual(layer.GetFeature(2), None)
        ghost = layer.GetFeature(1)
        ghost.SetFID(2)
        self.assertEqual(layer.SetFeature(ghost), ogr.OGRERR_NON_EXISTING_FEATURE)
        self.assertEqual(layer.SyncToDisk(), ogr.OGRERR_NONE)
        fresh = open_sheet(path)
        self.assertEqual(ids_and_values(layer), ids_and_values(fresh.GetLayer(0)))
        self.assertEqual([f.GetFID() for f in fresh.GetLayer(0)], list(range(1, 9)))
        # The other open had nothing unsaved: it reads the file again.
        feature = other.GetLayer(0).GetFeature(4)
        self.assertEqual(feature["label"], fresh.GetLayer(0).GetFeature(4)["label"])
        feature["z"] = 111.0
        self.assertEqual(other.GetLayer(0).SetFeature(feature), ogr.OGRERR_NONE)
        self.assertEqual(other.GetLayer(0).SyncToDisk(), ogr.OGRERR_NONE)
        feature = layer.GetFeature(3)
        self.assertEqual(feature["label"], "BM-14")
        feature["z"] = 222.0
        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        self.assertEqual(layer.SyncToDisk(), ogr.OGRERR_NONE)
        self.assertEqual(layer.GetFeature(9), None)
        self.assertEqual(layer.DeleteFeature(9), ogr.OGRERR_NON_EXISTING_FEATURE)
        saver = other = fresh = layer = None
        points = layer_of(path)
        self.assertEqual({f["label"]: f["z"] for f in points if f["z"] in (111.0, 222.0)},
                         {"TOWER": 111.0, "BM-14": 222.0})

    def test_feature_read_before_another_save_lands_on_its_point(self):
        """A feature handed out before another open's delete and save is not
        written over the point that has its id now."""
        for change in ("set", "delete"):
            with self.subTest(change=change):
                path = self.copy("SHEET1.PTB")
                mine = edit(path)
                layer = mine.GetLayer(0)
                feature = layer.GetFeature(4)
                self.assertEqual(feature["label"], "BM-14")
                other = edit(path)
                self.assertEqual(other.GetLayer(0).DeleteFeature(2), ogr.OGRERR_NONE)
                other = None
                if change == "set":
                    feature["z"] = 999.0
                    ok, message = outcome(layer.SetFeature, feature)
                else:
                    ok, message = outcome(layer.DeleteFeature, 4)
                if ok:
                    ok, message = outcome(layer.SyncToDisk)
                mine = layer = None
                after = {f["label"]: f["z"] for f in layer_of(path)}
                self.assertEqual(len(after), 8 if change == "set" or not ok else 7)
                self.assertEqual(after["TOWER"], 712.0)
                if ok:
                    self.assertEqual(after.get("BM-14"), 999.0 if change == "set" else None)
                else:
                    self.assertIn(CHANGED_UNDERNEATH, message)

    def test_line_ids_after_a_delete_and_a_save(self):
        for name in ("ROADS.LNB", "ROADS.LNA"):
            with self.subTest(name):
                path = self.copy(name)
                saver = edit(path)
                layer = saver.GetLayer(0)
                self.assertEqual(layer.DeleteFeature(1), ogr.OGRERR_NONE)
                self.assertEqual(layer.SyncToDisk(), ogr.OGRERR_NONE)
                fresh = layer_of(path)
                self.assertEqual(ids_and_values(layer), ids_and_values(fresh))
                self.assertEqual([(f.GetFID(), f["line"]) for f in fresh], [(1, 1), (2, 2)])
                self.assertEqual(layer.GetFeature(3), None)
                self.assertEqual(layer.DeleteFeature(3), ogr.OGRERR_NON_EXISTING_FEATURE)
                saver = None

    def test_reader_kept_open_serves_each_save(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            with self.subTest(name):
                path = self.copy(name)
                reader = layer_of(path)
                self.assertEqual(labels(reader)[0], "WELL1")
                writer = edit(path)
                for round_ in range(4):
                    # Labels of one length: the file keeps its size.
                    self.assertEqual(set_label(1, "ROUND%d" % round_)(writer.GetLayer(0)), ogr.OGRERR_NONE)
                    self.assertEqual(writer.GetLayer(0).SyncToDisk(), ogr.OGRERR_NONE)
                    self.assertEqual(labels(reader)[0], "ROUND%d" % round_)
                    self.assertEqual(reader.GetFeature(1)["label"], "ROUND%d" % round_)
                layer = writer.GetLayer(0)
                first = layer.GetFeature(1)
                self.assertEqual(layer.CreateFeature(point_feature(layer, *first.GetGeometryRef().GetPoint_2D())),
                                 ogr.OGRERR_NONE)
                self.assertEqual(layer.SyncToDisk(), ogr.OGRERR_NONE)
                self.assertEqual(reader.GetFeatureCount(), 10)
                self.assertEqual(labels(reader)[-1], "NEW")
                writer = reader = None


def null_field(name):
    def change(feature):
        feature.SetFieldNull(name)
    return change


def set_field(name, value):
    def change(feature):
        feature[name] = value
    return change


def set_geometry(wkt):
    def change(feature):
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
    return change


class Edits(SheetWork):
    """Each edit the file cannot hold is refused where it is made."""

    def test_edits_that_would_do_nothing_are_refused(self):
        sheet_polygon = "POLYGON ((-1000 3320000,-1000 3330000,1000 3330000,1000 3320000,-1000 3320000))"
        cases = (
            ("SHEET1.PTB", "points", 1, null_field("z"), "feature 1", "z"),
            ("SHEET1.PTA", "points", 4, null_field("z"), "feature 4", "z"),
            ("ROADS.LNB", "lines", 1, set_field("line", 77), "feature 1", "line"),
            ("ROADS.LNA", "lines", 2, set_field("line", 77), "feature 2", "line"),
            ("SHEET1.PTB", "sheet", 1, set_geometry(sheet_polygon), "sheet", "corners"),
            ("SHEET1.PTB", "sheet", 1, set_field("zmin", -50.0), "sheet", "zmin"),
            ("SHEET1.PTA", "sheet", 1, set_field("zmax", 2000.0), "sheet", "zmax"),
            ("SHEET1.PTB", "sheet", 1, set_field("central_meridian", -100.0), "sheet", "central_meridian"),
            ("SHEET1.PTA", "sheet", 1, set_field("title", "CREEK SURVEY"), "sheet", "title"),
        )
        for name, layer_name, fid, change, who, what in cases:
            with self.subTest(name=name, layer=layer_name, field=what):
                path = self.copy(name)
                ds = edit(path)
                layer = ds.GetLayerByName(layer_name)
                feature = layer.GetFeature(fid)
                change(feature)
                ok, message = outcome(layer.SetFeature, feature)
                self.assertFalse(ok)
                self.assertIn(who, message)
                self.assertIn(what, message)
                ds = layer = None
                self.assertEqual(read_bytes(path), read_bytes(self.files[name]))

    def test_what_the_save_would_refuse_is_refused_at_the_edit(self):
        """A point outside the projection range, a scale wider than its
        columns: refused at the edit, and the file still opens."""
        for name, layer_name, change, message in (
                ("SHEET1.PTA", "points", set_geometry("POINT (-80 30)"), "outside the projection range"),
                ("SHEET1.PTA", "points", set_geometry("POINT (-97.05 85)"), "outside the projection range"),
                ("SHEET1.PTA", "sheet", set_field("scale", 123456789), "does not fit the text file's columns")):
            with self.subTest(name=name, message=message):
                path = self.copy(name)
                ds = edit(path)
                layer = ds.GetLayerByName(layer_name)
                feature = layer.GetFeature(1)
                change(feature)
                ok, text = outcome(layer.SetFeature, feature)
                self.assertFalse(ok)
                self.assertIn(message, text)
                self.assertEqual(layer.SyncToDisk(), ogr.OGRERR_NONE)
                ds = layer = None
                self.assertEqual(read_bytes(path), read_bytes(self.files[name]))
                asc_check(self, path)

    def test_point_off_its_sheet_is_warned_of(self):
        for name, far in (("SHEET1.PTB", (874.0 + 22000, 3326162.0)), ("SHEET1.PTA", (-96.8, 30.05))):
            with self.subTest(name):
                path = self.copy(name)
                ds = edit(path)
                layer = ds.GetLayer(0)
                feature = layer.GetFeature(1)
                with Messages() as inside:
                    self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
                self.assertEqual(inside.of(gdal.CE_Warning), [])
                for label, make in (("MOVED", lambda: layer.GetFeature(1)),
                                    ("ADDED", lambda: ogr.Feature(layer.GetLayerDefn()))):
                    feature = make()
                    feature["label"], feature["z"] = label, 1.0
                    feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % far))
                    with Messages() as outside:
                        write = layer.SetFeature if label == "MOVED" else layer.CreateFeature
                        self.assertEqual(write(feature), ogr.OGRERR_NONE)
                    self.assertEqual(len(outside.of(gdal.CE_Warning)), 1, outside.seen)
                ds = layer = None

    def test_other_crs_is_transformed_or_refused(self):
        """A point in WGS 84 lands where it is on a NAD27 sheet; on a sheet of
        no datum it is refused unless the numbers are to be taken as given."""
        wgs84 = osr.SpatialReference()
        wgs84.ImportFromEPSG(4326)
        wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        where = (-97.05, 30.05)
        for name, options, accepted in (("SHEET1.PTB", {"DATUM": "NAD27"}, "transformed"),
                                        ("SHEET1.PTA", {"DATUM": "NAD27"}, "transformed"),
                                        ("SHEET1.PTA", {}, None),
                                        ("SHEET1.PTB", {}, None),
                                        ("SHEET1.PTA", {"COORDINATES_AS_GIVEN": "YES"}, "as given")):
            with self.subTest(name=name, options=options):
                path = self.copy(name)
                ds = edit(path, **options)
                layer = ds.GetLayer(0)
                feature = point_feature(layer, *where, label="GPS")
                feature.GetGeometryRef().AssignSpatialReference(wgs84)
                ok, message = outcome(layer.CreateFeature, feature)
                self.assertEqual(ok, accepted is not None, message)
                ds = layer = None
                if accepted is None:
                    self.assertIn("DATUM", message)
                    self.assertIn("SURVEYSHEET_DATUM", message)
                    self.assertEqual(read_bytes(path), read_bytes(self.files[name]))
                    continue
                back = layer_of(path, **{"DATUM": "NAD27"} if accepted == "transformed" else {})
                added = back.GetFeature(10)
                self.assertEqual(added["label"], "GPS")
                geometry = added.GetGeometryRef().Clone()
                if accepted == "as given":
                    x, y = geometry.GetPoint_2D()
                    self.assertAlmostEqual(x, where[0], places=6)
                    self.assertAlmostEqual(y, where[1], places=6)
                    continue
                geometry.TransformTo(wgs84)
                self.assertLess(metres_apart(where, geometry.GetPoint_2D()), 1.0)

    def test_ogr2ogr_append_from_wgs84(self):
        where = (-97.05, 30.05)
        source = self.path("wells.geojson")
        with open(source, "w") as f:
            json.dump({"type": "FeatureCollection", "features": [
                {"type": "Feature", "properties": {"label": "GPS1", "z": 1.5},
                 "geometry": {"type": "Point", "coordinates": list(where)}}]}, f)
        for datum in ("NAD27", "NONE"):
            with self.subTest(datum=datum):
                path = self.copy("SHEET1.PTB", "A%s.PTB" % datum)
                out = run(["ogr2ogr", "--config", "SURVEYSHEET_DATUM", datum, "-update", "-append", path, source,
                           "-nln", "points"])
                if datum == "NONE":
                    self.assertNotEqual(out.returncode, 0)
                    self.assertIn("SURVEYSHEET_DATUM", out.stderr)
                    self.assertEqual(read_bytes(path), read_bytes(self.files["SHEET1.PTB"]))
                    continue
                self.assertEqual(out.returncode, 0, out.stderr)
                back = run(["ogr2ogr", "--config", "SURVEYSHEET_DATUM", "NAD27", "-f", "GeoJSON", "-t_srs",
                            "EPSG:4326", "/vsistdout/", path, "points", "-fid", "10"])
                added = json.loads(back.stdout)["features"][0]
                self.assertEqual(added["properties"]["label"], "GPS1")
                self.assertLess(metres_apart(where, added["geometry"]["coordinates"]), 1.0)

    def test_text_edit_keeps_untouched_lines(self):
        """Editing one point of a .PTA leaves every other line's bytes: a Z of
        more decimals than written, text past column 40, the header's filler."""
        lines = read_bytes(self.files["SHEET1.PTA"]).split(b"\r\n")
        header = bytearray(lines[0])
        header[14:20] = b"FILLER"
        lines[0] = bytes(header) + b"   HEADER NOTE"
        lines[2] = lines[2][:20] + b" 12345.6789" + lines[2][31:]
        lines[3] = lines[3] + b" dug 1931, capped"
        original = b"\r\n".join(lines)
        path = self.path("KEEP.PTA")
        with open(path, "wb") as f:
            f.write(original)
        ds = edit(path)
        self.assertEqual(set_label(6, "WELL9")(ds.GetLayer(0)), ogr.OGRERR_NONE)
        ds = None
        saved = read_bytes(path).split(b"\r\n")
        before = original.split(b"\r\n")
        self.assertEqual(len(saved), len(before))
        self.assertEqual([i for i in range(len(before)) if saved[i] != before[i]], [6])
        self.assertEqual(saved[6], before[6][:32] + b"WELL9   ")
        points = layer_of(path)
        self.assertEqual(points.GetFeature(2)["z"], shortest_float32(12345.6789))


class ZValues(SheetWork):
    """Z as the file holds it: single precision, handed out as its shortest
    decimal."""

    def test_z_is_the_shortest_decimal_of_its_single(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            for options in ({}, {"Z_AS_GEOMETRY": "YES"}):
                with self.subTest(name=name, options=options):
                    layer = layer_of(self.files[name], **options)
                    defn = layer.GetLayerDefn().GetFieldDefn(layer.GetLayerDefn().GetFieldIndex("z"))
                    self.assertEqual(defn.GetSubType(), ogr.OFSTFloat32)
                    zs = {f["label"]: (f["z"], f.GetGeometryRef().GetZ()) for f in layer}
                    self.assertEqual(zs["CACHE"][0], 632.4)
                    for z, geometry_z in zs.values():
                        self.assertEqual(z, shortest_float32(z))
                        if options:
                            self.assertEqual(geometry_z, z)

    def test_z_through_ogrinfo_csv_and_geopackage(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            with self.subTest(name):
                info = run(["ogrinfo", "-ro", "-al", self.files[name], "points"])
                self.assertEqual(info.returncode, 0, info.stderr)
                # GDAL 3.6 prints a single-precision field with 8 digits: the
                # value is the file's single, without the double's noise.
                shown = info.stdout.split("label (String) = CACHE\n  z (Real(Float32)) = ")[1].split("\n")[0]
                self.assertIn(shown, ("632.4", "632.40002"))
                self.assertNotIn("632.400024", info.stdout)
                csv = self.path(name + ".csv")
                out = run(["ogr2ogr", "-f", "CSV", csv, self.files[name], "points"])
                self.assertEqual(out.returncode, 0, out.stderr)
                with open(csv) as f:
                    rows = f.read().splitlines()
                self.assertIn("CACHE,632.4", rows)
                gpkg = self.path(name + ".gpkg")
                out = run(["ogr2ogr", "-f", "GPKG", gpkg, self.files[name]])
                self.assertEqual(out.returncode, 0, out.stderr)
                copy = gdal.OpenEx(gpkg)
                copied = {f["label"]: f["z"] for f in copy.GetLayerByName("points")}
                copy = None
                self.assertEqual(copied["CACHE"], 632.4)
                back = self.path("BACK" + os.path.splitext(name)[1])
                out = run(["ogr2ogr", "-f", "SurveySheet", back, gpkg])
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(read_bytes(back), read_bytes(self.files[name]))

    def test_z_set_to_what_it_reads_keeps_the_bits(self):
        path = self.copy("SHEET1.PTB")
        ds = edit(path)
        layer = ds.GetLayer(0)
        for feature in layer:
            feature["z"] = float(repr(feature["z"]))
            self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        feature = layer.GetFeature(1)
        feature["z"] = 0.1
        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        self.assertEqual(layer.GetFeature(1)["z"], 0.1)
        ds = layer = None
        self.assertEqual(layer_of(path).GetFeature(1)["z"], 0.1)


class FileKeeping(SheetWork):
    """A save writes the file that was opened and keeps what it was."""

    def test_saved_where_it_was_opened(self):
        elsewhere = self.path("elsewhere")
        os.mkdir(elsewhere)
        decoy = os.path.join(elsewhere, "SHEET1.PTB")
        shutil.copy(self.files["SHEET1.PTB"], decoy)
        original = read_bytes(decoy)
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        os.chdir(self.work)
        ds = edit("SHEET1.PTB")
        driver = ogr.GetDriverByName("SurveySheet")
        created = driver.CreateDataSource("NEW.LNB")
        os.chdir(elsewhere)
        self.assertEqual(set_label(1, "MOVED")(ds.GetLayer(0)), ogr.OGRERR_NONE)
        ds = None
        lines = created.CreateLayer("lines", geom_type=ogr.wkbLineString)
        line = ogr.Feature(lines.GetLayerDefn())
        line.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING (-97 30,-97.01 30.01)"))
        self.assertEqual(lines.CreateFeature(line), ogr.OGRERR_NONE)
        created = lines = None
        self.assertEqual(read_bytes(decoy), original)
        self.assertEqual(labels(layer_of(self.files["SHEET1.PTB"]))[0], "MOVED")
        self.assertEqual(labels(layer_of(decoy))[0], "WELL1")
        self.assertTrue(os.path.exists(self.path("NEW.LNB")))
        self.assertFalse(os.path.exists(os.path.join(elsewhere, "NEW.LNB")))

    @unittest.skipUnless(os.geteuid() == 0, "giving a file another owner needs root")
    def test_mode_and_owner_kept(self):
        path = self.copy("SHEET1.PTB")
        os.chown(path, 1234, 5678)
        os.chmod(path, 0o600)
        ds = edit(path)
        self.assertEqual(set_label(1, "OWNED")(ds.GetLayer(0)), ogr.OGRERR_NONE)
        ds = None
        st = os.stat(path)
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (0o600, 1234, 5678))
        self.assertEqual(labels(layer_of(path))[0], "OWNED")

    def test_hard_link_shows_the_save_or_it_is_refused(self):
        path = self.copy("SHEET1.PTB")
        link = self.path("LINK.PTB")
        os.link(path, link)
        with Messages() as messages:
            ds = edit(path)
            changed = set_label(1, "LINKED")(ds.GetLayer(0)) == ogr.OGRERR_NONE
            saved = changed and ds.GetLayer(0).SyncToDisk() == ogr.OGRERR_NONE
            ds = None
        if saved:
            self.assertEqual(read_bytes(link), read_bytes(path))
            self.assertEqual(labels(layer_of(link))[0], "LINKED")
        else:
            self.assertTrue(any("link" in text for _, text in messages.seen), messages.seen)
            self.assertEqual(read_bytes(path), read_bytes(self.files["SHEET1.PTB"]))
            self.assertEqual(read_bytes(link), read_bytes(self.files["SHEET1.PTB"]))

    def as_nobody(self, path):
        """What an update open by a user other than the file's owner makes
        of path."""
        script = r"""
import json, sys
from osgeo import gdal, ogr
gdal.UseExceptions()
seen = []
gdal.PushErrorHandler(lambda c, n, text: seen.append((c, text)))
try:
    ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR | gdal.OF_UPDATE)
except RuntimeError as error:
    print(json.dumps({"opened": False, "error": str(error)}))
    sys.exit()
layer = ds.GetLayer(0)
writable = layer.TestCapability(ogr.OLCRandomWrite)
feature = layer.GetFeature(1)
feature["label"] = "NOBODY"
set_result = layer.SetFeature(feature)
print(json.dumps({"opened": True, "writable": bool(writable), "set": set_result,
                  "warnings": [t for c, t in seen if c == gdal.CE_Warning],
                  "errors": [t for c, t in seen if c >= gdal.CE_Failure]}))
"""
        # Root may write anything: the open runs as nobody.
        user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.geteuid() == 0 else []
        result = run(user + ["/usr/bin/python3", "-c", script, path])
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_what_cannot_be_written_opens_read_only(self):
        os.chmod(self.work, 0o755)
        open_dir = self.path("open")
        shut_dir = self.path("shut")
        os.mkdir(open_dir, 0o777)
        os.chmod(open_dir, 0o777)
        os.mkdir(shut_dir, 0o755)
        for where, mode in ((open_dir, 0o444), (shut_dir, 0o666)):
            with self.subTest(directory=os.path.basename(where), mode=oct(mode)):
                path = os.path.join(where, "SHEET1.PTB")
                shutil.copy(self.files["SHEET1.PTB"], path)
                os.chmod(path, mode)
                seen = self.as_nobody(path)
                self.assertTrue(seen["opened"], seen)
                self.assertEqual(len(seen["warnings"]), 1, seen)
                self.assertFalse(seen["writable"])
                self.assertNotEqual(seen["set"], ogr.OGRERR_NONE)
                self.assertIn("open for reading only", " ".join(seen["errors"]))
                self.assertEqual(read_bytes(path), read_bytes(self.files["SHEET1.PTB"]))
                self.assertEqual(sorted(os.listdir(where)), ["SHEET1.PTB"])


def run_transaction_call(target, name):
    return outcome(getattr(target, name))


class Transactions(SheetWork):
    """Edits held in a transaction land whole at its commit, or not at all."""

    def test_capabilities(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA", "ROADS.LNB", "ROADS.LNA"):
            with self.subTest(name):
                ds = edit(self.copy(name))
                self.assertTrue(ds.TestCapability(ogr.ODsCTransactions))
                for i in range(ds.GetLayerCount()):
                    self.assertTrue(ds.GetLayer(i).TestCapability(ogr.OLCTransactions))
                ds = None
                self.assertFalse(open_sheet(self.files[name]).TestCapability(ogr.ODsCTransactions))

    def start(self, name, level):
        """A copy of name open for update, and the dataset or its first layer
        in a transaction."""
        path = self.copy(name)
        ds = edit(path)
        target = ds if level == "dataset" else ds.GetLayer(0)
        self.assertEqual(run_transaction_call(target, "StartTransaction"), (True, ""))
        return path, ds, target

    def test_commit_writes_the_edits_held(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            for level in ("dataset", "layer"):
                with self.subTest(name=name, level=level):
                    path, ds, target = self.start(name, level)
                    layer = ds.GetLayer(0)
                    feature = layer.GetFeature(1)
                    feature["z"] = 999.0
                    self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
                    self.assertEqual(set_label(3, "GOOD")(layer), ogr.OGRERR_NONE)
                    self.assertEqual(layer.DeleteFeature(9), ogr.OGRERR_NONE)
                    self.assertEqual(layer.SyncToDisk(), ogr.OGRERR_NONE)
                    self.assertEqual(read_bytes(path), read_bytes(self.files[name]))
                    self.assertEqual(run_transaction_call(target, "CommitTransaction"), (True, ""))
                    self.assertEqual([f.GetFID() for f in layer], list(range(1, 9)))
                    ds = layer = target = None
                    points = layer_of(path)
                    self.assertEqual((points.GetFeature(1)["z"], points.GetFeature(3)["label"],
                                      points.GetFeatureCount()), (999.0, "GOOD", 8))
                    asc_check(self, path)

    def test_refused_edit_in_a_transaction_changes_nothing(self):
        """A refused edit is refused where it is made, inside a transaction
        too, and the transaction is then whole or nothing: a rollback drops
        it, and so does its commit, which fails and names the refusal."""
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            for level, end in (("dataset", "RollbackTransaction"), ("layer", "CommitTransaction")):
                with self.subTest(name=name, level=level, end=end):
                    path, ds, target = self.start(name, level)
                    layer = ds.GetLayer(0)
                    feature = layer.GetFeature(1)
                    feature["z"] = 999.0
                    self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
                    ok, message = outcome(set_label(2, "TWELVECHARSX"), layer)
                    self.assertFalse(ok)
                    self.assertIn("feature 2", message)
                    self.assertIn("8 characters", message)
                    self.assertEqual(layer.GetFeature(2)["label"], "WELL2")
                    ok, message = run_transaction_call(target, end)
                    if end == "CommitTransaction":
                        self.assertFalse(ok)
                        self.assertIn("a change in the transaction was refused", message)
                        self.assertIn("8 characters", message)
                    else:
                        self.assertEqual((ok, message), (True, ""))
                    self.assertEqual(layer.GetFeature(1)["z"], 623.5)
                    ds = layer = target = None
                    points = layer_of(path)
                    self.assertEqual((points.GetFeature(1)["z"], points.GetFeature(2)["label"]), (623.5, "WELL2"))
                    self.assertEqual(read_bytes(path), read_bytes(self.files[name]))

    def test_commit_over_another_save_writes_nothing(self):
        """A commit is a save: refused when another open saved the file since
        the transaction began, and its edits are dropped."""
        for level in ("dataset", "layer"):
            with self.subTest(level=level):
                path, ds, target = self.start("SHEET1.PTB", level)
                layer = ds.GetLayer(0)
                self.assertEqual(set_label(1, "MINE")(layer), ogr.OGRERR_NONE)
                other = edit(path)
                self.assertEqual(set_label(2, "THEIRS")(other.GetLayer(0)), ogr.OGRERR_NONE)
                other = None
                theirs = read_bytes(path)
                ok, message = run_transaction_call(target, "CommitTransaction")
                self.assertFalse(ok)
                self.assertIn(CHANGED_UNDERNEATH, message)
                self.assertEqual(labels(layer)[:2], ["WELL1", "THEIRS"])
                ds = layer = target = None
                self.assertEqual(read_bytes(path), theirs)

    def test_rollback_shows_the_file(self):
        for name in ("SHEET1.PTB", "ROADS.LNA"):
            for level in ("dataset", "layer"):
                with self.subTest(name=name, level=level):
                    path = self.copy(name)
                    ds = edit(path)
                    layer = ds.GetLayer(0)
                    before = ids_and_values(layer)
                    target = ds if level == "dataset" else layer
                    self.assertEqual(run_transaction_call(target, "StartTransaction"), (True, ""))
                    if name == "SHEET1.PTB":
                        feature = layer.GetFeature(1)
                        feature["z"] = 999.0
                        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
                        self.assertEqual(layer.CreateFeature(point_feature(layer, 200.0, 3326000.0)),
                                         ogr.OGRERR_NONE)
                    else:
                        self.assertEqual(add_point_to_line(layer, 1), ogr.OGRERR_NONE)
                    self.assertEqual(layer.DeleteFeature(3), ogr.OGRERR_NONE)
                    self.assertNotEqual(ids_and_values(layer), before)
                    self.assertEqual(run_transaction_call(target, "RollbackTransaction"), (True, ""))
                    self.assertEqual(ids_and_values(layer), before)
                    self.assertEqual(layer.GetFeatureCount(), len(before))
                    ds = layer = target = None
                    self.assertEqual(read_bytes(path), read_bytes(self.files[name]))


SAVE_AT_ONCE = r"""
import sys
from osgeo import gdal, ogr
ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR | gdal.OF_UPDATE)
layer = ds.GetLayer(0)
feature = layer.GetFeature(int(sys.argv[2]))
feature["label"] = "P" + sys.argv[2]
assert layer.SetFeature(feature) == 0
print("ready", flush=True)
sys.stdin.readline()
gdal.PushErrorHandler("CPLQuietErrorHandler")
print("saved" if layer.SyncToDisk() == 0 else gdal.GetLastErrorMsg(), flush=True)
ds = None
"""

SAVE_LOOP = r"""
import sys
from osgeo import gdal, ogr
gdal.UseExceptions()
ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR | gdal.OF_UPDATE)
layer = ds.GetLayer(0)
print("ready", flush=True)
for i in range(100000):
    feature = layer.GetFeature(1 + i % 9)
    feature["label"] = "K%d" % (i % 1000)
    feature["z"] = float(i)
    if layer.SetFeature(feature) != 0 or layer.SyncToDisk() != 0:
        sys.exit("save %d failed: %s" % (i, gdal.GetLastErrorMsg()))
"""


class Kills(SheetWork):
    def test_kills_mid_save_leave_the_file_whole(self):
        folder = self.path("kills")
        os.mkdir(folder)
        path = os.path.join(folder, "K.PTB")
        shutil.copy(self.files["SHEET1.PTB"], path)
        chance = random.Random(28)
        for kill in range(20):
            with self.subTest(kill=kill):
                child = subprocess.Popen(["/usr/bin/python3", "-c", SAVE_LOOP, path],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.addCleanup(child.wait)
                self.addCleanup(lambda c=child: c.poll() is not None or c.kill())
                self.assertEqual(child.stdout.readline(), "ready\n", child.stderr.read() if child.poll() else "")
                try:
                    child.wait(timeout=chance.uniform(0.05, 0.4))
                except subprocess.TimeoutExpired:
                    child.send_signal(signal.SIGKILL)
                self.assertEqual(child.wait(timeout=30), -signal.SIGKILL, child.stderr.read())
                child.stdout.close()
                child.stderr.close()
                points = layer_of(path)
                self.assertEqual(points.GetFeatureCount(), 9)
                points = None
                asc_check(self, path)
                edit(path)  # the next open, closed at once
                self.assertEqual(os.listdir(folder), ["K.PTB"])

    def test_stale_temporary_removed_at_the_next_open(self):
        """A save killed after its temporary got a name leaves it beside the
        file: the next open for update removes it, and nothing else."""
        folder = self.path("stale")
        os.mkdir(folder)
        path = os.path.join(folder, "K.PTB")
        shutil.copy(self.files["SHEET1.PTB"], path)
        gone = subprocess.Popen(["true"])
        gone.wait()
        names = {"stale": ".K.PTB.%d.3.0badf00d.tmp" % gone.pid,
                 "live": ".K.PTB.%d.3.0badf00d.tmp" % os.getpid(),
                 "other": ".K.PTB.notes", "another file's": ".L.PTB.%d.3.0badf00d.tmp" % gone.pid}
        for name in names.values():
            shutil.copy(path, os.path.join(folder, name))
        layer_of(path)  # an open for reading leaves them
        self.assertEqual(len(os.listdir(folder)), 5)
        edit(path)
        self.assertEqual(sorted(os.listdir(folder)), sorted(["K.PTB"] + [names[k] for k in names if k != "stale"]))


if __name__ == "__main__":
    unittest.main()
