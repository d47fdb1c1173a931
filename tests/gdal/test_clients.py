"""The SurveySheet driver as GIS users drive it: QGIS through its Python API
(offscreen, one application for the whole run), qgis_process, and GeoPandas
through fiona. Run by CTest with /usr/bin/python3 (Debian's python3-qgis and
python3-geopandas) and GDAL_DRIVER_PATH, ASC_SOURCE, ASCIMPORT and ASC in the
environment.
"""
import math
import os
import shutil
import subprocess
import tempfile
import unittest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

SOURCE = os.environ["ASC_SOURCE"]
ASCIMPORT = os.environ["ASCIMPORT"]
ASC = os.environ["ASC"]
SHEET = ["SCALE=24000", "UNITS=FEET", "SOUTH=30", "NORTH=30,7,30", "WEST=97,7,30", "EAST=97"]
SHEET_OPTIONS = dict(option.split("=") for option in SHEET)


def sample_files(work):
    """The bundled samples, and their version-2 files as ascimport writes them."""
    for name in ("SHEET1.PTA", "ROADS.LNA"):
        shutil.copy(os.path.join(SOURCE, "samples", name), work)
    with open(os.path.join(SOURCE, "samples", "import.answers")) as answers:
        subprocess.run([ASCIMPORT], cwd=work, stdin=answers, capture_output=True, check=True)
    return {name: os.path.join(work, name) for name in ("SHEET1.PTA", "ROADS.LNA", "SHEET1.PTB", "ROADS.LNB")}


# Another user's edit and save of a point file: the third point's label, or
# the second point deleted.
OTHER_USER = r"""
import sys
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR | gdal.OF_UPDATE)
layer = ds.GetLayer(0)
if sys.argv[2] == "delete":
    assert layer.DeleteFeature(2) == 0
else:
    feature = layer.GetFeature(3)
    feature["label"] = "OTHER"
    assert layer.SetFeature(feature) == 0
assert layer.SyncToDisk() == 0, gdal.GetLastErrorMsg()
"""


def metres_apart(a, b):
    """Distance of two nearby longitude, latitude pairs, in metres."""
    north = (b[1] - a[1]) * 110574.0
    east = (b[0] - a[0]) * 111320.0 * math.cos(math.radians(a[1]))
    return math.hypot(north, east)


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="gis-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.files = sample_files(self.work)

    def path(self, name):
        return os.path.join(self.work, name)


QGIS = None


def qgis():
    """QGIS's core module, its application started once for the process."""
    global QGIS
    if QGIS is None:
        from qgis import core
        core.app = core.QgsApplication([], False)
        core.app.initQgis()
        QGIS = core
    return QGIS


class Qgis(Work):
    def layer(self, uri):
        core = qgis()
        layer = core.QgsVectorLayer(uri, "sheet", "ogr")
        self.assertTrue(layer.isValid(), uri)
        return layer

    def write(self, layer, name, options=()):
        core = qgis()
        save = core.QgsVectorFileWriter.SaveVectorOptions()
        save.driverName = "SurveySheet"
        save.layerOptions = list(options)
        error, message, _, _ = core.QgsVectorFileWriter.writeAsVectorFormatV3(
            layer, self.path(name), core.QgsCoordinateTransformContext(), save)
        return error, message

    def test_four_kinds_open(self):
        filters = qgis().QgsProviderRegistry.instance().fileVectorFilters()
        self.assertIn("Survey sheet observed point and boundary files", filters)
        for uri, count, proj in (
                ("SHEET1.PTB|layername=points", 9, "+proj=tmerc +lat_0=0 +lon_0=-97.0625 +k=0.9996"),
                ("SHEET1.PTB|layername=sheet", 1, "+proj=tmerc"),
                ("SHEET1.PTA|layername=points", 9, "+proj=longlat +ellps=clrk66"),
                ("ROADS.LNB", 3, "+proj=longlat +ellps=clrk66"),
                ("ROADS.LNA", 3, "+proj=longlat +ellps=clrk66")):
            with self.subTest(uri):
                layer = self.layer(self.path(uri))
                self.assertEqual(layer.featureCount(), count)
                self.assertIn(proj, layer.crs().toProj())
                self.assertIn("Unknown datum", layer.crs().description())

    def test_write_is_the_importers(self):
        for source, name, options, expected in (
                ("SHEET1.PTA|layername=points", "OUT.PTB", SHEET, "SHEET1.PTB"),
                ("ROADS.LNA", "OUT.LNB", [], "ROADS.LNB")):
            with self.subTest(name):
                error, message = self.write(self.layer(self.path(source)), name, options)
                self.assertEqual(error, qgis().QgsVectorFileWriter.NoError, message)
                self.assertTrue(same_bytes(self.path(name), self.files[expected]))

    def test_refused_write_is_an_error(self):
        core = qgis()
        points = self.layer(self.path("SHEET1.PTB|layername=points"))
        text = self.layer(self.path("SHEET1.PTA|layername=points"))
        for layer, name, options, message in (
                (points, "NOSCALE.PTB", [], "the sheet's scale is not given"),
                (points, "GRID.PTB", ["SCALE=24000", "CORNERS=EXTENT"], "CORNERS=EXTENT needs longitudes"),
                (text, "CROSS.PTA", ["SOUTH=31", "NORTH=30", "WEST=97,7,30", "EAST=97"],
                 "the corners do not bound a sheet")):
            with self.subTest(name):
                error, text_of_error = self.write(layer, name, options)
                self.assertEqual(error, core.QgsVectorFileWriter.ErrCreateLayer)
                self.assertIn(message, text_of_error)
                self.assertFalse(os.path.exists(self.path(name)))
        # A feature the file cannot hold: the write fails at it, and nothing
        # of the file is written.
        memory = core.QgsVectorLayer("Point?crs=EPSG:4267&field=label:string", "wells", "memory")
        features = []
        for i, label in enumerate(("WELL1", "Ωmega")):
            feature = core.QgsFeature(memory.fields())
            feature["label"] = label
            feature.setGeometry(core.QgsGeometry.fromPointXY(core.QgsPointXY(-97.05 + i * 0.01, 30.05)))
            features.append(feature)
        memory.dataProvider().addFeatures(features)
        error, message = self.write(memory, "CAFE.PTB", SHEET)
        self.assertEqual(error, core.QgsVectorFileWriter.ErrFeatureWriteFailed)
        self.assertIn('feature 2: label "Ωmega" holds "Ω" (U+03A9)', message)
        self.assertIn("CAFE.PTB not written, none of its features", message)
        self.assertFalse(os.path.exists(self.path("CAFE.PTB")))

    def test_edit_saved_reads_back_clean(self):
        core = qgis()
        for name, uri in (("SHEET1.PTB", "E.PTB|layername=points"), ("ROADS.LNA", "E.LNA")):
            with self.subTest(name):
                shutil.copy(self.files[name], self.path(uri.split("|")[0]))
                layer = self.layer(self.path(uri))
                provider = layer.dataProvider()
                wanted = (provider.ChangeAttributeValues | provider.ChangeGeometries | provider.AddFeatures
                          | provider.DeleteFeatures)
                self.assertEqual(int(provider.capabilities()) & int(wanted), int(wanted))
                self.assertTrue(layer.startEditing())
                if name == "SHEET1.PTB":
                    layer.changeAttributeValue(2, layer.fields().indexOf("label"), "FIXED")
                    layer.changeGeometry(3, core.QgsGeometry.fromPointXY(core.QgsPointXY(1000, 3325000)))
                    added = core.QgsFeature(layer.fields())
                    added["label"], added["z"] = "NEW", 5.0
                    added.setGeometry(core.QgsGeometry.fromPointXY(core.QgsPointXY(200, 3326000)))
                else:
                    layer.changeGeometry(1, core.QgsGeometry.fromWkt("LINESTRING (-97 30, -97.01 30.01)"))
                    added = core.QgsFeature(layer.fields())
                    added.setGeometry(core.QgsGeometry.fromWkt("LINESTRING (-97 30, -97.02 30.03)"))
                self.assertTrue(layer.addFeature(added))
                self.assertTrue(layer.deleteFeature(2 if name == "ROADS.LNA" else 5))
                self.assertTrue(layer.commitChanges(), layer.commitErrors())
                # A value the file cannot hold is refused at the commit.
                self.assertTrue(layer.startEditing())
                layer.changeAttributeValue(1, layer.fields().indexOf("label"), "Ωmega")
                self.assertFalse(layer.commitChanges())
                self.assertIn('holds "Ω" (U+03A9)', "\n".join(layer.commitErrors()))
                layer.rollBack()
                del layer
                back = self.layer(self.path(uri))
                if name == "SHEET1.PTB":
                    labels = [f["label"] for f in back.getFeatures()]
                    self.assertEqual(labels[1], "FIXED")
                    self.assertEqual((len(labels), labels[-1]), (9, "NEW"))
                    moved = [f for f in back.getFeatures() if f["label"] == "SPRING1"][0]
                    self.assertEqual(moved.geometry().asPoint(), core.QgsPointXY(1000, 3325000))
                else:
                    lines = [f.geometry().asWkt(3) for f in back.getFeatures()]
                    self.assertEqual((len(lines), lines[0], lines[-1]),
                                     (3, "LineString (-97 30, -97.01 30.01)", "LineString (-97 30, -97.02 30.03)"))
                del back
                check = subprocess.run([ASC, "check", self.path(uri.split("|")[0])], capture_output=True, text=True)
                self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)

    def test_commit_with_a_refused_change_writes_nothing(self):
        """One valid change (a Z) and one the file cannot hold (a label of 12
        characters): the commit fails, the file stays as it was, and after the
        rollback the layer shows the file's values."""
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            with self.subTest(name):
                path = self.path("E" + name)
                shutil.copy(self.files[name], path)
                layer = self.layer(path + "|layername=points")
                fields = layer.fields()
                self.assertTrue(layer.startEditing())
                self.assertTrue(layer.changeAttributeValue(1, fields.indexOf("z"), 999.0))
                self.assertTrue(layer.changeAttributeValue(2, fields.indexOf("label"), "TWELVECHARSX"))
                self.assertFalse(layer.commitChanges())
                self.assertIn("8 characters", "\n".join(layer.commitErrors()))
                self.assertTrue(same_bytes(path, self.files[name]))
                self.assertTrue(layer.rollBack())
                self.assertEqual((layer.getFeature(1)["z"], layer.getFeature(2)["label"]), (623.5, "WELL2"))
                del layer
                self.assertTrue(same_bytes(path, self.files[name]))

    def test_additions_past_the_limit_add_none(self):
        """112 points added to a sheet of 389, where a file holds 500: the
        commit adds none of them."""
        path = self.path("P389.PTB")
        shutil.copy(self.files["SHEET1.PTB"], path)
        layer = self.layer(path + "|layername=points")
        self.assertTrue(layer.startEditing())
        for i in range(380):
            self.assertTrue(layer.addFeature(self.grid_point(layer, -3000 + 10 * i, 3325000)))
        self.assertTrue(layer.commitChanges(), layer.commitErrors())
        del layer
        saved = open(path, "rb").read()
        layer = self.layer(path + "|layername=points")
        self.assertEqual(layer.featureCount(), 389)
        self.assertTrue(layer.startEditing())
        for i in range(112):
            self.assertTrue(layer.addFeature(self.grid_point(layer, -3000 + 10 * i, 3326000)))
        self.assertFalse(layer.commitChanges())
        self.assertIn("more than 500 points", "\n".join(layer.commitErrors()))
        layer.rollBack()
        del layer
        self.assertEqual(open(path, "rb").read(), saved)
        self.assertEqual(self.layer(path + "|layername=points").featureCount(), 389)

    def test_another_save_before_the_commit_is_kept(self):
        """Two users of one file: another process saves while edits wait in
        QGIS; the commit then keeps the other's save, with or without its own
        edits."""
        path = self.path("SHARED.PTB")
        shutil.copy(self.files["SHEET1.PTB"], path)
        layer = self.layer(path + "|layername=points")
        self.assertEqual([f["label"] for f in layer.getFeatures()][2], "SPRING1")
        self.assertTrue(layer.startEditing())
        self.assertTrue(layer.changeAttributeValue(1, layer.fields().indexOf("z"), 999.0))
        other = subprocess.run(["/usr/bin/python3", "-c", OTHER_USER, path, "label"], capture_output=True, text=True)
        self.assertEqual(other.returncode, 0, other.stderr)
        committed = layer.commitChanges()
        del layer
        back = {f["label"]: f["z"] for f in self.layer(path + "|layername=points").getFeatures()}
        self.assertIn("OTHER", back)
        self.assertNotIn("SPRING1", back)
        if committed:
            self.assertEqual(back["WELL1"], 999.0)
        else:
            self.assertEqual(back["WELL1"], 623.5)

    # Fault: QGIS reads the feature by id before it sets it, and that read
    # takes the id as the file numbers it now, so the edit lands on TOWER.
    @unittest.expectedFailure
    def test_edit_after_another_users_delete_lands_on_its_point(self):
        path = self.path("SHARED.PTB")
        shutil.copy(self.files["SHEET1.PTB"], path)
        layer = self.layer(path + "|layername=points")
        self.assertEqual({f.id(): f["label"] for f in layer.getFeatures()}[4], "BM-14")
        self.assertTrue(layer.startEditing())
        self.assertTrue(layer.changeAttributeValue(4, layer.fields().indexOf("z"), 999.0))
        other = subprocess.run(["/usr/bin/python3", "-c", OTHER_USER, path, "delete"], capture_output=True,
                               text=True)
        self.assertEqual(other.returncode, 0, other.stderr)
        committed = layer.commitChanges()
        del layer
        back = {f["label"]: f["z"] for f in self.layer(path + "|layername=points").getFeatures()}
        self.assertEqual((len(back), back["TOWER"]), (8, 712.0))
        self.assertEqual(back["BM-14"], 999.0 if committed else 601.125)

    def test_z_reads_as_the_file_holds_it(self):
        for name in ("SHEET1.PTB", "SHEET1.PTA"):
            with self.subTest(name):
                layer = self.layer(self.files[name] + "|layername=points")
                self.assertEqual({f["label"]: f["z"] for f in layer.getFeatures()}["CACHE"], 632.4)

    def grid_point(self, layer, x, y):
        core = qgis()
        feature = core.QgsFeature(layer.fields())
        feature["label"], feature["z"] = "P%d" % x, 1.0
        feature.setGeometry(core.QgsGeometry.fromPointXY(core.QgsPointXY(x, y)))
        return feature

    def test_qgis_process_writes_a_sheet_or_fails(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        # Debian's wrapper script passes an option the program does not know.
        process = "/usr/bin/qgis_process.bin" if os.path.exists("/usr/bin/qgis_process.bin") else "qgis_process"
        refused = subprocess.run([process, "run", "native:centroids", "--", "INPUT=" + self.files["ROADS.LNB"],
                                  "OUTPUT=" + self.path("CEN.PTB")], capture_output=True, text=True, env=env)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("the sheet's scale is not given", refused.stdout + refused.stderr)
        self.assertFalse(os.path.exists(self.path("CEN.PTB")))
        written = subprocess.run([process, "run", "native:extractbyexpression", "--",
                                  "INPUT=" + self.files["ROADS.LNB"], 'EXPRESSION="line" < 3',
                                  "OUTPUT=" + self.path("TWO.LNB")], capture_output=True, text=True, env=env)
        self.assertEqual(written.returncode, 0, written.stdout + written.stderr)
        self.assertEqual(self.layer(self.path("TWO.LNB")).featureCount(), 2)


class GeoPandas(Work):
    """The recipe of the README: fiona lists the driver once it is told to."""

    def setUp(self):
        super().setUp()
        import fiona
        import geopandas
        fiona.supported_drivers["SurveySheet"] = "rw"
        self.geopandas = geopandas

    def test_read(self):
        points = self.geopandas.read_file(self.files["SHEET1.PTB"], layer="points")
        self.assertEqual(len(points), 9)
        self.assertEqual(list(points["label"][:2]), ["WELL1", "WELL2"])
        self.assertEqual((points.geometry[0].x, points.geometry[0].y), (874.0, 3326162.0))
        self.assertIn("+proj=tmerc", points.crs.to_proj4())
        lines = self.geopandas.read_file(self.files["ROADS.LNA"])
        self.assertEqual(list(lines["label"]), ["ROAD 12", "CREEK", "FENCE"])

    def test_write(self):
        points = self.geopandas.read_file(self.files["SHEET1.PTA"], layer="points")
        out = self.path("WELLS.PTB")
        points.to_file(out, driver="SurveySheet", layer="wells", SCALE=24000, UNITS="FEET", SOUTH="30",
                       NORTH="30,7,30", WEST="97,7,30", EAST="97")
        self.assertTrue(same_bytes(out, self.files["SHEET1.PTB"]))
        lines = self.geopandas.read_file(self.files["ROADS.LNB"])
        lines.to_file(self.path("BACK.LNB"), driver="SurveySheet")
        self.assertTrue(same_bytes(self.path("BACK.LNB"), self.files["ROADS.LNB"]))

    def wgs84_wells(self):
        import shapely.geometry
        where = [(-97.05, 30.05), (-97.02, 30.11), (-97.1, 30.02)]
        wells = self.geopandas.GeoDataFrame({"label": ["GPS1", "GPS2", "GPS3"], "z": [1.5, 2.5, 3.5]},
                                            geometry=[shapely.geometry.Point(p) for p in where], crs="EPSG:4326")
        return wells, where

    def test_wgs84_into_a_nad27_sheet_lands_where_it_was(self):
        """On WGS 84, in degrees or on its UTM grid."""
        import fiona
        wells, where = self.wgs84_wells()
        for name, crs in (("WELLS.PTB", "EPSG:4326"), ("WELLS.PTA", "EPSG:4326"), ("UTM.PTB", "EPSG:32614"),
                          ("UTM.PTA", "EPSG:32614")):
            with self.subTest(name), fiona.Env(SURVEYSHEET_DATUM="NAD27"):
                wells.to_crs(crs).to_file(self.path(name), driver="SurveySheet", layer="wells", **SHEET_OPTIONS)
                back = self.geopandas.read_file(self.path(name), layer="points")
                self.assertIn("NAD27", back.crs.name)
                back = back.to_crs("EPSG:4326")
                self.assertEqual(list(back["label"]), ["GPS1", "GPS2", "GPS3"])
                for (x, y), point in zip(where, back.geometry):
                    self.assertLess(metres_apart((x, y), (point.x, point.y)), 1.0)

    def test_wgs84_into_a_sheet_of_no_datum_is_refused(self):
        import fiona
        wells, where = self.wgs84_wells()
        with fiona.Env(SURVEYSHEET_DATUM="NONE"):
            with self.assertRaises(Exception) as refused:
                wells.to_file(self.path("WELLS.PTA"), driver="SurveySheet", layer="wells", **SHEET_OPTIONS)
            self.assertIn("SURVEYSHEET_DATUM", str(refused.exception))
            self.assertIn("DATUM", str(refused.exception).replace("SURVEYSHEET_DATUM", ""))
            self.assertFalse(os.path.exists(self.path("WELLS.PTA")))
            # Told to, the numbers are taken as they are.
            wells.to_file(self.path("WELLS.PTA"), driver="SurveySheet", layer="wells",
                          COORDINATES_AS_GIVEN="YES", **SHEET_OPTIONS)
            back = self.geopandas.read_file(self.path("WELLS.PTA"), layer="points")
        for (x, y), point in zip(where, back.geometry):
            self.assertAlmostEqual(point.x, x, places=6)
            self.assertAlmostEqual(point.y, y, places=6)


if __name__ == "__main__":
    unittest.main()
