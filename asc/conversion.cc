#include "asc/conversion.h"

#include <utility>

#include "formats/boundarytext.h"
#include "formats/loadedfile.h"

namespace {

Conversion failed(std::string reason) {
  Conversion c;
  c.reason = std::move(reason);
  return c;
}

Conversion converted(FileKind outputKind, long points, Bytes bytes, int lostFields = 0) {
  Conversion c;
  c.ok = true;
  c.outputKind = outputKind;
  c.points = points;
  c.lostFields = lostFields;
  c.bytes = std::move(bytes);
  return c;
}

// A .PTA as its .PTB: the sheet the one reading projected, with the scale
// and units the answers give where the header gives none.
Conversion importPoints(LoadedFile& f, const SheetAnswers& answers) {
  const PointHeader& header = f.pointText->header;
  std::int32_t scale = header.scale > 0 ? header.scale : answers.scale;
  if (scale <= 0) return failed("the header gives no scale; give one with --scale");
  Units units = header.units != blankText<4>() ? header.units : answers.units;
  if (units == blankText<4>()) return failed("the header gives no units of Z; give them with --units");
  PointFile& file = *f.pointFile;
  file.sheet.scale = scale;
  setTitleUnits(file.title, units);
  return converted(FileKind::PointFile, file.sheet.pointCount, pointFileBytes(file.title, file.sheet, file.points));
}

Conversion exportPoints(const LoadedFile& f) {
  int lost = 0;
  Bytes bytes = pointTextBytes(*f.pointText, &lost);
  return converted(FileKind::PointText, f.pointText->count, std::move(bytes), lost);
}

Conversion writeBoundaries(const LoadedFile& f) {
  const BoundaryStore& store = f.boundary->store;
  if (f.kind == FileKind::BoundaryText)
    return converted(FileKind::BoundaryFile, store.pointCount, boundaryFileBytes(blankText<80>(), store));
  int lost = 0;
  Bytes bytes = boundaryTextBytes(store, &lost);
  return converted(FileKind::BoundaryText, store.pointCount, std::move(bytes), lost);
}

Conversion convertLoaded(LoadedFile& f, const SheetAnswers& answers) {
  switch (f.kind) {
    case FileKind::PointText:
      return importPoints(f, answers);
    case FileKind::PointFile:
      return exportPoints(f);
    case FileKind::BoundaryText:
    case FileKind::BoundaryFile:
      return writeBoundaries(f);
  }
  return failed("unknown kind");
}

}  // namespace

Conversion convertFile(FileKind kind, ByteView input, const SheetAnswers& answers) {
  LoadedFile f = loadDataFile(kind, input);
  // A damaged file is refused with the message every tool gives for it.
  if (f.damaged()) return failed(describeDamage(kind, f.firstDamage()));
  Conversion c = convertLoaded(f, answers);
  // A file that may be cut converts as the dialogue programs read it, with
  // the line check warns of.
  if (c.ok && !f.warnings.empty()) c.warning = placedMessage(kind, f.warnings.front());
  return c;
}
