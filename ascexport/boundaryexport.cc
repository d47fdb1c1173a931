// The boundary phase's body: a version-2 boundary file into the boundary
// store, and the boundary text file written from it, one labelled line of
// text per point of every line that is not skipped.
#include "ascexport/exporter.h"
#include "common/textfields.h"
#include "formats/boundarytext.h"

bool loadBoundaryFile(Runtime& rt, ExportState& state) {
  readVersionRecord(rt, kExportInputUnit, state.version);
  readTitleRecord(rt, kExportInputUnit, state.boundaryTitle);
  BoundaryStore& store = state.boundary;
  if (!readCountsRecord(rt, kExportInputUnit, store, HandleErrorAndEnd).done()) return false;
  if (store.pointCount > kMaxBoundaryPoints || store.lineCount > kMaxLines) return false;
  int lines = store.lineCount < 0 ? 0 : store.lineCount;
  int points = store.pointCount < 0 ? 0 : store.pointCount;
  if (!readLineLengths(rt, kExportInputUnit, lines, store, HandleErrorAndEnd).done()) return false;
  if (!readReservedLineWords(rt, kExportInputUnit, lines, store, HandleErrorAndEnd).done()) return false;
  // The lines must find all their points in the point record.
  std::int32_t owned = 0;
  for (int k = 0; k < lines; ++k) owned += store.length[k] < 0 ? -store.length[k] : store.length[k];
  if (owned > points) return false;
  if (!readBoundaryPoints(rt, kExportInputUnit, points, store, HandleErrorAndEnd).done()) return false;
  closeUnit(rt, kExportInputUnit);
  return true;
}

void writeBoundaryText(Runtime& rt, const ExportState& state) {
  const BoundaryStore& store = state.boundary;
  TextWrite(rt, kExportOutputUnit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  int first = 0;
  for (int k = 0; k < store.lineCount; ++k) {
    int length = store.length[k];
    int owned = length < 0 ? -length : length;
    if (length > 0) {
      for (int j = first; j < first + owned; ++j) {
        SplitAngle lon = splitPackedAngle(store.longitude[j]);
        SplitAngle lat = splitPackedAngle(store.latitude[j]);
        TextWrite(rt, kExportOutputUnit, kBoundaryLineWritten)
            .put(lon.degrees)
            .put(lon.minutes)
            .put(lon.thousandths)
            .put(lat.degrees)
            .put(lat.minutes)
            .put(lat.thousandths)
            .put(kBoundaryLineLabel)
            .put(static_cast<std::int32_t>(k + 1))
            .end();
      }
    }
    first += owned;
  }
}
