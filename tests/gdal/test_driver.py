"""The SurveySheet driver through the real GDAL clients: ogrinfo, ogr2ogr and
the Python bindings, with the plugin loaded from GDAL_DRIVER_PATH.

What the programs write for the same files is the reference: ascexport's text
for every version-2 file, ascimport's version-2 files for the text files.
Run by CTest with /usr/bin/python3 (Debian's python3-gdal) and ASC_SOURCE,
ASCIMPORT and ASCEXPORT in the environment.
"""
import glob
import gzip
import json
import math
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

from osgeo import gdal, ogr, osr

gdal.UseExceptions()

SOURCE = os.environ["ASC_SOURCE"]
ASCIMPORT = os.environ["ASCIMPORT"]
ASCEXPORT = os.environ["ASCEXPORT"]
SAMPLES = os.path.join(SOURCE, "samples")
GOLDEN = os.path.join(SOURCE, "tests")


def golden(pattern):
    return sorted(glob.glob(os.path.join(GOLDEN, pattern)))


def kind(path):
    return os.path.splitext(path)[1].upper()


def open_sheet(path, **options):
    oo = ["%s=%s" % item for item in options.items()]
    return gdal.OpenEx(path, gdal.OF_VECTOR, allowed_drivers=["SurveySheet"], open_options=oo)


def open_error(path):
    """The error text of a file the driver refuses, or None when it opens."""
    try:
        open_sheet(path)
    except RuntimeError as error:
        return str(error)
    return None


def run(args, cwd=None, stdin=None, env=None):
    return subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, text=True, env=env)


# ---- Reading the programs' text ----------------------------------------------

def text_lines(path):
    with open(path, "rb") as f:
        data = f.read().split(b"\x1a")[0].decode("latin-1")
    return [line.rstrip("\r") for line in data.split("\n")][:-1 if data.endswith("\n") else None]


def packed_degrees(packed):
    """Degrees of a packed angle DDDMMSSttt, each part with the angle's sign."""
    sign = -1 if packed < 0 else 1
    p = abs(packed)
    return sign * (p // 10000000 + (p // 100000 % 100) / 60 + p % 100000 / 3600000)


def exported_points(path):
    """Header corners and (lon east, lat, z text, label) of a written .PTA."""
    lines = text_lines(path)
    header = lines[0]
    rows = [tuple(int(header[20 + 9 * r + a:20 + 9 * r + b]) for a, b in ((0, 5), (5, 7), (7, 9)))
            for r in range(4)]
    points = []
    for line in lines[1:]:
        line = line.ljust(40)
        points.append((-packed_degrees(int(line[0:10])), packed_degrees(int(line[10:20])),
                       line[21:31], line[32:40].rstrip()))
    return rows, points


def exported_lines(path):
    """Runs of (lon east, lat) under one label of a written .LNA; None for a
    point written with asterisks."""
    lines, previous = [], None
    for line in text_lines(path)[1:]:
        line = line.ljust(32)
        point = None
        if "*" not in line[:24]:
            f = [int(line[a:b]) for a, b in ((0, 3), (3, 6), (6, 12), (12, 15), (15, 18), (18, 24))]
            point = (-(f[0] + f[1] / 60 + f[2] / 3600000), f[3] + f[4] / 60 + f[5] / 3600000)
        if line[24:32] != previous:
            lines.append([])
            previous = line[24:32]
        lines[-1].append(point)
    return lines


def dms_degrees(row):
    return row[0] + row[1] / 60 + row[2] / 3600


def export(path, work):
    """ascexport's text for a version-2 file, or None when it refuses it."""
    shutil.copy(path, os.path.join(work, "IN" + kind(path)))
    answers = "IN\nOUT\n\n\n" if kind(path) == ".PTB" else "\nIN\nOUT\n\n"
    out = os.path.join(work, "OUT" + (".PTA" if kind(path) == ".PTB" else ".LNA"))
    if os.path.exists(out):
        os.remove(out)
    run([ASCEXPORT], cwd=work, stdin=answers)
    return out if os.path.exists(out) else None


def features(path, layer_name=None, **options):
    ds = open_sheet(path, **options)
    layer = ds.GetLayerByName(layer_name) if layer_name else ds.GetLayer(0)
    return [f for f in layer], layer.GetSpatialRef().Clone()


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="gdal-test-")
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, name):
        return os.path.join(self.work, name)


def sample_files(work):
    """The bundled samples, and their version-2 files as ascimport writes them."""
    for name in ("SHEET1.PTA", "ROADS.LNA"):
        shutil.copy(os.path.join(SAMPLES, name), work)
    with open(os.path.join(SAMPLES, "import.answers")) as answers:
        subprocess.run([ASCIMPORT], cwd=work, stdin=answers, capture_output=True, check=True)
    return {name: os.path.join(work, name) for name in ("SHEET1.PTA", "ROADS.LNA", "SHEET1.PTB", "ROADS.LNB")}


# Files the whole-file readers refuse, with the record or line they name.
DAMAGED = {
    "damaged_boundary_files/before/BADBYTE.LNB": "record 4",
    "damaged_boundary_files/before/CUT.LNB": "record 5",
    "damaged_boundary_files/before/MANYLINE.LNB": "501 lines, more than the 500",
    "damaged_boundary_files/before/MANYPTS.LNB": "8001 boundary points, more than the 8000",
    "damaged_boundary_files/before/NOWORDS.LNB": "record 5",
    "damaged_boundary_files/before/PASTEND.LNB": "record 4",
    "damaged_point_files/before/BADBYTE.PTB": "record 3",
    "damaged_point_files/before/CUT.PTB": "record 4",
    "damaged_point_files/before/FARCORNR.PTB": "record 3",
    "damaged_point_files/before/FARPOINT.PTB": "point 2",
    "damaged_point_files/before/NOLABELS.PTB": "record 5",
    "damaged_point_files/before/SHORT.PTB": "record 4",
    "damaged_point_files/before/TOOMANY.PTB": "501 points, more than the 500",
    "not_a_record_file/before/TEXT.PTB": "header byte",
    "output_replaces_existing_file/before/SHEET1.PTA": "line 1",
    "title_block_unreadable/before/SHORTTTL.PTB": "record 2",
    "version_record_missing/before/EMPTY.LNB": "record 1",
    "boundary_angle_beyond_32_bits/before/FAR.LNA": "line 3",
    "boundary_file_without_title/before/NOTITLE.LNA": "line 1",
    "boundary_line_limit/before/L501.LNA": "more than 500 lines",
    "boundary_point_limit/before/B8001.LNA": "more than 8000 boundary points",
    "existing_outputs_replaced/before/ROADS.LNB": "header byte",
    "existing_outputs_replaced/before/SHEET1.PTB": "header byte",
    "input_found_ignoring_case/before/SHEET1.PTB": "header byte",
    "input_found_ignoring_case/after/SHEET1.PTB": "header byte",
    "point_store_limit/before/P501.PTA": "more than 500 points",
    "unreadable_boundary_line/before/BADLINE.LNA": "line 3",
    "unreadable_header_line/before/HDR.PTA": "line 1",
    "unreadable_point_line_after_written_file/before/BAD.PTA": "line 3",
    # Files the dialogues take (the operator types other corners, or the
    # exporter carries 60 seconds into a minute) but whose values are damage.
    "corner_degrees_beyond_16_bits/before/SHEET3.PTA": "line 1: the corners do not bound a sheet",
    "corner_typed_with_single_blanks/before/SHEET3.PTA": "line 1: the corners do not bound a sheet",
    "input_ends_at_corner_row/before/SHEET3.PTA": "line 1: the corners do not bound a sheet",
    "new_corners_in_column_form/before/SHEET3.PTA": "line 1: the corners do not bound a sheet",
    "new_corners_in_comma_form/before/SHEET3.PTA": "line 1: the corners do not bound a sheet",
    "point_outside_projection_names_its_line/before/SHEET1.PTA": "the point is outside the projection range",
    "sheet_corners_outside_projection/before/WIDE.PTA": "line 1: the sheet corners are outside the projection range",
    "packed_angles_split/before/ANGLES.LNB": "record 6 (points): point 1: an angle has minutes or seconds of 60",
}


def case_name(path):
    return "/".join(path.split(os.sep)[-3:])


class Driver(unittest.TestCase):
    def test_listed_with_its_capabilities(self):
        out = run(["ogrinfo", "--formats"]).stdout
        self.assertIn("SurveySheet -vector- (rw+v): Survey sheet observed point and boundary files", out)
        out = run(["ogrinfo", "--format", "SurveySheet"]).stdout
        for word in ("Z_AS_GEOMETRY", "DATUM", "SCALE", "UNITS", "CORNERS", "pta ptb lna lnb"):
            self.assertIn(word, out)

    def test_identified_by_extension_and_header(self):
        with tempfile.TemporaryDirectory() as work:
            files = sample_files(work)
            for name in ("sheet1.ptb", "Roads.Lnb", "SHEET1.pta", "roads.LNA"):
                original = files[name.upper()]
                shutil.copy(original, os.path.join(work, "x" + name))
                ds = gdal.OpenEx(os.path.join(work, "x" + name), gdal.OF_VECTOR)
                self.assertEqual(ds.GetDriver().ShortName, "SurveySheet", name)
            # Another extension, or a record file's extension without its
            # header byte, is not taken.
            shutil.copy(files["SHEET1.PTB"], os.path.join(work, "SHEET1.BIN"))
            self.assertEqual(gdal.IdentifyDriverEx(os.path.join(work, "SHEET1.BIN")), None)
            with open(os.path.join(work, "TEXT.PTB"), "w") as f:
                f.write("not a record file\n")
            self.assertEqual(gdal.IdentifyDriverEx(os.path.join(work, "TEXT.PTB")), None)


class ReadVersion2(Work):
    """Every version-2 file: what the driver serves against ascexport's text."""

    def files(self):
        return (golden("ascexport/golden/*/before/*.PTB") + golden("ascexport/golden/*/before/*.ptb")
                + golden("ascexport/golden/*/before/*.LNB") + golden("ascimport/golden/*/after/*.PTB")
                + golden("ascimport/golden/*/after/*.LNB") + golden("ascimport/golden/*/before/*.PTB")
                + golden("ascimport/golden/*/before/*.LNB"))

    def test_every_file_agrees_with_the_exporter(self):
        opened = 0
        for path in self.files():
            with self.subTest(case_name(path)):
                out = export(path, self.work)
                error = open_error(path)
                if error is not None:
                    self.assertIn(case_name(path), DAMAGED)
                    self.assertIn(DAMAGED[case_name(path)], error)
                    continue
                opened += 1
                self.assertIsNotNone(out, "the exporter refused it")
                if kind(path) == ".PTB":
                    self.check_points(path, out)
                else:
                    self.check_lines(path, out)
        self.assertGreater(opened, 20)

    def check_points(self, path, out):
        rows, expected = exported_points(out)
        points, grid = features(path, "points")
        self.assertEqual(len(points), len(expected))
        geographic = grid.CloneGeogCS()
        geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        to_geo = osr.CoordinateTransformation(grid, geographic)
        for feature, (lon, lat, z, label) in zip(points, expected):
            g = feature.GetGeometryRef()
            plon, plat, _ = to_geo.TransformPoint(g.GetX(), g.GetY())
            # The exporter's inverse series (within 0.0012") and its cut to
            # the thousandth of a second.
            self.assertLess(abs(plon - lon) * 3600, 0.0025, feature.GetFID())
            self.assertLess(abs(plat - lat) * 3600, 0.0025, feature.GetFID())
            if "*" not in z:  # a Z the text columns cannot hold
                self.assertLessEqual(abs(feature["z"] - float(z)), 0.00005 + abs(float(z)) * 1.2e-7, feature.GetFID())
            self.assertEqual(feature["label"], label)
        self.assertEqual([features(path, "sheet")[0][0][f] for f in ("south", "north", "west", "east")],
                         ["%d,%d,%d" % r for r in rows])
        if "ascimport" in path or "ascexport" not in path:
            self.check_corners(path, rows, grid)

    def check_corners(self, path, rows, grid):
        """The sheet's corners, put by PROJ where the exporter puts them, in
        a file the importer wrote (whose corners come back exactly)."""
        sheet, _ = features(path, "sheet")
        ring = sheet[0].GetGeometryRef().GetGeometryRef(0)
        geographic = grid.CloneGeogCS()
        geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        to_grid = osr.CoordinateTransformation(geographic, grid)
        south, north, west, east = (dms_degrees(r) for r in rows)
        for i, (lon, lat) in enumerate(((west, south), (west, north), (east, north), (east, south))):
            x, y, _ = to_grid.TransformPoint(-lon, lat)
            # The series differ from PROJ by up to 0.31 m, and the file holds
            # the series' value + 0.5 cut toward zero.
            for stored, exact in ((ring.GetX(i), x), (ring.GetY(i), y)):
                lowest = math.trunc(exact - 0.31 + 0.5)
                highest = math.trunc(exact + 0.31 + 0.5)
                self.assertTrue(lowest <= stored <= highest, "%s corner %d: %r against %r" % (path, i, stored, exact))

    def check_lines(self, path, out):
        expected = exported_lines(out)
        lines, _ = features(path)
        served = [f.GetGeometryRef().GetPoints() for f in lines]
        served = [line for line in served if line]  # the exporter writes nothing for an empty line
        self.assertEqual([len(line) for line in served], [len(line) for line in expected])
        for line, points in zip(served, expected):
            for (x, y), point in zip(line, points):
                if point is not None:
                    self.assertAlmostEqual(x, point[0], delta=1e-9)
                    self.assertAlmostEqual(y, point[1], delta=1e-9)


class ReadText(Work):
    """Every text file against the importer's reading of it."""

    def test_samples_read_exactly(self):
        files = sample_files(self.work)
        rows, expected = exported_points(files["SHEET1.PTA"])
        points, srs = features(files["SHEET1.PTA"], "points")
        self.assertTrue(srs.IsGeographic())
        self.assertEqual(len(points), 9)
        for feature, (lon, lat, z, label) in zip(points, expected):
            g = feature.GetGeometryRef()
            self.assertEqual((g.GetX(), g.GetY()), (lon, lat))
            self.assertEqual("%10.4f" % feature["z"], z)
            self.assertEqual(feature["label"], label)
        lines, _ = features(files["ROADS.LNA"])
        self.assertEqual([f.GetGeometryRef().GetPoints() for f in lines], exported_lines(files["ROADS.LNA"]))
        self.assertEqual([(f["line"], f["label"]) for f in lines], [(1, "ROAD 12"), (2, "CREEK"), (3, "FENCE")])

    def test_sheet_z_range_is_the_importers(self):
        """A .PTA's sheet layer gives the Z range ascimport writes into its
        .PTB, formed from the range's start values: a Z beyond them leaves one."""
        header = text_lines(os.path.join(SAMPLES, "SHEET1.PTA"))[0]
        for zs, expected in ((("3.0", "-1.5", "7.25"), (-1.5, 7.25)), (("1.0E30", "2.0E30"), (9e20, 2e30)),
                             (("-1.0E30", "-2.0E30"), (-2e30, -9e20))):
            with self.subTest(zs=zs):
                with open(self.path("Z.PTA"), "w", newline="") as f:
                    f.write(header + "\r\n" + "".join(" 970312345 300405500 %10s WELL%d   \r\n" % (z, i)
                                                     for i, z in enumerate(zs)))
                if os.path.exists(self.path("Z.PTB")):
                    os.remove(self.path("Z.PTB"))
                run([ASCIMPORT], cwd=self.work, stdin="Z\nN\nZ\nNONE\nNONE\n")
                for name in ("Z.PTA", "Z.PTB"):
                    sheet, _ = features(self.path(name), "sheet")
                    self.assertEqual((sheet[0]["zmin"], sheet[0]["zmax"]), expected, name)

    def test_every_file_agrees_with_the_importer(self):
        """Where a golden run imported a text file into a version-2 file of the
        same name, the exporter's text of that file agrees with the driver's
        reading of the text: exactly for boundary points, within the whole-metre
        rounding of the version-2 file (0.1") for observed points."""
        compared = 0
        for path in (golden("ascimport/golden/*/before/*.PTA") + golden("ascimport/golden/*/before/*.LNA")
                     + golden("ascexport/golden/*/before/*.PTA")):
            with self.subTest(case_name(path)):
                error = open_error(path)
                if error is not None:
                    self.assertIn(case_name(path), DAMAGED)
                    self.assertIn(DAMAGED[case_name(path)], error)
                    continue
                imported = os.path.join(os.path.dirname(os.path.dirname(path)), "after",
                                        os.path.basename(path)[:-1] + "B")
                served, _ = features(path)
                namesakes = [p for p in os.listdir(os.path.dirname(path)) if p.upper() == os.path.basename(path)]
                if not os.path.exists(imported) or len(namesakes) > 1:
                    continue
                out = export(imported, self.work)
                if out is None:
                    continue  # that run left an older file of the name, not one it wrote
                compared += 1
                if kind(path) == ".LNA":
                    lines = [f.GetGeometryRef().GetPoints() for f in served]
                    self.assertEqual([line for line in lines if line], exported_lines(out))
                else:
                    _, expected = exported_points(out)
                    self.assertEqual(len(served), len(expected))
                    for feature, (lon, lat, z, label) in zip(served, expected):
                        g = feature.GetGeometryRef()
                        self.assertLess(abs(g.GetX() - lon) * 3600, 0.1)
                        self.assertLess(abs(g.GetY() - lat) * 3600, 0.1)
                        self.assertEqual(feature["label"], label)
                os.remove(out)
        self.assertGreater(compared, 10)


class Options(Work):
    def test_crs_of_each_kind(self):
        files = sample_files(self.work)
        _, grid = features(files["SHEET1.PTB"], "points")
        proj = grid.ExportToProj4()
        for term in ("+proj=tmerc", "+lat_0=0", "+lon_0=-97.0625", "+k=0.9996", "+x_0=0", "+y_0=0",
                     "+ellps=clrk66", "+units=m"):
            self.assertIn(term, proj)
        self.assertIn("Not specified (based on Clarke 1866 ellipsoid)", grid.ExportToWkt(["FORMAT=WKT2"]))
        for name in ("SHEET1.PTA", "ROADS.LNA", "ROADS.LNB"):
            _, srs = features(files[name])
            self.assertTrue(srs.IsGeographic(), name)
            self.assertIn("+proj=longlat +ellps=clrk66", srs.ExportToProj4())
        _, srs = features(files["ROADS.LNB"], DATUM="NAD27")
        self.assertEqual(srs.GetAuthorityCode(None), "4267")
        _, grid = features(files["SHEET1.PTB"], DATUM="NAD27")
        self.assertEqual(grid.GetAuthorityCode("GEOGCS"), "4267")
        # NAD27 lets GDAL transform to WGS 84.
        wgs84 = osr.SpatialReference()
        wgs84.ImportFromEPSG(4326)
        wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        lon, lat, _ = osr.CoordinateTransformation(grid, wgs84).TransformPoint(874, 3326162)
        self.assertAlmostEqual(lon, -97.053, delta=0.01)
        with self.assertRaisesRegex(RuntimeError, "DATUM=WGS84"):
            open_sheet(files["SHEET1.PTB"], DATUM="WGS84")

    def test_z_as_geometry(self):
        files = sample_files(self.work)
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            flat, _ = features(files[name], "points")
            solid, _ = features(files[name], "points", Z_AS_GEOMETRY="YES")
            self.assertEqual(flat[0].GetGeometryRef().GetCoordinateDimension(), 2)
            for a, b in zip(flat, solid):
                g = b.GetGeometryRef()
                self.assertEqual(g.GetGeometryType(), ogr.wkbPoint25D)
                self.assertEqual((g.GetX(), g.GetY(), g.GetZ()), (a.GetGeometryRef().GetX(),
                                                                   a.GetGeometryRef().GetY(), a["z"]))

    def test_summary_counts_and_filters(self):
        files = sample_files(self.work)
        out = run(["ogrinfo", "-so", "-ro", files["SHEET1.PTB"], "points"]).stdout
        self.assertIn("Feature Count: 9", out)
        ds = open_sheet(files["SHEET1.PTB"])  # the layers live as long as their dataset
        layer = ds.GetLayer(0)
        self.assertTrue(layer.TestCapability(ogr.OLCFastFeatureCount))
        out = run(["ogrinfo", "-ro", "-q", "-where", "label = 'WELL2'", files["SHEET1.PTB"], "points"]).stdout
        self.assertIn("OGRFeature(points):2", out)
        self.assertEqual(out.count("OGRFeature"), 1)
        layer.SetSpatialFilterRect(0, 3320000, 6000, 3340000)
        everything, _ = features(files["SHEET1.PTB"])
        self.assertEqual(sorted(f["label"] for f in layer),
                         sorted(f["label"] for f in everything if f.GetGeometryRef().GetX() >= 0))
        self.assertEqual(layer.GetFeatureCount(), len([f for f in layer]))
        self.assertFalse(layer.TestCapability(ogr.OLCFastFeatureCount))
        lines = open_sheet(files["ROADS.LNB"])
        self.assertEqual(lines.GetLayer(0).GetFeature(3)["line"], 3)


class RoundTrips(Work):
    def translate(self, *args):
        result = run(["ogr2ogr"] + list(args))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def same_bytes(self, a, b):
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()

    def test_point_files_through_geopackage(self):
        """Every version-2 observed point file the importer wrote comes back
        byte for byte from a GeoPackage with its sheet layer."""
        files = list(sample_files(self.work).values()) + golden("ascimport/golden/*/after/*.PTB")
        opening = [f for f in files if kind(f) == ".PTB" and open_error(f) is None]
        self.assertGreaterEqual(len(opening), 21)  # as many as open today: a lost file fails
        for path in opening:
            with self.subTest(case_name(path)):
                gpkg, back = self.path("sheet.gpkg"), self.path("BACK.PTB")
                self.translate("-f", "GPKG", gpkg, path)
                self.translate("-f", "SurveySheet", back, gpkg)
                self.assertTrue(self.same_bytes(back, path))
                os.remove(gpkg)
                os.remove(back)

    def test_title_words_travel_in_the_sheet_layer(self):
        files = sample_files(self.work)
        gpkg, back = self.path("sheet.gpkg"), self.path("TITLED.PTB")
        self.translate("-f", "GPKG", gpkg, files["SHEET1.PTB"])
        ds = gdal.OpenEx(gpkg, gdal.OF_VECTOR | gdal.OF_UPDATE)
        layer = ds.GetLayerByName("sheet")
        feature = layer.GetNextFeature()
        feature["title"] = "CREEK SURVEY 1987"
        layer.SetFeature(feature)
        ds = None
        self.translate("-f", "SurveySheet", back, gpkg)
        sheet, _ = features(back, "sheet")
        self.assertEqual((sheet[0]["title"], sheet[0]["units"]), ("CREEK SURVEY 1987", "FEET"))
        with open(back, "rb") as a, open(files["SHEET1.PTB"], "rb") as b:
            titled, original = a.read(), b.read()
        self.assertEqual(len(titled), len(original))
        self.assertEqual(titled.replace(b"CREEK SURVEY 1987", b" " * 17), original)

    def test_boundary_files_through_geojson(self):
        files = list(sample_files(self.work).values()) + golden("ascimport/golden/*/after/*.LNB")
        opening = [f for f in files if kind(f) == ".LNB" and open_error(f) is None]
        self.assertGreaterEqual(len(opening), 12)  # as many as open today: a lost file fails
        for path in opening:
            with self.subTest(case_name(path)):
                geojson, back = self.path("lines.geojson"), self.path("BACK.LNB")
                self.translate("-f", "GeoJSON", geojson, path)
                self.translate("-f", "SurveySheet", back, geojson)
                self.assertTrue(self.same_bytes(back, path))
                os.remove(geojson)
                os.remove(back)

    def test_each_direction_writes_the_programs_bytes(self):
        """.PTA -> .PTB as ascimport writes it, .PTB -> .PTA as ascexport
        writes it, and the boundary files likewise."""
        files = sample_files(self.work)
        os.mkdir(self.path("out"))
        for source, target, reference in (("SHEET1.PTA", "SHEET1.PTB", "SHEET1.PTB"),
                                          ("ROADS.LNA", "ROADS.LNB", "ROADS.LNB"),
                                          ("SHEET1.PTB", "E.PTA", None), ("ROADS.LNB", "E.LNA", None)):
            with self.subTest(source):
                out = self.path("out/" + target)
                self.translate("-f", "SurveySheet", out, files[source])
                expected = files[reference] if reference else export(files[source], self.work)
                self.assertTrue(self.same_bytes(out, expected))

    def test_sheet_from_creation_options(self):
        files = sample_files(self.work)
        geojson = self.path("points.geojson")
        self.translate("-f", "GeoJSON", geojson, files["SHEET1.PTA"], "points")
        given = self.path("GIVEN.PTB")
        self.translate("-f", "SurveySheet", given, geojson, "-lco", "SCALE=24000", "-lco", "UNITS=FEET",
                       "-lco", "SOUTH=30,0,0", "-lco", "NORTH=30,7,30", "-lco", "WEST=97,7,30", "-lco", "EAST=97")
        self.assertTrue(self.same_bytes(given, files["SHEET1.PTB"]))
        # From the points' extent, outward to whole minutes.
        extent = self.path("EXTENT.PTB")
        self.translate("-f", "SurveySheet", extent, geojson, "-lco", "SCALE=50000", "-lco", "CORNERS=EXTENT")
        sheet, _ = features(extent, "sheet")
        points, _ = features(files["SHEET1.PTA"], "points")
        xs = [f.GetGeometryRef().GetX() for f in points]
        ys = [f.GetGeometryRef().GetY() for f in points]
        rows = [sheet[0][name] for name in ("south", "north", "west", "east")]
        self.assertEqual(rows, ["%d,%d,0" % divmod(m, 60) for m in (
            math.floor(min(ys) * 60), math.ceil(max(ys) * 60), math.ceil(-min(xs) * 60), math.floor(-max(xs) * 60))])
        self.assertEqual(sheet[0]["scale"], 50000)
        self.assertEqual(sheet[0]["units"], "")

    def test_reprojected_input(self):
        """Points on a UTM grid, turned back into longitudes and latitudes by
        GDAL with -t_srs and projected by the driver onto the sheet."""
        files = sample_files(self.work)
        utm = self.path("utm.gpkg")
        self.translate("-f", "GPKG", utm, files["SHEET1.PTA"], "-s_srs", "EPSG:4267", "-t_srs", "EPSG:26714")
        out = self.path("MOVED.PTB")
        self.translate("-f", "SurveySheet", out, utm, "-t_srs", "EPSG:4267")
        original, _ = features(files["SHEET1.PTB"], "points")
        moved, _ = features(out, "points")
        self.assertEqual(len(moved), len(original))
        for a, b in zip(original, moved):
            # PROJ's exact projection and the series, and whole metres.
            self.assertLessEqual(abs(a.GetGeometryRef().GetX() - b.GetGeometryRef().GetX()), 2.0)
            self.assertLessEqual(abs(a.GetGeometryRef().GetY() - b.GetGeometryRef().GetY()), 2.0)


class Refusals(Work):
    """Whatever the file cannot hold is refused before anything is written;
    an older file of that name stays as it was."""

    def geojson(self, name, geometries, properties=None):
        path = self.path(name)
        with open(path, "w") as f:
            # Longitudes and latitudes on Clarke 1866 (NAD27), as the files hold them.
            json.dump({"type": "FeatureCollection",
                       "crs": {"type": "name", "properties": {"name": "EPSG:4267"}}, "features": [
                {"type": "Feature", "geometry": g, "properties": (properties or (lambda i: {}))(i)}
                for i, g in enumerate(geometries)]}, f)
        return path

    def points(self, n, lon=-97.06, lat=30.06):
        return [{"type": "Point", "coordinates": [lon + i * 1e-5, lat]} for i in range(n)]

    SHEET = ["-lco", "SCALE=24000", "-lco", "SOUTH=30", "-lco", "NORTH=30,7,30", "-lco", "WEST=97,7,30",
             "-lco", "EAST=97"]

    def test_refusals(self):
        line = lambda n: {"type": "LineString", "coordinates": [[-97 - i * 1e-6, 30] for i in range(n)]}
        cases = [
            ("P501.PTB", self.geojson("p501.geojson", self.points(501)), self.SHEET,
             "feature 501: more than 500 points in the file"),
            ("L.LNB", self.geojson("b8001.geojson", [line(4000), line(4001)]), [],
             "feature 2: more than 8000 boundary points in the file"),
            ("L.LNB", self.geojson("l501.geojson", [line(1)] * 501), [], "feature 501: more than 500 lines in the file"),
            ("LONG.PTB", self.geojson("label.geojson", self.points(2), lambda i: {"label": "WELL" * (i + 2)}),
             self.SHEET, 'feature 2: label "WELLWELLWELL" is longer than the 8 characters'),
            ("FAR.PTB", self.geojson("far.geojson", self.points(1) + self.points(1, lon=-110)), self.SHEET,
             "feature 2: the point is outside the projection range"),
            ("WIDE.PTB", self.geojson("wide.geojson", self.points(1)), self.SHEET[:-2] + ["-lco", "EAST=80"],
             "sheet corners are outside the projection range"),
            ("POLY.PTB", self.geojson("polygon.geojson", [{"type": "Polygon", "coordinates": [
                [[-97, 30], [-97, 30.1], [-97.1, 30.1], [-97, 30]]]}]), self.SHEET, "Polygon geometries"),
            ("PTS.LNB", self.geojson("pts.geojson", self.points(3)), [], "Point geometries"),
            ("MIXED.PTB", self.geojson("mixed.geojson", self.points(1) + [line(2)]), self.SHEET,
             "feature 2 is LINESTRING, not a point"),
            ("NOSCALE.PTB", self.geojson("noscale.geojson", self.points(1)), self.SHEET[2:],
             "layer noscale: the sheet's scale is not given; give the layer creation option SCALE"),
            ("NOCORNER.PTB", self.geojson("nocorner.geojson", self.points(1)), self.SHEET[:2],
             "layer nocorner: the sheet's corners are not given"),
            ("UNITS.PTB", self.geojson("units.geojson", self.points(1)), self.SHEET + ["-lco", "UNITS=METRES"],
             "longer than the 4 characters"),
            ("GRID.LNB", self.geojson("grid.geojson", [line(2)]), ["-a_srs", "+proj=tmerc +lon_0=-97 +k=0.9996 +ellps=clrk66 +units=m"], "not grid coordinates"),
            ("OTHER.PTB", self.geojson("other.geojson", self.points(1)), self.SHEET + ["-a_srs", "EPSG:32614"],
             "the file's datum is not known, so no transformation"),
            ("BIG.PTA", self.geojson("big.geojson", self.points(1), lambda i: {"z": 123456.5}),
             ["-lco", "SOUTH=30", "-lco", "NORTH=30,7,30", "-lco", "WEST=97,7,30", "-lco", "EAST=97"],
             "feature 1: a value does not fit the text file's columns"),
            ("EASTERN.LNA", self.geojson("eastern.geojson", [{"type": "LineString", "coordinates": [
                [-97, 30], [150, 30]]}]), [], "feature 1: a value does not fit the text file's columns"),
            # Text a file cannot hold, named with the feature and the character.
            ("LF.PTA", self.geojson("lf.geojson", self.points(3), lambda i: {"label": ["A", "B", "C\nD"][i]}),
             self.SHEET, 'feature 3: label "C\\x0AD" holds the control character 0x0A'),
            ("CRLF.PTB", self.geojson("crlf.geojson", self.points(1), lambda i: {"label": "AB\r\n"}),
             self.SHEET, 'feature 1: label "AB\\x0D\\x0A" holds the control character 0x0D'),
            ("EOF.PTA", self.geojson("eof.geojson", self.points(1), lambda i: {"label": "A\x1a"}),
             self.SHEET, "holds the control character 0x1A"),
            ("CAFE.PTB", self.geojson("cafe.geojson", self.points(2), lambda i: {"label": ["WELL", "Ωmega"][i]}),
             self.SHEET, 'feature 2: label "Ωmega" holds "Ω" (U+03A9), which the file\'s encoding ISO-8859-1 cannot hold'),
            ("UNITSLF.PTA", self.geojson("unitslf.geojson", self.points(1)), self.SHEET + ["-lco", "UNITS=M\n"],
             'UNITS "M\\x0A" holds the control character 0x0A'),
            ("HUGEZ.PTB", self.geojson("hugez.geojson", self.points(2), lambda i: {"z": [1.0, 1e39][i]}),
             self.SHEET, "feature 2: Z 1e+39 does not fit a single-precision value"),
            # Sheets that bound nothing, scales below 1, positions that are none.
            ("NEG.PTA", self.geojson("neg.geojson", self.points(1)), self.SHEET[2:] + ["-lco", "SCALE=-5"],
             "SCALE=-5: a map scale is a whole number above 0"),
            ("ZERO.PTB", self.geojson("zero.geojson", self.points(1)), self.SHEET[2:] + ["-lco", "SCALE=0"],
             "SCALE=0: a map scale is a whole number above 0"),
            ("CROSS.PTB", self.geojson("cross.geojson", self.points(1)),
             ["-lco", "SCALE=24000", "-lco", "SOUTH=30,7,30", "-lco", "NORTH=30", "-lco", "WEST=97,7,30",
              "-lco", "EAST=97"], "the corners do not bound a sheet (south below north, west of east)"),
            ("FLAT.PTA", self.geojson("flat.geojson", self.points(1)),
             ["-lco", "SOUTH=30", "-lco", "NORTH=30,7,30", "-lco", "WEST=97", "-lco", "EAST=97"],
             "the corners do not bound a sheet (south below north, west of east)"),
            ("POLE.PTA", self.geojson("pole.geojson", self.points(1)),
             ["-lco", "SOUTH=30", "-lco", "NORTH=95", "-lco", "WEST=97,7,30", "-lco", "EAST=97"],
             "a latitude lies beyond 90 degrees north or south"),
            ("MIN60.PTA", self.geojson("min60.geojson", self.points(1)),
             ["-lco", "SOUTH=30", "-lco", "NORTH=30,7,30", "-lco", "WEST=97,60,0", "-lco", "EAST=97"],
             "an angle has minutes or seconds of 60 or more"),
            ("N95.PTA", self.geojson("n95.geojson", self.points(1) + self.points(1, lat=95)), self.SHEET,
             "feature 2: longitude -97.06, latitude 95 is not a position in degrees"),
            ("S91.PTA", self.geojson("s91.geojson", self.points(1, lat=-91)), ["-lco", "CORNERS=EXTENT"],
             "feature 1: longitude -97.06, latitude -91 is not a position in degrees"),
            ("FARLINE.LNB", self.geojson("farline.geojson", [{"type": "LineString", "coordinates": [
                [-97, 30], [-97, 95]]}]), [], "feature 1, point 2: longitude -97, latitude 95 is not a position"),
            ("EXTGRID.PTB", self.geojson("extgrid.geojson", self.points(1)),
             ["-lco", "SCALE=24000", "-lco", "CORNERS=EXTENT", "-a_srs",
              "+proj=tmerc +lon_0=-97 +k=0.9996 +ellps=clrk66 +units=m"], "CORNERS=EXTENT needs longitudes"),
        ]
        for target, source, options, message in cases:
            with self.subTest(target=target, message=message):
                out = self.path(target)
                with open(out, "w") as f:
                    f.write("older file\n")
                result = run(["ogr2ogr", "-f", "SurveySheet", out, source] + options)
                self.assertIn(message, result.stderr)
                self.assertIn("not written", result.stderr)
                self.assertNotEqual(result.returncode, 0)
                with open(out) as f:
                    self.assertEqual(f.read(), "older file\n")
                self.assertEqual([n for n in os.listdir(self.work) if n.startswith(".")], [])
                os.remove(out)

    def test_refused_where_the_client_sees_it(self):
        """What a layer's creation tells is refused by CreateLayer, what a
        feature tells by CreateFeature, so that a client sees the error."""
        driver = gdal.GetDriverByName("SurveySheet")
        geographic = osr.SpatialReference()
        geographic.ImportFromEPSG(4267)
        grid = osr.SpatialReference()
        grid.ImportFromProj4("+proj=tmerc +lon_0=-97.0625 +k=0.9996 +ellps=clrk66 +units=m")
        for name, srs, options, message in (
                ("CEN.PTB", geographic, [], "layer cen: the sheet's scale is not given"),
                ("CEN.PTA", geographic, ["SCALE=24000"], "layer cen: the sheet's corners are not given"),
                ("CEN.PTB", grid, ["SCALE=24000", "CORNERS=EXTENT"], "CORNERS=EXTENT needs longitudes"),
                ("CEN.PTB", geographic, ["SCALE=1", "SOUTH=30", "NORTH=30", "WEST=97,7,30", "EAST=97"],
                 "the corners do not bound a sheet")):
            with self.subTest(name=name, message=message):
                ds = driver.Create(self.path(name), 0, 0, 0, gdal.GDT_Unknown)
                with self.assertRaisesRegex(RuntimeError, message):
                    ds.CreateLayer("cen", srs, ogr.wkbPoint, options)
                ds = None
                self.assertEqual(os.listdir(self.work), [])
        ds = driver.Create(self.path("LABEL.PTB"), 0, 0, 0, gdal.GDT_Unknown)
        layer = ds.CreateLayer("wells", geographic, ogr.wkbPoint, self.SHEET[1::2])
        layer.CreateField(ogr.FieldDefn("label", ogr.OFTString))
        for label, fails in (("WELL1", False), ("WELL\n2", True)):
            feature = ogr.Feature(layer.GetLayerDefn())
            feature["label"] = label
            feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (-97.05 30.05)"))
            self.assertEqual(layer.CreateFeature(feature) != ogr.OGRERR_NONE, fails)
        self.assertIn('feature 2: label "WELL\\x0A2" holds the control character 0x0A', gdal.GetLastErrorMsg())
        ds = None
        self.assertEqual(os.listdir(self.work), [])

    def test_refused_at_close_is_an_error_in_ogr2ogr(self):
        """A layer named points may get its sheet from a sheet layer that
        follows; when none does, the refusal comes at the close."""
        files = sample_files(self.work)
        out = self.path("POINTS.PTB")
        result = run(["ogr2ogr", "-f", "SurveySheet", out, files["SHEET1.PTA"], "points"])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("POINTS.PTB not written, none of its features: the sheet's scale is not given", result.stderr)
        self.assertFalse(os.path.exists(out))

    def test_corners_from_extent_bound_a_sheet(self):
        """Outward to whole minutes, and at least one minute on each axis."""
        for name, points, rows in (
                ("ONE.PTB", [(-97.0512, 30.0512)], ["30,3,0", "30,4,0", "97,4,0", "97,3,0"]),
                ("ONEPARALLEL.PTB", [(-97.05, 30.05), (-97.02, 30.05)], ["30,3,0", "30,4,0", "97,3,0", "97,1,0"]),
                ("ONMINUTES.PTB", [(-97.05, 30.05), (-97.05, 30.05)], ["30,3,0", "30,4,0", "97,4,0", "97,3,0"]),
                ("WHOLE.PTB", [(-97.0, 30.0)], ["30,0,0", "30,1,0", "97,1,0", "97,0,0"])):
            with self.subTest(name):
                source = self.geojson(name + ".geojson", [{"type": "Point", "coordinates": p} for p in points])
                out = self.path(name)
                result = run(["ogr2ogr", "-f", "SurveySheet", out, source, "-lco", "SCALE=24000",
                              "-lco", "CORNERS=EXTENT"])
                self.assertEqual(result.returncode, 0, result.stderr)
                sheet, _ = features(out, "sheet")
                self.assertEqual([sheet[0][f] for f in ("south", "north", "west", "east")], rows)

    def test_limits_themselves_are_written(self):
        line = {"type": "LineString", "coordinates": [[-97 - i * 1e-5, 30] for i in range(16)]}
        for target, source, options in (
                ("P500.PTB", self.geojson("p500.geojson", self.points(500)), self.SHEET),
                ("B8000.LNB", self.geojson("b8000.geojson", [line] * 500), [])):
            with self.subTest(target):
                self.assertEqual(run(["ogr2ogr", "-f", "SurveySheet", self.path(target), source] + options).returncode, 0)
                ds = open_sheet(self.path(target))
                self.assertEqual(ds.GetLayer(0).GetFeatureCount(), 500)


class Outputs(Work):
    """A written file takes its name whole, through a temporary nobody else
    holds; what stands at the name and is not a regular file is written
    through (a FIFO) or refused (a link, a directory), never replaced."""

    def setUp(self):
        super().setUp()
        self.files = sample_files(self.work)
        self.expected = self.files["SHEET1.PTB"]

    def translate(self, out, *extra):
        return run(["ogr2ogr", "-f", "SurveySheet", out, self.files["SHEET1.PTA"]] + list(extra))

    def same_bytes(self, path, expected):
        with open(path, "rb") as a, open(expected, "rb") as b:
            return a.read() == b.read()

    def temporaries(self, directory):
        return [n for n in os.listdir(directory) if n.startswith(".")]

    def test_planted_links_at_temporary_names(self):
        victim = self.path("victim.txt")
        with open(victim, "w") as f:
            f.write("important\n")
        os.mkdir(self.path("shared"))
        out = self.path("shared/OUT.PTB")
        os.symlink(victim, out + ".tmp")
        os.symlink(victim, self.path("shared/.OUT.PTB.tmp"))
        result = self.translate(out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.same_bytes(out, self.expected))
        with open(victim) as f:
            self.assertEqual(f.read(), "important\n")
        self.assertEqual(sorted(os.listdir(self.path("shared"))), [".OUT.PTB.tmp", "OUT.PTB", "OUT.PTB.tmp"])

    def test_what_stands_at_the_name(self):
        victim = self.path("victim.txt")
        with open(victim, "w") as f:
            f.write("important\n")
        os.symlink(victim, self.path("LINK.PTB"))
        os.mkdir(self.path("DIR.PTB"))
        shutil.copy(self.files["SHEET1.PTB"], self.path("OLD.PTB"))
        for name, extra, message in (("LINK.PTB", [], "it is a symbolic link"),
                                     ("DIR.PTB", [], "it exists and is not a regular file"),
                                     ("OLD.PTB", ["-lco", "SCALE=0"], "SCALE=0")):
            with self.subTest(name):
                result = self.translate(self.path(name), *extra)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
        self.assertTrue(os.path.islink(self.path("LINK.PTB")))
        with open(victim) as f:
            self.assertEqual(f.read(), "important\n")
        self.assertTrue(os.path.isdir(self.path("DIR.PTB")))
        self.assertTrue(self.same_bytes(self.path("OLD.PTB"), self.expected))
        self.assertEqual(self.temporaries(self.work), [])

    def test_fifo_is_written_through(self):
        fifo = self.path("PIPE.PTB")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
        reader.start()
        result = self.translate(fifo)
        reader.join(10)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.expected, "rb") as f:
            self.assertEqual(got, [f.read()])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_device_is_written_through(self):
        node = self.path("NULL.PTB")
        try:
            os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # a private null device
        except PermissionError:
            self.skipTest("making a device node needs CAP_MKNOD")
        result = self.translate(node)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(stat.S_ISCHR(os.lstat(node).st_mode))
        self.assertEqual(self.temporaries(self.work), [])

    def test_virtual_file_systems_in_one_pass(self):
        zipped = self.path("sheets.zip")
        result = self.translate("/vsizip/" + zipped + "/SHEET1.PTB")
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(zipped) as z, open(self.expected, "rb") as f:
            self.assertEqual(z.namelist(), ["SHEET1.PTB"])
            self.assertEqual(z.read("SHEET1.PTB"), f.read())
        os.mkdir(self.path("gz"))
        result = self.translate("/vsigzip/" + self.path("gz/SHEET1.PTB"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with gzip.open(self.path("gz/SHEET1.PTB")) as z, open(self.expected, "rb") as f:
            self.assertEqual(z.read(), f.read())
        self.assertEqual(os.listdir(self.path("gz")), ["SHEET1.PTB"])
        self.assertEqual(self.temporaries(self.work), [])

    def test_longest_names(self):
        out = self.path("S" * 251 + ".PTB")
        result = self.translate(out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.same_bytes(out, self.expected))


class Recipes(Work):
    """The README's recipes, command for command."""

    SHEET = ["-lco", "SCALE=24000", "-lco", "UNITS=FEET", "-lco", "SOUTH=30", "-lco", "NORTH=30,7,30",
             "-lco", "WEST=97,7,30", "-lco", "EAST=97"]

    def ogr2ogr(self, *args):
        result = run(["ogr2ogr"] + list(args), cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)

    def same_bytes(self, a, b):
        with open(self.path(a), "rb") as fa, open(self.path(b), "rb") as fb:
            return fa.read() == fb.read()

    def test_shapefile_and_csv_come_back_whole(self):
        sample_files(self.work)
        self.ogr2ogr("-f", "ESRI Shapefile", "wells.shp", "SHEET1.PTB", "points")
        self.ogr2ogr("-f", "SurveySheet", "BACK.PTB", "wells.shp", *self.SHEET)
        self.assertTrue(self.same_bytes("BACK.PTB", "SHEET1.PTB"))
        self.ogr2ogr("-f", "CSV", "wells.csv", "SHEET1.PTA", "points", "-lco", "GEOMETRY=AS_XY")
        self.ogr2ogr("-f", "SurveySheet", "BACK.PTA", "wells.csv", "-oo", "X_POSSIBLE_NAMES=X",
                     "-oo", "Y_POSSIBLE_NAMES=Y", "-a_srs", "EPSG:4267", *self.SHEET)
        self.ogr2ogr("-f", "SurveySheet", "DIRECT.PTA", "SHEET1.PTA")
        self.assertTrue(self.same_bytes("BACK.PTA", "DIRECT.PTA"))

    def test_boundary_lines_come_back_whole(self):
        sample_files(self.work)
        self.ogr2ogr("-f", "GPKG", "roads.gpkg", "ROADS.LNB")
        self.ogr2ogr("-f", "SurveySheet", "ROADS2.LNB", "roads.gpkg")
        self.assertTrue(self.same_bytes("ROADS2.LNB", "ROADS.LNB"))
        self.ogr2ogr("-f", "GeoJSON", "-oo", "DATUM=NAD27", "-t_srs", "EPSG:4326", "roads.geojson", "ROADS.LNB")
        self.ogr2ogr("-f", "SurveySheet", "-t_srs", "EPSG:4267", "ROADS3.LNB", "roads.geojson")
        self.assertTrue(self.same_bytes("ROADS3.LNB", "ROADS.LNB"))

    def test_geojson_one_layer_on_wgs84(self):
        sample_files(self.work)
        self.ogr2ogr("-f", "GeoJSON", "-oo", "DATUM=NAD27", "-t_srs", "EPSG:4326", "wells.geojson",
                     "SHEET1.PTB", "points", "-nln", "wells")
        with open(self.path("wells.geojson")) as f:
            wells = json.load(f)
        self.assertEqual((wells["name"], len(wells["features"])), ("wells", 9))
        # NAD27 to WGS 84 moves the first well by some 36 m here; without a
        # datum, nothing moves it.
        lon, lat = wells["features"][0]["geometry"]["coordinates"]
        lon0, lat0 = -(97 + 3 / 60 + 12.345 / 3600), 30 + 4 / 60 + 5.5 / 3600
        metres = math.hypot((lon - lon0) * 111320 * math.cos(math.radians(30)), (lat - lat0) * 110900)
        self.assertTrue(30 < metres < 40, metres)
        self.ogr2ogr("-f", "SurveySheet", "-t_srs", "EPSG:4267", "BACK.PTB", "wells.geojson", *self.SHEET)
        back, _ = features(self.path("BACK.PTB"), "points")
        original, _ = features(self.path("SHEET1.PTB"), "points")
        for a, b in zip(back, original):
            self.assertLessEqual(abs(a.GetGeometryRef().GetX() - b.GetGeometryRef().GetX()), 1.0)
            self.assertLessEqual(abs(a.GetGeometryRef().GetY() - b.GetGeometryRef().GetY()), 1.0)


class Update(Work):
    """Edits in GDAL's update mode: each checked as it comes, the file
    written whole only when it changed."""

    def setUp(self):
        super().setUp()
        self.files = sample_files(self.work)
        self.asc = os.environ["ASC"]

    def copy(self, name, to):
        shutil.copy(self.files[name], self.path(to))
        return self.path(to)

    def edit(self, path):
        ds = gdal.OpenEx(path, gdal.OF_VECTOR | gdal.OF_UPDATE)
        self.assertEqual(gdal.GetLastErrorMsg(), "")
        return ds

    def bytes(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_unchanged_is_byte_identical(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA", "ROADS.LNB", "ROADS.LNA"):
            with self.subTest(name):
                path = self.copy(name, "E" + name)
                ds = self.edit(path)
                for i in range(ds.GetLayerCount()):
                    layer = ds.GetLayer(i)
                    self.assertTrue(layer.TestCapability(ogr.OLCRandomWrite))
                    for feature in layer:
                        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
                ds = None
                self.assertEqual(self.bytes(path), self.bytes(self.files[name]))

    def test_points_changed_moved_added_deleted(self):
        for name, moved, added in (("SHEET1.PTB", (1000, 3325000), (200, 3326000)),
                                   ("SHEET1.PTA", (-97.05, 30.05), (-97.01, 30.01))):
            with self.subTest(name):
                path = self.copy(name, "E" + name)
                ds = self.edit(path)
                layer = ds.GetLayer(0)
                feature = layer.GetFeature(2)
                feature["label"], feature["z"] = "FIXED", 1.5
                layer.SetFeature(feature)
                feature = layer.GetFeature(3)
                feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % moved))
                layer.SetFeature(feature)
                self.assertEqual(layer.DeleteFeature(5), ogr.OGRERR_NONE)
                feature = ogr.Feature(layer.GetLayerDefn())
                feature["label"], feature["z"] = "NEW", 5.0
                feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % added))
                self.assertEqual(layer.CreateFeature(feature), ogr.OGRERR_NONE)
                self.assertEqual(feature.GetFID(), 10)  # ids stay while the dataset is open
                self.assertEqual(layer.GetFeature(4)["label"], "BM-14")
                ds = None
                points, _ = features(path, "points")
                original, _ = features(self.files[name], "points")
                self.assertEqual([f["label"] for f in points],
                                 ["WELL1", "FIXED"] + [f["label"] for f in original[2:4] + original[5:]] + ["NEW"])
                self.assertEqual((points[1]["z"], points[8]["z"]), (1.5, 5.0))
                self.assertEqual(points[2].GetGeometryRef().GetPoint_2D(), moved)
                sheet, _ = features(path, "sheet")
                self.assertEqual((sheet[0]["zmin"], sheet[0]["zmax"]),
                                 (min(f["z"] for f in points), max(f["z"] for f in points)))
                check = run([self.asc, "check", path])
                self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)

    def test_lines_changed_added_deleted(self):
        for name in ("ROADS.LNB", "ROADS.LNA"):
            with self.subTest(name):
                path = self.copy(name, "E" + name)
                ds = self.edit(path)
                layer = ds.GetLayer(0)
                feature = layer.GetFeature(1)
                line = feature.GetGeometryRef()
                line.AddPoint_2D(-97.01, 30.01)
                layer.SetFeature(feature)
                self.assertEqual(layer.DeleteFeature(2), ogr.OGRERR_NONE)
                feature = ogr.Feature(layer.GetLayerDefn())
                feature.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING (-97 30,-97.02 30.03)"))
                self.assertEqual(layer.CreateFeature(feature), ogr.OGRERR_NONE)
                ds = None
                lines, _ = features(path)
                original, _ = features(self.files[name])
                rounded = lambda line: [(round(x, 9), round(y, 9)) for x, y in line.GetGeometryRef().GetPoints()]
                self.assertEqual([rounded(f) for f in lines],
                                 [rounded(original[0]) + [(-97.01, 30.01)], rounded(original[2]),
                                  [(-97.0, 30.0), (-97.02, 30.03)]])
                if name == "ROADS.LNA":  # each line keeps its own label
                    self.assertEqual([f["label"] for f in lines], ["ROAD 12", "FENCE", "LINE  3"])
                check = run([self.asc, "check", path])
                self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)

    def test_text_lines_stay_apart(self):
        """A .LNA tells its lines apart by their labels: no edit may give two
        neighbours one label."""
        path = self.copy("ROADS.LNA", "E.LNA")
        ds = self.edit(path)
        layer = ds.GetLayer(0)
        feature = layer.GetFeature(2)
        feature["label"] = "ROAD 12"
        self.assertNotEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        self.assertIn('feature 2: the line next to it has the label "ROAD 12"', gdal.GetLastErrorMsg())
        feature = layer.GetFeature(3)
        feature["label"] = "ROAD 12"
        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        self.assertNotEqual(layer.DeleteFeature(2), ogr.OGRERR_NONE)
        self.assertIn("the lines before and after it have one label", gdal.GetLastErrorMsg())
        ds = None
        lines, _ = features(path)
        self.assertEqual([f["label"] for f in lines], ["ROAD 12", "CREEK", "ROAD 12"])

    def test_text_in_the_file_encoding(self):
        """Labels, units and titles are ISO-8859-1 in the file (or ENCODING)
        and UTF-8 for clients, both ways; an unchanged label stays as it is."""
        path = self.copy("SHEET1.PTA", "ENC.PTA")
        with open(path, "rb") as f:
            data = f.read().replace(b"WELL1   ", b"CAF\xc9   ", 1)
        with open(path, "wb") as f:
            f.write(data)
        ds = self.edit(path)
        layer = ds.GetLayer(0)
        feature = layer.GetFeature(1)
        self.assertEqual(feature["label"], "CAFÉ")
        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        feature = layer.GetFeature(2)
        feature["label"] = "Müller"
        self.assertEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
        ds = None
        written = self.bytes(path)
        self.assertIn(b"CAF\xc9   ", written)
        self.assertIn(b"M\xfcller  ", written)
        check = run([self.asc, "check", path])
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)
        ds = gdal.OpenEx(path, gdal.OF_VECTOR, open_options=["ENCODING=CP1252"])
        self.assertEqual([f["label"] for f in ds.GetLayer(0)][:2], ["CAFÉ", "Müller"])

    def test_z_as_geometry_edits(self):
        """With Z_AS_GEOMETRY, Z may be changed in the geometry or the field."""
        path = self.copy("SHEET1.PTA", "Z.PTA")
        ds = gdal.OpenEx(path, gdal.OF_VECTOR | gdal.OF_UPDATE, open_options=["Z_AS_GEOMETRY=YES"])
        layer = ds.GetLayer(0)
        feature = layer.GetFeature(1)
        g = feature.GetGeometryRef()
        feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT Z (%r %r 7.25)" % (g.GetX(), g.GetY())))
        layer.SetFeature(feature)
        feature = layer.GetFeature(2)
        feature["z"] = -3.5
        layer.SetFeature(feature)
        ds = None
        points, _ = features(path, "points")
        self.assertEqual((points[0]["z"], points[1]["z"]), (7.25, -3.5))

    def test_sheet_values(self):
        path = self.copy("SHEET1.PTB", "E.PTB")
        ds = self.edit(path)
        sheet = ds.GetLayerByName("sheet")
        feature = sheet.GetFeature(1)
        feature["scale"], feature["units"], feature["title"] = 50000, "M", "CREEK SURVEY"
        self.assertEqual(sheet.SetFeature(feature), ogr.OGRERR_NONE)
        ds = None
        sheet, _ = features(path, "sheet")
        self.assertEqual((sheet[0]["scale"], sheet[0]["units"], sheet[0]["title"]), (50000, "M", "CREEK SURVEY"))

    def test_refused_edits_leave_the_file(self):
        point = lambda wkt: (lambda f: f.SetGeometry(ogr.CreateGeometryFromWkt(wkt)))
        def field(name, value):
            def put(f):
                f[name] = value
            return put
        cases = [
            ("SHEET1.PTB", "points", 1, field("label", "Ωmega"), 'feature 1: label "Ωmega" holds "Ω" (U+03A9)'),
            ("SHEET1.PTA", "points", 2, field("label", "A\r\nB"), "holds the control character 0x0D"),
            ("SHEET1.PTB", "points", 1, field("label", "TOOLONGLABEL"), "is longer than the 8 characters"),
            ("SHEET1.PTB", "points", 1, point("POINT (900000 3326162)"),
             "the point is outside the projection range"),
            ("SHEET1.PTA", "points", 1, point("POINT (-97 95)"), "is not a position in degrees"),
            ("SHEET1.PTA", "points", 1, point("POINT (160 30)"), "does not fit the text file's columns"),
            ("SHEET1.PTB", "points", 1, point("LINESTRING (0 0,1 1)"), "is LINESTRING, not a point"),
            ("ROADS.LNB", "lines", 1, point("POINT (-97 30)"), "is POINT, not a line string"),
            ("ROADS.LNA", "lines", 1, point("LINESTRING (-97 30,-97 91)"), "point 2: longitude -97, latitude 91"),
            ("SHEET1.PTB", "sheet", 1, field("south", "29,0,0"), "the corners are the file's own"),
            ("SHEET1.PTA", "sheet", 1, field("scale", -5), "sheet scale -5: a map scale is above 0"),
            ("SHEET1.PTB", "sheet", 1, field("units", "FT\n"), 'sheet units "FT\\x0A" holds the control'),
            ("SHEET1.PTB", "sheet", 1, field("title", "A\nB"), 'sheet title "A\\x0AB" holds the control'),
            ("SHEET1.PTA", "points", 1, field("z", 1e39), "feature 1: Z 1e+39 does not fit a single-precision value"),
        ]
        for name, layer_name, fid, change, message in cases:
            with self.subTest(name=name, message=message):
                path = self.copy(name, "R" + name)
                ds = self.edit(path)
                layer = ds.GetLayerByName(layer_name)
                feature = layer.GetFeature(fid)
                change(feature)
                self.assertNotEqual(layer.SetFeature(feature), ogr.OGRERR_NONE)
                self.assertIn(message, gdal.GetLastErrorMsg())
                ds = None
                self.assertEqual(self.bytes(path), self.bytes(self.files[name]))
        ds = self.edit(self.copy("SHEET1.PTB", "S.PTB"))
        sheet = ds.GetLayerByName("sheet")
        self.assertNotEqual(sheet.CreateFeature(ogr.Feature(sheet.GetLayerDefn())), ogr.OGRERR_NONE)
        self.assertIn("the sheet layer holds its one feature", gdal.GetLastErrorMsg())
        self.assertNotEqual(ds.GetLayer(0).CreateField(ogr.FieldDefn("depth", ogr.OFTReal)), ogr.OGRERR_NONE)
        self.assertIn("the file has no place for a field depth", gdal.GetLastErrorMsg())

    def test_limits_in_update(self):
        path = self.path("P500.PTB")
        shutil.copy(self.files["SHEET1.PTB"], path)
        ds = self.edit(path)
        layer = ds.GetLayer(0)
        for i in range(491):
            feature = ogr.Feature(layer.GetLayerDefn())
            feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d 3325000)" % i))
            self.assertEqual(layer.CreateFeature(feature), ogr.OGRERR_NONE)
        self.assertNotEqual(layer.CreateFeature(feature), ogr.OGRERR_NONE)
        self.assertIn("more than 500 points in the file", gdal.GetLastErrorMsg())
        ds = None
        ds = open_sheet(path)
        self.assertEqual(ds.GetLayer(0).GetFeatureCount(), 500)

    def test_what_cannot_be_rewritten_opens_for_reading(self):
        """A link would be replaced by the rewritten file: it opens for
        reading, and its layers say so."""
        os.symlink(self.files["SHEET1.PTB"], self.path("LINK.PTB"))
        ds = gdal.OpenEx(self.path("LINK.PTB"), gdal.OF_VECTOR | gdal.OF_UPDATE)
        self.assertIn("LINK.PTB opens for reading only: it is a symbolic link", gdal.GetLastErrorMsg())
        layer = ds.GetLayer(0)
        self.assertFalse(layer.TestCapability(ogr.OLCRandomWrite))
        self.assertNotEqual(layer.SetFeature(layer.GetFeature(1)), ogr.OGRERR_NONE)
        self.assertIn("open for reading only", gdal.GetLastErrorMsg())
        ds = None
        self.assertTrue(os.path.islink(self.path("LINK.PTB")))

    def test_damaged_file_says_only_what_is_wrong(self):
        damaged = golden("ascexport/golden/damaged_point_files/before/CUT.PTB")[0]
        result = run(["ogrinfo", damaged])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("record 4 (points): the file ends before this record", result.stderr)
        self.assertNotIn("update", result.stderr)


class Datum(Work):
    def srs(self, path, env=None, **options):
        oo = ["%s=%s" % item for item in options.items()]
        script = ("import sys; from osgeo import gdal; gdal.UseExceptions(); "
                  "ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR, open_options=sys.argv[2:]); "
                  "print(ds.GetLayer(0).GetSpatialRef().GetName())")
        return run([sys.executable, "-c", script, path] + oo, env=dict(os.environ, **(env or {})))

    def test_configuration_option_is_the_default(self):
        files = sample_files(self.work)
        for name, env, options, expected in (
                ("SHEET1.PTB", {}, {}, "Unknown datum based upon the Clarke 1866 ellipsoid / survey sheet grid"),
                ("ROADS.LNB", {}, {}, "Unknown datum based upon the Clarke 1866 ellipsoid"),
                ("ROADS.LNB", {"SURVEYSHEET_DATUM": "NAD27"}, {}, "NAD27"),
                ("SHEET1.PTB", {"SURVEYSHEET_DATUM": "nad27"}, {}, "NAD27 / survey sheet grid"),
                ("ROADS.LNB", {"SURVEYSHEET_DATUM": "NAD27"}, {"DATUM": "NONE"}, "Unknown datum")):
            with self.subTest(name=name, env=env, options=options):
                result = self.srs(files[name], env, **options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(expected, result.stdout)
        result = self.srs(files["ROADS.LNB"], {"SURVEYSHEET_DATUM": "WGS84"})
        self.assertIn("SURVEYSHEET_DATUM=WGS84: the values are NONE and NAD27", result.stderr)
        # A copy into a GeoPackage keeps what the datum is: unknown stays
        # unknown (not taken for NAD27 by its ellipsoid), NAD27 stays NAD27.
        for options, code in (([], "4008"), (["-oo", "DATUM=NAD27"], "4267")):
            with self.subTest(options=options):
                gpkg = os.path.join(self.work, "copy%s.gpkg" % code)
                out = run(["ogr2ogr", "-f", "GPKG", gpkg, files["SHEET1.PTA"], "points"] + options)
                self.assertEqual(out.returncode, 0, out.stderr)
                out = run(["ogrinfo", "-ro", "-so", gpkg, "points"])
                self.assertIn('ID["EPSG",%s]]' % code, out.stdout.replace("\n", "").replace(" ", ""))
        # As a configuration option of a GDAL command.
        out = run(["ogrinfo", "-ro", "-so", "--config", "SURVEYSHEET_DATUM", "NAD27", files["ROADS.LNA"], "lines"])
        self.assertIn('GEOGCRS["NAD27"', out.stdout)


if __name__ == "__main__":
    unittest.main()
