"""The SurveySheet driver behind the map servers.

QGIS Server: lighttpd on a free port of 127.0.0.1 passing requests to four
FastCGI processes of qgis_mapserv.fcgi (spawn-fcgi -F 4), each with its own
open of one sheet, taking WFS-T edits at once. Every update the server
reports done is in the file afterwards; the others are answered with an
error. Everything is started by the test and stopped when it ends, pass or
fail. MapServer: its CGI program run as a web server runs it.

Run by CTest with /usr/bin/python3 (Debian's python3-qgis) and
GDAL_DRIVER_PATH, ASC_SOURCE, ASCIMPORT and ASC in the environment.
"""
import concurrent.futures
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

SOURCE = os.environ["ASC_SOURCE"]
ASCIMPORT = os.environ["ASCIMPORT"]
ASC = os.environ["ASC"]
MAPSERV = "/usr/lib/cgi-bin/qgis_mapserv.fcgi"
PROCESSES = 4
UPDATES = 8
WFS = "{http://www.opengis.net/wfs}"
TIMEOUT = 60


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sheet_files(work):
    """The bundled samples and their version-2 files as ascimport writes them."""
    for name in ("SHEET1.PTA", "ROADS.LNA"):
        shutil.copy(os.path.join(SOURCE, "samples", name), work)
    with open(os.path.join(SOURCE, "samples", "import.answers")) as answers:
        subprocess.run([ASCIMPORT], cwd=work, stdin=answers, capture_output=True, check=True)


def write_project(sheet, project_file):
    """A QGIS project serving the points layer of sheet over WFS, with
    updates allowed (WFS-T)."""
    from qgis import core
    app = core.QgsApplication([], False)
    app.initQgis()
    project = core.QgsProject()
    layer = core.QgsVectorLayer(sheet + "|layername=points", "points", "ogr")
    if not layer.isValid():
        raise RuntimeError("the project's layer does not open: " + sheet)
    project.addMapLayer(layer)
    project.writeEntry("WFSLayers", "/", [layer.id()])
    project.writeEntry("WFSTLayers", "Update", [layer.id()])
    project.writeEntry("WFSTLayers", "Delete", [layer.id()])
    project.writeEntry("WFSLayersPrecision", "/" + layer.id(), 8)
    if not project.write(project_file):
        raise RuntimeError("the project is not written: " + project_file)
    del project, layer
    app.exitQgis()


def update_request(fid, z):
    return ("""<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs"
 xmlns:ogc="http://www.opengis.net/ogc">
 <wfs:Update typeName="points">
  <wfs:Property><wfs:Name>z</wfs:Name><wfs:Value>%r</wfs:Value></wfs:Property>
  <ogc:Filter><ogc:FeatureId fid="points.%d"/></ogc:Filter>
 </wfs:Update>
</wfs:Transaction>""" % (z, fid)).encode()


def delete_request(fid):
    return ("""<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs"
 xmlns:ogc="http://www.opengis.net/ogc">
 <wfs:Delete typeName="points"><ogc:Filter><ogc:FeatureId fid="points.%d"/></ogc:Filter></wfs:Delete>
</wfs:Transaction>""" % fid).encode()


def total(body, what="Updated"):
    """totalUpdated (or another total) of a WFS transaction response, None
    when it has none."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    count = root.find(".//%stotal%s" % (WFS, what))
    return None if count is None else int(count.text)


def feature_fields(body, field="label", namespace="http://www.qgis.org/gml"):
    """{fid: text of field} of a WFS GetFeature response."""
    root = ET.fromstring(body)
    fields = {}
    for member in root.iter("{%s}points" % namespace):
        fid = member.get("{http://www.opengis.net/gml}id").split(".")[1]
        fields[int(fid) if fid.isdigit() else fid] = member.find("{%s}%s" % (namespace, field)).text
    return fields


@unittest.skipUnless(os.path.exists(MAPSERV), MAPSERV + " is not installed (Debian package qgis-server)")
class Server(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="server-test-")
        self.addCleanup(shutil.rmtree, self.work)
        sheet_files(self.work)
        self.sheet = os.path.join(self.work, "SHEET1.PTB")
        project_file = os.path.join(self.work, "sheet.qgs")
        # QGIS is started in a process of its own: the servers are the only
        # opens of the file while the test runs.
        writer = subprocess.run(["/usr/bin/python3", "-c",
                                 "import sys; sys.path.insert(0, %r); import test_server; "
                                 "test_server.write_project(sys.argv[1], sys.argv[2])"
                                 % os.path.dirname(os.path.abspath(__file__)),
                                 self.sheet, project_file], capture_output=True, text=True, timeout=120)
        self.assertEqual(writer.returncode, 0, writer.stderr)
        self.start_fastcgi(project_file)
        self.start_web_server()

    def start_fastcgi(self, project_file):
        # spawn-fcgi leaves its children behind: this process adopts them,
        # so that it can stop and reap them.
        PR_SET_CHILD_SUBREAPER = 36
        self.assertEqual(ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        self.fcgi_socket = os.path.join(self.work, "qgis.sock")
        pid_file = os.path.join(self.work, "qgis.pid")
        env = dict(os.environ, QGIS_PROJECT_FILE=project_file, QT_QPA_PLATFORM="offscreen",
                   HOME=self.work, QGIS_SERVER_LOG_STDERR="1", QGIS_SERVER_LOG_LEVEL="2",
                   QGIS_SERVER_PARALLEL_RENDERING="0")
        self.fcgi_log = open(os.path.join(self.work, "fcgi.log"), "w")
        self.addCleanup(self.fcgi_log.close)
        spawn = subprocess.run(["spawn-fcgi", "-F", str(PROCESSES), "-s", self.fcgi_socket, "-P", pid_file,
                                "--", MAPSERV], env=env, stdout=self.fcgi_log, stderr=self.fcgi_log,
                               timeout=30)
        with open(pid_file) as f:
            pids = [int(line) for line in f.read().split()]
        self.addCleanup(self.stop_processes, pids)
        self.assertEqual(spawn.returncode, 0)
        self.assertEqual(len(pids), PROCESSES)

    def start_web_server(self):
        self.port = free_port()
        conf = os.path.join(self.work, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write("""server.modules = ("mod_fastcgi")
server.bind = "127.0.0.1"
server.port = %d
server.document-root = "%s"
server.errorlog = "%s/lighttpd.log"
fastcgi.server = ("/qgis" => (("socket" => "%s", "check-local" => "disable")))
""" % (self.port, self.work, self.work, self.fcgi_socket))
        self.web = subprocess.Popen(["lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(self.web.wait, 30)
        self.addCleanup(self.stop_processes, [self.web.pid])
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                self.assertIsNone(self.web.poll(), "lighttpd stopped: see lighttpd.log")
                self.assertLess(time.monotonic(), deadline, "lighttpd does not listen")
                time.sleep(0.1)

    def stop_processes(self, pids):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
        deadline = time.monotonic() + 10
        for pid in pids:
            while time.monotonic() < deadline and self.alive(pid):
                time.sleep(0.05)
            if self.alive(pid):
                os.kill(pid, signal.SIGKILL)

    @staticmethod
    def alive(pid):
        try:
            finished, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            return False
        return finished == 0

    def url(self, **query):
        return "http://127.0.0.1:%d/qgis?%s" % (self.port, urllib.parse.urlencode(query))

    def get(self, **query):
        with urllib.request.urlopen(self.url(**query), timeout=TIMEOUT) as response:
            return response.read()

    def post(self, body):
        """(HTTP status, body) of a WFS request."""
        request = urllib.request.Request(self.url(SERVICE="WFS", VERSION="1.1.0", REQUEST="Transaction"),
                                         data=body, headers={"Content-Type": "text/xml"})
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def points(self):
        script = ("import sys; from osgeo import gdal; gdal.UseExceptions(); "
                  "ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR, allowed_drivers=['SurveySheet']); "
                  "[print(f.GetFID(), f['label'], repr(f['z'])) for f in ds.GetLayer(0)]")
        result = subprocess.run(["/usr/bin/python3", "-c", script, self.sheet], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return {int(fid): (label, float(z)) for fid, label, z in (line.split() for line in result.stdout.splitlines())}

    def get_features(self, field="label", **query):
        return feature_fields(self.get(SERVICE="WFS", VERSION="1.1.0", REQUEST="GetFeature", TYPENAME="points",
                                       **query), field)

    def open_everywhere(self):
        """Every process opens the sheet before the first edit."""
        with concurrent.futures.ThreadPoolExecutor(UPDATES) as pool:
            for labels in pool.map(lambda _: self.get_features(), range(2 * UPDATES)):
                self.assertEqual(labels[1], "WELL1")
        # Z as the file holds it, without the double's noise.
        self.assertEqual(self.get_features("z")[9], "632.4")

    def test_updates_at_once_none_lost(self):
        before = self.points()
        self.assertEqual(len(before), 9)
        self.open_everywhere()
        wanted = {fid: 1000.0 + fid for fid in range(1, UPDATES + 1)}
        with concurrent.futures.ThreadPoolExecutor(UPDATES) as pool:
            answers = dict(zip(wanted, pool.map(lambda item: self.post(update_request(*item)), wanted.items())))
        after = self.points()
        done = [fid for fid, (status, body) in answers.items() if status == 200 and total(body) == 1]
        self.assertGreater(len(done), 0, answers)
        for fid, (status, body) in answers.items():
            with self.subTest(fid=fid):
                self.assertEqual(after[fid][0], before[fid][0])
                if fid in done:
                    self.assertEqual(after[fid][1], wanted[fid], "reported updated, not in the file")
                else:
                    self.assertEqual(after[fid][1], before[fid][1])
                    self.assertTrue(status != 200 or total(body) == 0 or b"Exception" in body, body)
        check = subprocess.run([ASC, "check", self.sheet], capture_output=True, text=True, timeout=60)
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)

    def test_ids_after_a_delete(self):
        """After a delete, every process names each point by the id the file
        gives it: an update of the id a read served lands on that point."""
        self.open_everywhere()
        status, body = self.post(delete_request(2))
        self.assertEqual((status, total(body, "Deleted")), (200, 1), body)
        after_delete = self.points()
        self.assertEqual(len(after_delete), 8)
        for _ in range(2 * PROCESSES):
            with self.subTest(served=_):
                self.assertEqual(self.get_features(), {fid: label for fid, (label, _) in after_delete.items()})
        for fid, z in ((4, 4444.0), (7, 7777.0)):
            label = self.get_features(FEATUREID="points.%d" % fid)[fid]
            status, body = self.post(update_request(fid, z))
            self.assertEqual((status, total(body)), (200, 1), body)
            moved = {label: value for label, value in self.points().values() if value == z}
            self.assertEqual(moved, {label: z})


MAPSERV_CGI = "/usr/lib/cgi-bin/mapserv"


@unittest.skipUnless(os.path.exists(MAPSERV_CGI), MAPSERV_CGI + " is not installed (Debian package cgi-mapserver)")
class MapServer(unittest.TestCase):
    """MapServer's WFS through its CGI program, run as a web server would."""

    def test_z_as_the_file_holds_it(self):
        work = tempfile.mkdtemp(prefix="mapserver-test-")
        self.addCleanup(shutil.rmtree, work)
        sheet_files(work)
        config, mapfile = os.path.join(work, "ms.conf"), os.path.join(work, "sheet.map")
        with open(config, "w") as f:
            f.write('CONFIG\n ENV\n  MS_MAP_PATTERN "^%s/"\n END\nEND\n' % work)
        with open(mapfile, "w") as f:
            f.write("""MAP
 NAME "sheet"
 EXTENT -98 29 -96 31
 PROJECTION "+proj=longlat +ellps=clrk66" END
 WEB METADATA "wfs_enable_request" "*" "wfs_srs" "EPSG:4267" "wfs_title" "sheet"
   "wfs_onlineresource" "http://127.0.0.1/" END END
 LAYER
  NAME "points" TYPE POINT STATUS ON
  CONNECTIONTYPE OGR CONNECTION "%s" DATA "points"
  PROJECTION "+proj=longlat +ellps=clrk66" END
  METADATA "wfs_title" "points" "gml_include_items" "all" "wfs_featureid" "label" END
 END
END
""" % os.path.join(work, "SHEET1.PTA"))
        env = dict(os.environ, MAPSERVER_CONFIG_FILE=config, REQUEST_METHOD="GET",
                   QUERY_STRING=urllib.parse.urlencode({"MAP": mapfile, "SERVICE": "WFS", "VERSION": "1.1.0",
                                                        "REQUEST": "GetFeature", "TYPENAME": "points"}))
        result = subprocess.run([MAPSERV_CGI], env=env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        body = result.stdout.split(b"\r\n\r\n", 1)[-1]
        z = feature_fields(body, "z", "http://mapserver.gis.umn.edu/mapserver")
        # GDAL 3.6 hands a single-precision field to MapServer as 8 digits.
        self.assertIn(z["CACHE"], ("632.4", "632.40002"))


if __name__ == "__main__":
    unittest.main()
