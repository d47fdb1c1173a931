#include "plot/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/sheetplot.h"
#include "plot/svgtext.h"

namespace {

// Sorting and drawing on demand; inline, so the page needs nothing else.
constexpr std::string_view kScript = R"(<script>
(function () {
  'use strict';
  var table = document.getElementById('files');
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  function key(cell, numeric) {
    if (!numeric) return cell.textContent;
    var v = cell.getAttribute('data-v');
    return v === null || v === '' ? NaN : parseFloat(v);
  }
  function sortBy(col) {
    var th = heads[col];
    var numeric = th.getAttribute('data-type') === 'number';
    var up = th.getAttribute('aria-sort') !== 'ascending';
    var rows = Array.prototype.slice.call(body.rows).map(function (r) {
      return { row: r, key: key(r.cells[col], numeric) };
    });
    rows.sort(function (a, b) {
      var d;
      if (numeric) {
        var na = isNaN(a.key), nb = isNaN(b.key);
        if (na || nb) return na - nb;
        d = a.key - b.key;
      } else {
        d = a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
      }
      return up ? d : -d;
    });
    for (var i = 0; i < heads.length; ++i) heads[i].removeAttribute('aria-sort');
    th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
    var fragment = document.createDocumentFragment();
    rows.forEach(function (r) { fragment.appendChild(r.row); });
    body.appendChild(fragment);
  }
  Array.prototype.forEach.call(heads, function (th, col) {
    th.addEventListener('click', function () { sortBy(col); });
  });
  // The pictures stand one after another in one text block: one element
  // parses far faster than thousands.
  var pictures = null;
  function draw(cell) {
    var i = cell.getAttribute('data-i');
    if (i === null || cell.firstChild) return;
    if (!pictures) pictures = document.getElementById('pictures').textContent.split('</svg>\n');
    cell.innerHTML = pictures[+i] + '</svg>\n';
  }
  var cells = document.querySelectorAll('td.plot');
  if ('IntersectionObserver' in window) {
    var observer = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (e.isIntersecting) { draw(e.target); observer.unobserve(e.target); }
      });
    }, { rootMargin: '600px 0px' });
    Array.prototype.forEach.call(cells, function (c) { observer.observe(c); });
  } else {
    Array.prototype.forEach.call(cells, draw);
  }
})();
</script>
)";

constexpr std::string_view kStyle = R"(<style>
body { font: 14px/1.4 "DejaVu Sans", sans-serif; margin: 1.5em; color: #111; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 4px 8px; vertical-align: top; text-align: left; }
th { background: #eee; cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.plot { width: 200px; height: 200px; padding: 2px; }
td.file { min-width: 14em; max-width: 24em; overflow-wrap: anywhere; }
td.sheet, td.kind { white-space: nowrap; }
td.problems { min-width: 16em; }
td.problems ul { margin: 0; padding-left: 1.2em; color: #b30000; }
tr.clean td.problems { color: #2a7a2a; }
</style>
)";

void appendDms(std::string& out, const DmsAngle& a, bool latitude) {
  appendEscaped(out, angleText(a, latitude ? AngleAxis::Latitude : AngleAxis::Longitude));
}

void numberCell(std::string& out, long value) {
  if (value < 0) {
    out += "<td class=\"n\" data-v=\"\"></td>";
    return;
  }
  out += "<td class=\"n\" data-v=\"" + std::to_string(value) + "\">" + std::to_string(value) + "</td>";
}

void zCell(std::string& out, bool has, float z) {
  if (!has || !std::isfinite(z)) {
    out += "<td class=\"n\" data-v=\"\"></td>";
    return;
  }
  std::string text;
  appendNumber(text, z);
  out += "<td class=\"n\" data-v=\"" + text + "\">" + text + "</td>";
}

void appendRow(std::string& out, const ReportRow& row, long index) {
  out += row.problems.empty() ? "<tr class=\"clean\">" : "<tr class=\"damaged\">";
  // The picture is kept as text (picture `index` of the page's text block)
  // until its row is seen: the page parses fast and draws only what is on
  // the screen.
  out += "<td class=\"plot\"";
  if (!row.svg.empty()) out += " data-i=\"" + std::to_string(index) + "\"";
  out += "></td><td class=\"file\">";
  appendEscaped(out, row.name);
  out += "</td><td class=\"kind\">" + std::string(kindFacts(row.kind).shortText) + "</td><td class=\"sheet\">";
  if (row.hasCorners) {
    appendDms(out, row.corners.rows[SouthernLatitude], true);
    out += " to ";
    appendDms(out, row.corners.rows[NorthernLatitude], true);
    out += "<br>";
    appendDms(out, row.corners.rows[WesternLongitude], false);
    out += " to ";
    appendDms(out, row.corners.rows[EasternLongitude], false);
  }
  out += "</td>";
  if (row.scale > 0) {
    out += "<td class=\"n\" data-v=\"" + std::to_string(row.scale) + "\">1:" + std::to_string(row.scale) + "</td>";
  } else {
    out += "<td class=\"n\" data-v=\"\"></td>";
  }
  numberCell(out, row.points);
  numberCell(out, row.lines);
  numberCell(out, row.boundaryPoints);
  zCell(out, row.hasZ, row.zmin);
  zCell(out, row.hasZ, row.zmax);
  out += "<td class=\"problems\" data-v=\"" + std::to_string(row.problems.size()) + "\">";
  if (row.problems.empty()) {
    out += "clean";
  } else {
    out += "<ul>";
    for (const std::string& p : row.problems) {
      out += "<li>";
      appendEscaped(out, p);
      out += "</li>";
    }
    out += "</ul>";
  }
  out += "</td></tr>\n";
}

}  // namespace

ReportRow reportRowOfSheet(const PlotSheet& sheet, FileKind kind) {
  ReportRow row;
  row.name = sheet.name;
  row.kind = kind;
  if (sheet.hasSheet) {
    row.hasCorners = sheet.hasCorners;
    row.corners = sheet.corners;
    row.scale = sheet.sheet.scale;
    row.points = sheet.pointCount;
    for (int i = 0; i < sheet.pointCount; ++i) {
      float z = sheet.points.z[i];
      if (!std::isfinite(z)) continue;
      row.zmin = row.hasZ ? std::min(row.zmin, z) : z;
      row.zmax = row.hasZ ? std::max(row.zmax, z) : z;
      row.hasZ = true;
    }
  }
  PlotOptions thumbnail;
  thumbnail.thumbnail = true;
  SheetPicture picture = plotSheet(sheet, {}, thumbnail);
  if (sheet.hasSheet || sheet.pointCount > 0) row.svg = std::move(picture.svg);
  row.problems = std::move(picture.notes);
  return row;
}

ReportRow reportRowOfBoundary(const PlotBoundary& boundary, FileKind kind) {
  ReportRow row;
  row.name = boundary.name;
  row.kind = kind;
  if (boundary.loaded) {
    row.lines = 0;
    row.boundaryPoints = 0;
    int count = std::clamp<int>(boundary.store.lineCount, 0, kMaxLines);
    for (int k = 0; k < count; ++k) {
      if (boundary.store.length[k] > 0) {
        ++row.lines;
        row.boundaryPoints += boundary.store.length[k];
      }
    }
  }
  PlotSheet none;
  none.name = boundary.name;
  PlotOptions thumbnail;
  thumbnail.thumbnail = true;
  SheetPicture picture = plotSheet(none, {&boundary}, thumbnail);
  if (boundary.loaded) row.svg = std::move(picture.svg);
  row.problems = std::move(picture.notes);
  return row;
}

ReportRow reportRowOf(std::string_view name, FileKind kind, ByteView bytes) {
  ReportRow row;
  if (kind == FileKind::PointFile || kind == FileKind::PointText) {
    row = reportRowOfSheet(*loadPlotSheet(name, kind, bytes), kind);
  } else {
    row = reportRowOfBoundary(*loadPlotBoundary(name, kind, bytes), kind);
  }
  // The notes name the file; in its own row that goes without saying.
  std::string prefix = std::string(name) + ": ";
  for (std::string& p : row.problems) {
    if (p.compare(0, prefix.size(), prefix) == 0) p.erase(0, prefix.size());
  }
  return row;
}

std::string reportHtml(const std::vector<ReportRow>& rows) {
  long clean = 0, points = 0, lines = 0;
  for (const ReportRow& row : rows) {
    if (row.problems.empty()) ++clean;
    if (row.points > 0) points += row.points;
    if (row.lines > 0) lines += row.lines;
  }
  std::string out;
  out.reserve(rows.size() * 4096 + 8192);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'; img-src data:\">\n";
  out += "<title>Survey archive report</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n<h1>Survey archive report</h1>\n<p id=\"summary\">";
  out += std::to_string(rows.size()) + (rows.size() == 1 ? " file: " : " files: ");
  out += std::to_string(clean) + " clean, " + std::to_string(static_cast<long>(rows.size()) - clean) + " damaged; ";
  out += std::to_string(points) + " points and " + std::to_string(lines) + " boundary lines in all.</p>\n";
  out +=
      "<table id=\"files\">\n<thead><tr><th>Plot</th><th>File</th><th>Kind</th><th>Sheet</th>"
      "<th data-type=\"number\">Scale</th><th data-type=\"number\">Points</th>"
      "<th data-type=\"number\">Lines</th><th data-type=\"number\">Boundary points</th>"
      "<th data-type=\"number\">Z min</th><th data-type=\"number\">Z max</th>"
      "<th data-type=\"number\">Problems</th></tr></thead>\n<tbody>\n";
  long pictures = 0;
  for (const ReportRow& row : rows) {
    appendRow(out, row, pictures);
    if (!row.svg.empty()) ++pictures;
  }
  out += "</tbody>\n</table>\n";
  // Each picture ends with "</svg>\n" and holds neither "</script" nor
  // "<!--" (text in them is escaped), so the block ends where it should.
  out += "<script type=\"text/plain\" id=\"pictures\">";
  for (const ReportRow& row : rows) out += row.svg;
  out += "</script>\n";
  out += kScript;
  out += "</body>\n</html>\n";
  return out;
}
