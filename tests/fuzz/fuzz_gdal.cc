// Fuzzing the SurveySheet driver as GDAL's own fuzzers drive theirs: the
// bytes become a file in /vsimem/, opened through the driver alone, and every
// feature of every layer is read; the layers are then written back through
// the driver into another /vsimem/ file. The same bytes go through the one
// reading of formats/loadedfile.h as well, and any disagreement stops the
// run: a file it finds clean opens with as many points or lines as it
// loaded, a damaged one fails to open with its first message. Input: one
// selector byte, then the file.
//   selector % 4: the file kind (.PTB, .LNB, .PTA, .LNA);
//   bit 2: Z_AS_GEOMETRY=YES; bit 3: DATUM=NAD27; bit 4: write the layers back
//   (what is written loads clean);
//   bit 5: open for update, set every feature again, delete the first, add
//   a copy of the last, and close (the file is written whole): what is
//   written loads clean; bit 6 with bit 5: the edits in a transaction that is
//   rolled back, and the file stays byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cpl_vsi.h"
#include "formats/loadedfile.h"
#include "gdal/surveysheet.h"
#include "gdal_priv.h"

namespace {

constexpr const char* kNames[4] = {"/vsimem/fuzz/F.PTB", "/vsimem/fuzz/F.LNB", "/vsimem/fuzz/F.PTA",
                                   "/vsimem/fuzz/F.LNA"};
constexpr const char* kOutputs[4] = {"/vsimem/fuzz/OUT.PTB", "/vsimem/fuzz/OUT.LNB", "/vsimem/fuzz/OUT.PTA",
                                     "/vsimem/fuzz/OUT.LNA"};

constexpr FileKind kSelectedKinds[4] = {FileKind::PointFile, FileKind::BoundaryFile, FileKind::PointText,
                                        FileKind::BoundaryText};

// Points of a point file, lines not skipped of a boundary file: the first
// layer's features.
GIntBig loadedItems(const LoadedFile& f) {
  if (isPointKind(f.kind)) return f.pointsLoaded;
  GIntBig lines = 0;
  for (int k = 0; k < f.boundary->store.lineCount; ++k) lines += f.boundary->store.length[k] >= 0 ? 1 : 0;
  return lines;
}

// The driver's verdict against the one reading's.
void expectTheSameVerdict(int kind, const std::uint8_t* data, std::size_t size, GDALDataset* ds) {
  LoadedFile loaded = loadDataFile(kSelectedKinds[kind], ByteView(data, size));
  if (loaded.damaged()) {
    std::string expected = std::string(kNames[kind]) + ": " + describeDamage(loaded.kind, loaded.firstDamage());
    if (ds != nullptr || expected != CPLGetLastErrorMsg()) __builtin_trap();
    return;
  }
  if (ds == nullptr || ds->GetLayer(0)->GetFeatureCount(TRUE) != loadedItems(loaded)) __builtin_trap();
}

void readEveryFeature(GDALDataset& ds) {
  for (int i = 0; i < ds.GetLayerCount(); ++i) {
    OGRLayer* layer = ds.GetLayer(i);
    layer->GetFeatureCount(TRUE);
    layer->ResetReading();
    while (OGRFeature* feature = layer->GetNextFeature()) {
      if (OGRGeometry* g = feature->GetGeometryRef()) g->IsEmpty();
      OGRFeature::DestroyFeature(feature);
    }
    if (OGRFeature* first = layer->GetFeature(1)) OGRFeature::DestroyFeature(first);
  }
}

void writeBack(GDALDataset& ds, int kind) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(kDriverName);
  GDALDataset* out = driver->Create(kOutputs[kind], 0, 0, 0, GDT_Unknown, nullptr);
  if (out == nullptr) return;
  for (int i = 0; i < ds.GetLayerCount(); ++i) {
    OGRLayer* layer = ds.GetLayer(i);
    out->CopyLayer(layer, layer->GetName());
  }
  GDALClose(out);
  // Whatever the driver writes, every tool reads clean.
  vsi_l_offset length = 0;
  if (const GByte* written = VSIGetMemFileBuffer(kOutputs[kind], &length, FALSE)) {
    if (loadDataFile(kSelectedKinds[kind], ByteView(written, static_cast<std::size_t>(length))).damaged()) {
      __builtin_trap();
    }
  }
  VSIUnlink(kOutputs[kind]);
}

void editEveryLayer(GDALDataset& ds) {
  for (int i = 0; i < ds.GetLayerCount(); ++i) {
    OGRLayer* layer = ds.GetLayer(i);
    OGRFeature* last = nullptr;
    layer->ResetReading();
    while (OGRFeature* feature = layer->GetNextFeature()) {
      static_cast<void>(layer->SetFeature(feature));  // a refused edit is an outcome like any other
      if (last != nullptr) OGRFeature::DestroyFeature(last);
      last = feature;
    }
    static_cast<void>(layer->DeleteFeature(1));
    if (last != nullptr) {
      last->SetFID(OGRNullFID);
      static_cast<void>(layer->CreateFeature(last));
      OGRFeature::DestroyFeature(last);
    }
    layer->SyncToDisk();
  }
}

// An edited file as the close left it: a file every tool reads clean, and
// after a rollback the bytes it had.
void expectWrittenClean(int kind, const std::uint8_t* data, std::size_t size, bool rolledBack) {
  vsi_l_offset length = 0;
  const GByte* written = VSIGetMemFileBuffer(kNames[kind], &length, FALSE);
  if (written == nullptr) __builtin_trap();
  if (rolledBack && (length != size || std::memcmp(written, data, size) != 0)) __builtin_trap();
  if (loadDataFile(kSelectedKinds[kind], ByteView(written, static_cast<std::size_t>(length))).damaged()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GDALRegister_SurveySheet();
  CPLSetErrorHandler(CPLQuietErrorHandler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t selector = data[0];
  int kind = selector % 4;
  // A file to be edited is a copy the memory file owns, so that it can be
  // written over.
  bool update = (selector & 32) != 0;
  GByte* bytes = const_cast<GByte*>(data + 1);
  if (update) {
    bytes = static_cast<GByte*>(CPLMalloc(size));
    std::memcpy(bytes, data + 1, size - 1);
  }
  VSILFILE* fp = VSIFileFromMemBuffer(kNames[kind], bytes, size - 1, update ? TRUE : FALSE);
  VSIFCloseL(fp);
  const char* const drivers[] = {kDriverName, nullptr};
  CPLStringList options;
  if (selector & 4) options.AddNameValue("Z_AS_GEOMETRY", "YES");
  if (selector & 8) options.AddNameValue("DATUM", "NAD27");
  unsigned access = update ? GDAL_OF_UPDATE : 0;
  CPLErrorReset();
  auto* ds = GDALDataset::Open(kNames[kind], GDAL_OF_VECTOR | access, drivers, options.List());
  expectTheSameVerdict(kind, data + 1, size - 1, ds);
  if (ds != nullptr) {
    readEveryFeature(*ds);
    if (selector & 16) writeBack(*ds, kind);
    bool rolledBack = update && (selector & 64) != 0;
    if (rolledBack && ds->StartTransaction(FALSE) != OGRERR_NONE) __builtin_trap();
    if (update) editEveryLayer(*ds);
    if (rolledBack && ds->RollbackTransaction() != OGRERR_NONE) __builtin_trap();
    GDALClose(ds);
    if (update) expectWrittenClean(kind, data + 1, size - 1, rolledBack);
  }
  VSIUnlink(kNames[kind]);
  return 0;
}
