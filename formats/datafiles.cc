#include "formats/datafiles.h"

void writeVersionRecord(Runtime& rt, std::int16_t unit) { RecordWrite(rt, unit).put(kVersionText).end(); }

void writeTitleRecord(Runtime& rt, std::int16_t unit, const TitleBlock& title) {
  RecordWrite(rt, unit).put(title).end();
}

StatementResult readVersionRecord(Runtime& rt, std::int16_t unit, VersionText& version, Handles handles,
                                  Where where) {
  return RecordRead(rt, unit, handles, where).get(version).end();
}

StatementResult readTitleRecord(Runtime& rt, std::int16_t unit, TitleBlock& title, Handles handles,
                                Where where) {
  return RecordRead(rt, unit, handles, where).get(title).end();
}
