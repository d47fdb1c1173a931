"""The archive served to an office: asc mapfile read by MapServer (mapserv
as a CGI program, and behind lighttpd as FastCGI read by QGIS's WFS and
OAPIF providers without the plugin), and asc merge's GeoPackage against
asc info and in QGIS.

    office_test.py [-v] [GROUP]   (ASC, ASC_SOURCE and PLUGIN_DIR in the environment)

Run by CTest with /usr/bin/python3 (Debian's python3-qgis).
"""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import xml.etree.ElementTree as ET

ASC = os.environ["ASC"]
SOURCE = os.environ["ASC_SOURCE"]
PLUGIN_DIR = os.environ["PLUGIN_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from archive import full_sheet_text, make_archive, stopped_while_reading  # noqa: E402

NS = {"wfs": "http://www.opengis.net/wfs/2.0", "gml": "http://www.opengis.net/gml/3.2",
      "ms": "http://mapserver.gis.umn.edu/mapserver"}
# The sample sheet's corners and edges, each point on them, with Zs no
# float holds exactly.
EDGE_POINTS = [(970000000, 300000000, 12.3), (970730000, 300000000, -0.1), (970730000, 300730000, 1234.5678),
               (970000000, 300730000, 7.7), (970315000, 300000000, 0.3), (970730000, 300322000, 99.99)]


def edge_sheet_text():
    lines = ["  1  24000FEET         30 0 0   30 730   97 730   97 0 0"]
    for i, (lon, lat, z) in enumerate(EDGE_POINTS):
        lines.append("%10d%10d %10.4f %-8s" % (lon, lat, z, "E%d" % i))
    return "\r\n".join(lines) + "\r\n"


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def degrees_of_packed(packed):
    """Decimal degrees of a packed angle DDDMMSSttt, each part with its sign."""
    sign = -1 if packed < 0 else 1
    a = abs(packed)
    return sign * (a // 10000000 + (a // 100000 % 100) / 60 + (a % 100000) / 1000 / 3600)


def text_points(path):
    """(longitude east, latitude, Z as a float holds it, label) of a .PTA's points."""
    with open(path, "rb") as f:
        lines = f.read().rstrip(b"\x1a").decode("ascii").split("\r\n")[1:]
    return [(-degrees_of_packed(int(line[0:10])), degrees_of_packed(int(line[10:20])), float32(float(line[21:31])),
             line[32:40].rstrip()) for line in lines if line.strip()]


def shortest(z):
    """The shortest decimal a float is read back from, as a double."""
    return next(float("%.*g" % (digits, z)) for digits in range(1, 10) if float32(float("%.*g" % (digits, z))) == z)


def held_z(path):
    """The Zs of a point file as the file holds them, read through the plugin."""
    from osgeo import gdal
    gdal.SetConfigOption("GDAL_DRIVER_PATH", PLUGIN_DIR)
    gdal.AllRegister()
    ds = gdal.OpenEx(path, gdal.OF_VECTOR, allowed_drivers=["SurveySheet"])
    return [float32(f["z"]) for f in ds.GetLayerByName("points")]


def run(args, cwd=None, env=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, env=dict(os.environ, **(env or {})))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Office(unittest.TestCase):
    """A generated archive in both forms: the text files, their version-2
    files from asc import, and the .PTA that asc export makes of each .PTB
    (what its points are in angles)."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="asc-office-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        archive = os.path.join(self.work, "archive")
        make_archive(archive, SOURCE)
        for name, text in (("FULL.PTA", full_sheet_text()), ("EDGES.PTA", edge_sheet_text())):
            with open(os.path.join(archive, name), "w", newline="") as f:
                f.write(text)
        self.assertEqual(run([ASC, "import", "-q", "-r", "archive", "-o", "v2"], cwd=self.work).returncode, 0)
        self.assertEqual(run([ASC, "export", "-q", "-r", "v2", "archive/sub/damaged/GOOD.PTB", "-o", "exported"],
                             cwd=self.work).returncode, 0)
        facts = json.loads(run([ASC, "info", "--json", "-r", "archive", "v2"], cwd=self.work).stdout)
        self.clean = {f["file"]: f for f in facts if "damage" not in f and "error" not in f}
        self.damaged = sorted(f["file"] for f in facts if f["file"] not in self.clean)
        self.assertEqual(len(self.clean), 13)
        self.assertEqual(len(self.damaged), 3)

    def expected_points(self, path):
        """A file's points as every layer should serve them: a .PTB's as asc
        export turns them back (its text rounds Z to four decimals: the Zs
        are the file's own)."""
        text = os.path.join(self.work, "exported", path[:-4] + ".PTA") if path.endswith(".PTB") else path
        points = text_points(os.path.join(self.work, text))
        return [(lon, lat, z, label) for (lon, lat, _, label), z in zip(points, held_z(os.path.join(self.work, path)))]

    def features(self, path):
        """What asc info counts of a file: points, or lines drawn."""
        facts = self.clean[path]
        return facts["points"] if "lineLengths" not in facts else sum(1 for n in facts["lineLengths"] if n >= 0)


def layer_name(path):
    return re.sub(r"[^a-z0-9]", "_", path.lower())


class Mapfile(Office):
    """mapserv as a CGI program, no server: the request in the environment,
    MapServer's configuration the only thing that names the plugin."""

    def write_map(self, datum="NAD27", url="http://localhost/cgi-bin/mapserv"):
        result = run([ASC, "mapfile", "-q", "-r", "archive", "v2", "-o", "office.map", "--plugin-dir", PLUGIN_DIR,
                      "--url", url], cwd=self.work, env={"SURVEYSHEET_DATUM": datum})
        self.assertEqual(result.returncode, 1, result.stderr)  # the damaged files
        return result

    def mapserv(self, query="", path_info=None):
        env = {"PATH": os.environ["PATH"], "REQUEST_METHOD": "GET", "QUERY_STRING": query,
               "MAPSERVER_CONFIG_FILE": os.path.join(self.work, "office.conf"),
               "SERVER_NAME": "localhost", "SERVER_PORT": "80", "SCRIPT_NAME": "/cgi-bin/mapserv"}
        if path_info:
            env["PATH_INFO"] = path_info
        result = subprocess.run(["mapserv"], env=env, capture_output=True, timeout=60)
        head, _, body = result.stdout.partition(b"\r\n\r\n")
        self.assertNotIn(b"Status: ", head, body[:2000])
        return body

    def get_feature(self, layer, srs):
        body = self.mapserv("map=office&SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=%s&SRSNAME=%s"
                            % (layer, srs))
        root = ET.fromstring(body)
        self.assertEqual(root.tag, "{%s}FeatureCollection" % NS["wfs"], body[:2000])
        return root.findall("wfs:member/ms:%s" % layer, NS)

    def test_outputs_names_and_refusals(self):
        result = self.write_map()
        for path in self.damaged:
            self.assertIn("asc mapfile: %s: " % path, result.stderr)
        self.assertIn("16 files, 13 layers, 3 left out; office.map, office.conf and office.fgb written", result.stdout)
        with open(os.path.join(self.work, "office.map")) as f:
            first = f.read()
        names = re.findall(r'^  LAYER\n    NAME "([^"]+)"', first, flags=re.M)
        self.assertEqual(names, ["footprints"] + [layer_name(p) for p in sorted(self.clean)])
        with open(os.path.join(self.work, "office.conf")) as f:
            conf = f.read()
        self.assertIn('"GDAL_DRIVER_PATH" "%s"' % os.path.realpath(PLUGIN_DIR), conf)
        self.assertIn('"SURVEYSHEET_DATUM" "NAD27"', conf)
        self.assertIn('"office" "%s"' % os.path.join(os.path.realpath(self.work), "office.map"), conf)
        # The same archive, the same map; the plugin's directory where GDAL finds it.
        result = run([ASC, "mapfile", "-q", "-r", "archive", "v2", "-o", "office.map", "--url",
                      "http://localhost/cgi-bin/mapserv"], cwd=self.work,
                     env={"SURVEYSHEET_DATUM": "NAD27", "GDAL_DRIVER_PATH": PLUGIN_DIR})
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(os.path.join(self.work, "office.conf")) as f:
            self.assertEqual(f.read(), conf)
        with open(os.path.join(self.work, "office.map")) as f:
            self.assertEqual(f.read(), first)
        # Paths that give one name both get their own hash; a quote cannot go into the map.
        other = os.path.join(self.work, "other")
        os.mkdir(other)
        shutil.copy(os.path.join(self.work, "archive", "SHEET1.PTA"), os.path.join(other, "A-B.PTA"))
        shutil.copy(os.path.join(self.work, "archive", "SHEET1.PTA"), os.path.join(other, "A_B.PTA"))
        for odd in ('Q"UOTE.PTA', "NEW\nLINE.PTA", "BACK\\SLASH.PTA"):
            shutil.copy(os.path.join(self.work, "archive", "SHEET1.PTA"), os.path.join(other, odd))
        result = run([ASC, "mapfile", "-q", "other", "-o", "other.map", "--plugin-dir", PLUGIN_DIR], cwd=self.work)
        self.assertEqual(result.returncode, 1)
        # A line feed in a name is shown escaped, so that the message stays one line.
        for odd in ('Q"UOTE.PTA', "NEW\\x0aLINE.PTA", "BACK\\SLASH.PTA"):
            self.assertIn("other/%s: a quote, a backslash or a control character cannot go into a mapfile" % odd,
                          result.stderr)
        with open(os.path.join(self.work, "other.map")) as f:
            names = re.findall(r'NAME "(other_a_b_pta_[0-9a-f]{8})"', f.read())
        self.assertEqual(len(set(names)), 2)
        cases = [  # arguments, environment, message
            (["-o", "office.txt", "--plugin-dir", PLUGIN_DIR], {}, "the map's name ends in .map"),
            (["-o", "of fice.map", "--plugin-dir", PLUGIN_DIR], {}, "letters, digits, - and _"),
            (["-o", "nowhere/office.map", "--plugin-dir", PLUGIN_DIR], {}, "no directory nowhere"),
            (["-o", "office.map", "--plugin-dir", self.work], {}, "no ogr_SurveySheet.so in"),
            (["-o", "office.map"], {"GDAL_DRIVER_PATH": self.work}, "GDAL loads no ogr_SurveySheet.so"),
            (["-o", "office.map", "--plugin-dir", PLUGIN_DIR, "--url", "localhost/mapserv"], {},
             "an address begins with http:// or https://"),
            (["-o", "office.map", "--plugin-dir", PLUGIN_DIR], {"SURVEYSHEET_DATUM": "WGS84"},
             "the values are NONE and NAD27"),
        ]
        for args, env, message in cases:
            with self.subTest(args=args):
                result = run([ASC, "mapfile", "-q", "archive/SHEET1.PTA", *args], cwd=self.work, env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "office.txt")))

    def test_wfs_serves_every_feature_on_both_crs(self):
        for datum, crs in (("NAD27", "EPSG:4267"), ("NONE", "EPSG:4008")):
            self.write_map(datum)
            caps = self.mapserv("map=office&SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities").decode()
            self.assertIn("<DefaultCRS>urn:ogc:def:crs:EPSG::4326</DefaultCRS>", caps)
            self.assertIn("<OtherCRS>urn:ogc:def:crs:%s</OtherCRS>" % crs.replace(":", "::"), caps)
            for path in sorted(self.clean):
                with self.subTest(datum=datum, path=path):
                    # No bounding box: the layer's extent holds the points on the sheet's edges.
                    members = self.get_feature(layer_name(path), crs)
                    self.assertEqual(len(members), self.features(path))
                    if "lineLengths" in self.clean[path]:
                        continue
                    expected = self.expected_points(path)
                    self.assertEqual([m.find("ms:label", NS).text for m in members], [p[3] for p in expected])
                    for member, (lon, lat, z, _) in zip(members, expected):
                        got = [float(v) for v in member.find(".//gml:pos", NS).text.split()]
                        self.assertAlmostEqual(got[0], lat, places=8)  # the EPSG's order: latitude first
                        self.assertAlmostEqual(got[1], lon, places=8)
                        self.assertEqual(float32(float(member.find("ms:z", NS).text)), z)
            # In WGS 84 too, shifted from NAD27 and none lost.
            members = self.get_feature("archive_edges_pta", "EPSG:4326")
            self.assertEqual(len(members), len(EDGE_POINTS))
        footprints = self.get_feature("footprints", "EPSG:4008")
        self.assertEqual(len(footprints), 16 - 2)  # two damaged files have no corners

    def test_ogc_api_items_in_longitude_and_latitude(self):
        self.write_map("NONE")
        collections = json.loads(self.mapserv("f=json", "/office/ogcapi/collections"))
        self.assertEqual(sorted(c["id"] for c in collections["collections"]),
                         sorted(["footprints"] + [layer_name(p) for p in self.clean]))
        for path in sorted(self.clean):
            with self.subTest(path=path):
                items = json.loads(self.mapserv("f=json&limit=1000",
                                                "/office/ogcapi/collections/%s/items" % layer_name(path)))
                self.assertEqual(items["numberMatched"], self.features(path))
                self.assertEqual(len(items["features"]), self.features(path))
                if "lineLengths" in self.clean[path]:
                    continue
                for feature, (lon, lat, z, label) in zip(items["features"], self.expected_points(path)):
                    got = feature["geometry"]["coordinates"]
                    self.assertAlmostEqual(got[0], lon, places=8)
                    self.assertAlmostEqual(got[1], lat, places=8)
                    self.assertEqual(float32(feature["properties"]["z"]), z)
                    self.assertEqual(feature["properties"]["label"], label)
        # The links lead back to the server's address, not to the request's path.
        items = json.loads(self.mapserv("f=json&limit=2", "/office/ogcapi/collections/archive_full_pta/items"))
        self.assertIn("http://localhost/cgi-bin/mapserv/office/ogcapi/collections/archive_full_pta/items?",
                      [link["href"] for link in items["links"] if link["rel"] == "next"][0])


# QGIS in a process of its own with no plugin: each layer's features as its
# WFS or OAPIF provider reads them, as JSON.
QGIS_CLIENT = r"""
import json, os, sys
os.environ["QT_QPA_PLATFORM"] = "offscreen"
from osgeo import gdal
from qgis.core import QgsApplication, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
base, layers = sys.argv[1], json.loads(sys.argv[2])
out = {"plugin": gdal.GetDriverByName("SurveySheet") is not None}
for name in layers:
    for provider, uri in (
            ("WFS", "url='%s?map=office' typename='ms:%s' version='2.0.0' srsname='EPSG:4326'" % (base, name)),
            ("OAPIF", "url='%s/office/ogcapi' typename='%s'" % (base, name))):
        layer = QgsVectorLayer(uri, name, provider)
        features = list(layer.getFeatures()) if layer.isValid() else []
        out["%s %s" % (provider, name)] = {
            "valid": layer.isValid(), "count": len(features),
            "labels": [f["label"] for f in features] if "label" in layer.fields().names() else None,
            "z": [f["z"] for f in features] if "z" in layer.fields().names() else None,
            "first": [features[0].geometry().asPoint().x(), features[0].geometry().asPoint().y()]
            if features and layer.geometryType() == 0 else None}
print(json.dumps(out))
sys.stdout.flush()
os._exit(0)
"""


class Http(Office):
    """lighttpd on a free port of 127.0.0.1 with mapserv as FastCGI behind
    it (spawn-fcgi), both started and stopped here, read by QGIS."""

    def start(self, args, ready):
        log = open(os.path.join(self.work, os.path.basename(args[0]) + ".log"), "w+")
        self.addCleanup(log.close)
        process = subprocess.Popen(args, stdout=log, stderr=log,
                                   env={"PATH": os.environ["PATH"],
                                        "MAPSERVER_CONFIG_FILE": os.path.join(self.work, "office.conf")})
        self.addCleanup(process.wait, 30)
        self.addCleanup(process.kill)  # mapserv as FastCGI waits out a SIGTERM
        deadline = time.monotonic() + 30
        while not ready() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if process.poll() is not None:
            log.seek(0)
            self.fail("%s ended: %s" % (args[0], log.read()))
        self.assertTrue(ready(), args[0])

    def test_qgis_without_the_plugin_reads_every_layer(self):
        port = free_port()
        base = "http://127.0.0.1:%d/mapserv" % port
        result = run([ASC, "mapfile", "-q", "-r", "archive", "v2", "-o", "office.map", "--plugin-dir", PLUGIN_DIR,
                      "--url", base], cwd=self.work, env={"SURVEYSHEET_DATUM": "NONE"})
        self.assertEqual(result.returncode, 1, result.stderr)
        socket_path = os.path.join(self.work, "mapserv.sock")
        config = os.path.join(self.work, "lighttpd.conf")
        with open(config, "w") as f:
            f.write('server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %d\n'
                    'server.modules = ("mod_fastcgi")\nserver.errorlog = "%s/lighttpd.log"\n'
                    'fastcgi.server = ("/mapserv" => (("socket" => "%s", "check-local" => "disable")))\n'
                    % (self.work, port, self.work, socket_path))
        self.start(["spawn-fcgi", "-n", "-s", socket_path, "--", "/usr/bin/mapserv"],
                   lambda: os.path.exists(socket_path))

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        self.start(["lighttpd", "-D", "-f", config], listening)
        with urllib.request.urlopen(base + "/office/ogcapi/collections?f=json", timeout=30) as answer:
            self.assertEqual(len(json.load(answer)["collections"]), 14)
        layers = {layer_name(p): p for p in sorted(self.clean)}
        client_env = {k: v for k, v in os.environ.items() if k not in ("GDAL_DRIVER_PATH", "no_proxy", "NO_PROXY")}
        client_env.update({"QT_QPA_PLATFORM": "offscreen", "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
        loaded = subprocess.run(["/usr/bin/python3", "-c", QGIS_CLIENT, base, json.dumps(sorted(layers))],
                                capture_output=True, text=True, env=client_env, timeout=600)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        read = json.loads(loaded.stdout)
        self.assertFalse(read["plugin"])
        for name, path in layers.items():
            for provider in ("WFS", "OAPIF"):
                with self.subTest(provider=provider, path=path):
                    got = read["%s %s" % (provider, name)]
                    self.assertTrue(got["valid"])
                    self.assertEqual(got["count"], self.features(path))
                    if got["labels"] is None or "lineLengths" in self.clean[path]:
                        continue
                    expected = self.expected_points(path)
                    self.assertEqual(got["labels"], [p[3] for p in expected])
                    self.assertEqual([float32(z) for z in got["z"]], [p[2] for p in expected])
                    self.assertAlmostEqual(got["first"][0], expected[0][0], places=6)
                    self.assertAlmostEqual(got["first"][1], expected[0][1], places=6)


QGIS_GPKG = r"""
import json, os, sys
os.environ["QT_QPA_PLATFORM"] = "offscreen"
from qgis.core import QgsApplication, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
out = {}
for name in ("points", "lines", "sheets"):
    layer = QgsVectorLayer("%s|layername=%s" % (sys.argv[1], name), name, "ogr")
    out[name] = {"valid": layer.isValid(), "degrees": layer.crs().isGeographic(),
                 "ellipsoid": layer.crs().ellipsoidAcronym(), "count": layer.featureCount(),
                 "fields": [f.name() for f in layer.fields()]}
print(json.dumps(out))
sys.stdout.flush()
os._exit(0)
"""


class Merge(Office):
    def merge(self, output, *paths, env=None):
        return run([ASC, "merge", "-q", "-r", *(paths or ("archive", "v2")), "-o", output], cwd=self.work, env=env)

    def test_counted_against_asc_info(self):
        from osgeo import ogr
        result = self.merge("all.gpkg")
        self.assertEqual(result.returncode, 1, result.stderr)
        for path in self.damaged:
            self.assertIn("asc merge: %s: " % path, result.stderr)
        points = sum(f["points"] for p, f in self.clean.items() if "lineLengths" not in f)
        lines = sum(self.features(p) for p, f in self.clean.items() if "lineLengths" in f)
        self.assertIn("16 files, 13 clean, 3 damaged, 0 unreadable; %d points, %d lines; all.gpkg written"
                      % (points, lines), result.stdout)
        self.assertEqual([n for n in os.listdir(self.work) if n.startswith(".")], [])
        ds = ogr.Open(os.path.join(self.work, "all.gpkg"))
        counted = {}
        for name in ("points", "lines"):
            for row in ds.ExecuteSQL("SELECT path, COUNT(*) AS n, SUM(ST_NPoints(geom)) AS v FROM %s GROUP BY path"
                                     % name, dialect="SQLite"):
                counted[row["path"]] = (row["n"], row["v"])
        for path, facts in self.clean.items():
            with self.subTest(path=path):
                if "lineLengths" in facts:
                    lengths = [n for n in facts["lineLengths"] if n > 0]
                    self.assertEqual(counted.get(path), (len(lengths), sum(lengths)))
                elif facts["points"]:
                    self.assertEqual(counted.get(path), (facts["points"], facts["points"]))
        self.assertEqual(ds.GetLayerByName("sheets").GetFeatureCount(), 16)
        z = ds.GetLayerByName("points").GetLayerDefn().GetFieldDefn(2)
        self.assertEqual((z.GetName(), z.GetSubType()), ("z", ogr.OFSTFloat32))
        for path in ("archive/EDGES.PTA", "v2/archive/EDGES.PTB"):
            rows = list(ds.ExecuteSQL("SELECT label, z, ST_X(geom) AS x, ST_Y(geom) AS y FROM points "
                                      "WHERE path = '%s' ORDER BY fid" % path, dialect="SQLite"))
            expected = self.expected_points(path)
            # Z as its shortest decimal: 12.3, not 12.300000190734863.
            self.assertEqual([r["z"] for r in rows], [shortest(z) for _, _, z, _ in expected])
            self.assertEqual([r["label"] for r in rows], [p[3] for p in expected])
            for r, (lon, lat, _, _) in zip(rows, expected):
                self.assertAlmostEqual(r["x"], lon, places=11)
                self.assertAlmostEqual(r["y"], lat, places=11)

    def test_opened_by_qgis(self):
        self.assertEqual(self.merge("all.gpkg", env={"SURVEYSHEET_DATUM": "NAD27"}).returncode, 1)
        loaded = subprocess.run(["/usr/bin/python3", "-c", QGIS_GPKG, os.path.join(self.work, "all.gpkg")],
                                capture_output=True, text=True, timeout=300,
                                env={k: v for k, v in os.environ.items() if k != "GDAL_DRIVER_PATH"})
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        layers = json.loads(loaded.stdout)
        for name, count, fields in (("points", None, ["fid", "path", "label", "z"]),
                                    ("lines", None, ["fid", "path", "line", "label"]), ("sheets", 16, None)):
            with self.subTest(layer=name):
                self.assertTrue(layers[name]["valid"])
                self.assertTrue(layers[name]["degrees"])
                self.assertEqual(layers[name]["ellipsoid"], "EPSG:7008")  # Clarke 1866, of NAD27
                if count:
                    self.assertEqual(layers[name]["count"], count)
                if fields:
                    self.assertEqual(layers[name]["fields"], fields)
        self.assertEqual(layers["points"]["count"],
                         sum(f["points"] for f in self.clean.values() if "lineLengths" not in f))

    def test_refusals(self):
        os.mkdir(os.path.join(self.work, "taken.gpkg"))
        cases = [
            ("all.geojson", {}, "the merged archive is a GeoPackage, named .gpkg"),
            ("taken.gpkg", {}, "taken.gpkg is there and is not a regular file"),
            ("nowhere/all.gpkg", {}, "no directory nowhere"),
            ("all.gpkg", {"SURVEYSHEET_DATUM": "WGS84"}, "SURVEYSHEET_DATUM=WGS84: the values are NONE and NAD27"),
        ]
        for output, env, message in cases:
            with self.subTest(output=output):
                result = self.merge(output, "archive/SHEET1.PTA", env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("asc merge: %s: %s" % (output, message), result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "all.geojson")))
        clean = self.merge("clean.gpkg", "archive/SHEET1.PTA", "archive/ROADS.LNA")
        self.assertEqual(clean.returncode, 0, clean.stderr)



class Interrupted(unittest.TestCase):
    """SIGINT or SIGTERM while the files are read: 128 + the signal, nothing
    written and nothing left behind."""

    def test_a_stop_writes_nothing(self):
        work = tempfile.mkdtemp(prefix="asc-office-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        stopped_while_reading(self, ASC, work, [("mapfile", "big.map", ["--plugin-dir", PLUGIN_DIR]),
                                                ("merge", "big.gpkg", [])])


if __name__ == "__main__":
    unittest.main()
