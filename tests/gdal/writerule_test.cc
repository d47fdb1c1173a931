// What the driver writes, asc writes. Over a generated corpus of every kind,
// structurally and by value mutated, a file the model calls clean is written
// by the driver to the other kind with the bytes of asc's conversion (or
// both refuse it), opened for update and set to its own features it stays
// byte for byte, and a version-2 file comes back byte for byte through a
// GeoPackage; whatever the driver writes, the model calls clean.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asc/conversion.h"
#include "cpl_vsi.h"
#include "formats/loadedfile.h"
#include "gdal/surveysheet.h"
#include "gdal_priv.h"
#include "gdal_utils.h"
#include "tests/support/corpus.h"

namespace {

using corpus::viewOf;

Bytes memFile(const std::string& name) {
  vsi_l_offset size = 0;
  GByte* data = VSIGetMemFileBuffer(name.c_str(), &size, FALSE);
  Bytes bytes;
  if (data != nullptr) bytes.assign(data, data + size);
  return bytes;
}

void putMemFile(const std::string& name, const std::string& bytes) {
  auto* copy = static_cast<GByte*>(CPLMalloc(bytes.size() + 1));
  std::copy(bytes.begin(), bytes.end(), copy);
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), copy, bytes.size(), TRUE));
}

// Every layer of one file through another format's driver (or this one), as
// ogr2ogr copies it; the bytes written, none when refused.
Bytes translated(const std::string& from, const std::string& to, const char* format) {
  VSIUnlink(to.c_str());
  GDALDatasetH in = GDALOpenEx(from.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  if (in == nullptr) return {};
  const char* args[] = {"-f", format, nullptr};
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
  int usageError = 0;
  CPLErrorReset();
  GDALDatasetH out = GDALVectorTranslate(to.c_str(), nullptr, 1, &in, options, &usageError);
  GDALVectorTranslateOptionsFree(options);
  if (out != nullptr) GDALClose(out);
  GDALClose(in);
  return memFile(to);
}

// Opened for update, every feature of every layer set to itself.
Bytes setToItself(const std::string& name) {
  const char* const drivers[] = {kDriverName, nullptr};
  auto* ds = GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
  if (ds == nullptr) return {};
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    for (auto& feature : *layer) EXPECT_EQ(layer->SetFeature(feature.get()), OGRERR_NONE) << CPLGetLastErrorMsg();
  }
  GDALClose(ds);
  return memFile(name);
}

// A version-2 boundary file keeps, beside its lines, what no other format
// carries: its title block, its skipped lines and its reserved words.
bool onlyLines(const LoadedFile& f) {
  if (f.kind != FileKind::BoundaryFile) return true;
  const BoundaryFile& b = *f.boundary;
  if (b.title != blankText<80>() || b.store.reserved != 0) return false;
  for (int k = 0; k < b.store.lineCount; ++k) {
    if (b.store.length[k] < 0 || b.store.reservedLine[k] != 0) return false;
  }
  return true;
}

class DriverWriteRule : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    GDALAllRegister();
    GDALRegister_SurveySheet();
    CPLSetErrorHandler(CPLQuietErrorHandler);
  }
};

TEST_F(DriverWriteRule, WritesWhatAscWritesAndKeepsWhatItHolds) {
  corpus::Corpus c;
  corpus::buildCorpus(c, 20270105, 'D', 30, 26);
  ASSERT_GE(c.names.size(), 3000u);
  int clean = 0, same = 0, bothRefused = 0, identical = 0, roundTrips = 0;
  for (const std::string& name : c.names) {
    SCOPED_TRACE(name);
    FileKind kind;
    ASSERT_TRUE(kindOfFileName(name, kind));
    std::string bytes = readFile(c.dir / name);
    LoadedFile loaded = loadDataFile(kind, viewOf(bytes));
    if (loaded.damaged()) continue;
    ++clean;
    std::string source = "/vsimem/writerule/IN" + std::string(extensionOf(kind));
    putMemFile(source, bytes);
    // The other kind: asc's bytes, or both refuse. A text file without its
    // scale or units takes asc's answers, which the driver does not ask.
    const PointHeader& header = loaded.pointText ? loaded.pointText->header : PointHeader{};
    bool asks = kind == FileKind::PointText && (header.scale <= 0 || header.units == blankText<4>());
    if (!asks) {
      Conversion asc = convertFile(kind, viewOf(bytes), SheetAnswers());
      Bytes written =
          translated(source, "/vsimem/writerule/OUT" + std::string(extensionOf(convertedKind(kind))), kDriverName);
      if (asc.ok) {
        EXPECT_EQ(corpus::textOf(written), corpus::textOf(asc.bytes)) << CPLGetLastErrorMsg();
        same += written == asc.bytes;
      } else {
        EXPECT_TRUE(written.empty()) << asc.reason;
        bothRefused += written.empty();
      }
      if (!written.empty()) {
        EXPECT_FALSE(loadDataFile(convertedKind(kind), ByteView(written.data(), written.size())).damaged());
      }
    }
    // Set to itself: the same bytes.
    Bytes kept = setToItself(source);
    EXPECT_EQ(corpus::textOf(kept), bytes);
    identical += corpus::textOf(kept) == bytes;
    // Through a GeoPackage and back: the same bytes.
    if (!isTextKind(kind) && onlyLines(loaded)) {
      putMemFile(source, bytes);
      translated(source, "/vsimem/writerule/x.gpkg", "GPKG");
      Bytes back = translated("/vsimem/writerule/x.gpkg", "/vsimem/writerule/BACK" + std::string(extensionOf(kind)),
                              kDriverName);
      EXPECT_EQ(corpus::textOf(back), bytes);
      roundTrips += corpus::textOf(back) == bytes;
    }
    VSIRmdirRecursive("/vsimem/writerule");
  }
  RecordProperty("clean", clean);
  RecordProperty("bothRefused", bothRefused);
  // Every side of the rule, each in good number.
  EXPECT_GT(clean, 1000);
  EXPECT_GT(same, 500);
  EXPECT_GT(identical, 1000);
  EXPECT_GT(roundTrips, 150);
}

}  // namespace
