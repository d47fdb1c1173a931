"""The driver's LONLAT open option: a .PTB's points in longitude and latitude
on the datum, as ascexport turns them back, so that every sheet is served in
one CRS; read-only.

    lonlat_test.py [-v]   (as test_driver.py, with the plugin in GDAL_DRIVER_PATH)
"""
import unittest

from osgeo import gdal, ogr

import test_driver as td
from test_driver import case_name, export, exported_points, features, open_error, sample_files


class LonLat(td.Work):
    def test_points_as_the_exporter_turns_them_back(self):
        served = 0
        for path in td.ReadVersion2.files(self):
            if not path.upper().endswith(".PTB") or open_error(path) is not None:
                continue
            with self.subTest(case_name(path)):
                _, expected = exported_points(export(path, self.work))
                grid, _ = features(path, "points")
                points, crs = features(path, "points", LONLAT="YES")
                self.assertTrue(crs.IsGeographic())
                self.assertEqual(len(points), len(expected))
                for feature, on_grid, (lon, lat, _, label) in zip(points, grid, expected):
                    g = feature.GetGeometryRef()
                    self.assertAlmostEqual(g.GetX(), lon, delta=1e-9)
                    self.assertAlmostEqual(g.GetY(), lat, delta=1e-9)
                    # Z and label as the file holds them, not as the text rounds Z.
                    self.assertEqual((feature["z"], feature["label"], feature.GetFID()),
                                     (on_grid["z"], label, on_grid.GetFID()))
                # The sheet stays on its grid.
                self.assertTrue(features(path, "sheet", LONLAT="YES")[1].IsProjected())
                served += len(points)
        self.assertGreater(served, 100)

    def test_the_crs_of_the_text_kind_and_read_only(self):
        files = sample_files(self.work)
        for datum in ("NONE", "NAD27"):
            with self.subTest(datum=datum):
                _, version2 = features(files["SHEET1.PTB"], "points", LONLAT="YES", DATUM=datum)
                _, text = features(files["SHEET1.PTA"], "points", LONLAT="YES", DATUM=datum)
                self.assertTrue(version2.IsSame(text))
                self.assertEqual(version2.GetAuthorityCode(None), "4267" if datum == "NAD27" else "4008")
        with open(files["SHEET1.PTB"], "rb") as f:
            before = f.read()
        ds = gdal.OpenEx(files["SHEET1.PTB"], gdal.OF_VECTOR | gdal.OF_UPDATE, allowed_drivers=["SurveySheet"],
                         open_options=["LONLAT=YES"])
        layer = ds.GetLayerByName("points")
        self.assertFalse(layer.TestCapability(ogr.OLCRandomWrite))
        self.assertFalse(layer.TestCapability(ogr.OLCSequentialWrite))
        ds = None
        with open(files["SHEET1.PTB"], "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
