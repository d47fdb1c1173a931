// The driver in-process, so that the sanitizer builds run it too: every
// golden file opened and read whole, and every file it opens written back
// through the driver into /vsimem/; a version-2 file the importer wrote comes
// back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpl_vsi.h"
#include "formats/boundaryfile.h"
#include "formats/loadedfile.h"
#include "gdal/surveysheet.h"
#include "gdal_priv.h"
#include "ogr_geometry.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> goldenFiles() {
  std::vector<fs::path> files;
  for (const char* root : {ASC_IMPORT_GOLDEN, ASC_EXPORT_GOLDEN}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      FileKind kind;
      if (entry.is_regular_file() && kindOfFileName(entry.path().filename().string(), kind)) {
        files.push_back(entry.path());
      }
    }
  }
  return files;
}

std::vector<unsigned char> bytesOf(const char* name) {
  vsi_l_offset size = 0;
  GByte* data = VSIGetMemFileBuffer(name, &size, FALSE);
  std::vector<unsigned char> bytes;
  if (data != nullptr) bytes.assign(data, data + size);
  return bytes;
}

std::vector<unsigned char> fileBytes(const fs::path& path) {
  GByte* data = nullptr;
  vsi_l_offset size = 0;
  if (!VSIIngestFile(nullptr, path.c_str(), &data, &size, -1)) return {};
  std::vector<unsigned char> bytes(data, data + size);
  VSIFree(data);
  return bytes;
}

GIntBig readAll(GDALDataset& ds) {
  GIntBig n = 0;
  for (int i = 0; i < ds.GetLayerCount(); ++i) {
    OGRLayer* layer = ds.GetLayer(i);
    EXPECT_EQ(layer->GetFeatureCount(FALSE), layer->GetFeatureCount(TRUE));
    for (auto& feature : *layer) {
      EXPECT_NE(feature->GetGeometryRef(), nullptr);
      ++n;
    }
  }
  return n;
}

class Driver : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    GDALRegister_SurveySheet();
    CPLSetErrorHandler(CPLQuietErrorHandler);
  }
};

TEST_F(Driver, EveryGoldenFileReadsAndWritesBack) {
  int opened = 0, identical = 0;
  const char* const drivers[] = {kDriverName, nullptr};
  for (const fs::path& path : goldenFiles()) {
    SCOPED_TRACE(path.string());
    auto* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR, drivers);
    if (ds == nullptr) {
      EXPECT_NE(std::string(CPLGetLastErrorMsg()), "");
      continue;
    }
    ++opened;
    GIntBig features = readAll(*ds);
    std::string out = "/vsimem/driver_test/OUT" + path.extension().string();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(kDriverName);
    GDALDataset* copy = driver->Create(out.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < ds->GetLayerCount(); ++i) copy->CopyLayer(ds->GetLayer(i), ds->GetLayer(i)->GetName());
    GDALClose(copy);
    GDALClose(ds);
    std::vector<unsigned char> written = bytesOf(out.c_str());
    if (written.empty()) continue;  // refused: a value the text columns cannot hold
    auto* back = GDALDataset::Open(out.c_str(), GDAL_OF_VECTOR, drivers);
    ASSERT_NE(back, nullptr);
    FileKind kind;
    kindOfFileName(path.filename().string(), kind);
    if (kind == FileKind::PointFile || kind == FileKind::PointText) {
      EXPECT_EQ(readAll(*back), features);
    }
    GDALClose(back);
    if (path.parent_path().filename() == "after" && written == fileBytes(path)) ++identical;
    VSIUnlink(out.c_str());
  }
  EXPECT_GT(opened, 40);
  EXPECT_GT(identical, 10);
}

void putMemFile(const char* name, const std::vector<unsigned char>& bytes) {
  auto* copy = static_cast<GByte*>(CPLMalloc(bytes.size() + 1));
  std::copy(bytes.begin(), bytes.end(), copy);
  VSIFCloseL(VSIFileFromMemBuffer(name, copy, bytes.size(), TRUE));
}

// Every version-2 file the importer wrote, opened for update: set again to
// its own values it stays byte for byte; a changed label changes only the
// label's bytes.
TEST_F(Driver, UpdateRewritesOnlyWhatChanged) {
  const char* const drivers[] = {kDriverName, nullptr};
  const char* name = "/vsimem/driver_test/EDIT.PTB";
  int edited = 0;
  for (const fs::path& path : goldenFiles()) {
    if (path.extension() != ".PTB" || path.parent_path().filename() != "after") continue;
    SCOPED_TRACE(path.string());
    std::vector<unsigned char> original = fileBytes(path);
    putMemFile(name, original);
    auto* ds = GDALDataset::Open(name, GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
    if (ds == nullptr) continue;  // damaged on purpose
    OGRLayer* points = ds->GetLayer(0);
    for (auto& feature : *points) EXPECT_EQ(points->SetFeature(feature.get()), OGRERR_NONE);
    GDALClose(ds);
    EXPECT_EQ(bytesOf(name), original);
    ds = GDALDataset::Open(name, GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
    points = ds->GetLayer(0);
    OGRFeature* first = points->GetFeature(1);
    if (first != nullptr) {
      first->SetField("label", "EDITED");
      EXPECT_EQ(points->SetFeature(first), OGRERR_NONE);
      OGRFeature::DestroyFeature(first);
      ++edited;
    }
    GDALClose(ds);
    std::vector<unsigned char> after = bytesOf(name);
    ASSERT_EQ(after.size(), original.size());
    int differing = 0;
    for (std::size_t i = 0; i < after.size(); ++i) differing += after[i] != original[i];
    EXPECT_LE(differing, 8);
  }
  VSIUnlink(name);
  EXPECT_GT(edited, 10);
}

// A version-2 boundary file whose counts are negative holds no lines: it
// opens as empty, and edits start from empty (they once moved the points by
// the negative count, outside the store).
TEST_F(Driver, NegativeCountsEditAsNone) {
  const char* const drivers[] = {kDriverName, nullptr};
  const char* name = "/vsimem/driver_test/NEGATIVE.LNB";
  struct Counts {
    std::int16_t points, lines;
  };
  for (Counts counts : {Counts{-10496, 1}, Counts{0, -3}, Counts{-1, -1}}) {
    SCOPED_TRACE(std::to_string(counts.points) + " points, " + std::to_string(counts.lines) + " lines");
    auto file = std::make_unique<BoundaryFile>();
    file->title = blankText<80>();
    file->store.pointCount = counts.points;
    file->store.lineCount = counts.lines;
    file->store.length[0] = 0;
    file->store.reservedLine[0] = 0;
    Bytes bytes = boundaryFileBytes(file->title, file->store);
    putMemFile(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    auto* ds = GDALDataset::Open(name, GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
    ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
    OGRLayer* lines = ds->GetLayer(0);
    for (auto& feature : *lines) {
      EXPECT_EQ(lines->DeleteFeature(feature->GetFID()), OGRERR_NONE);
    }
    OGRFeature added(lines->GetLayerDefn());
    OGRLineString line;
    line.addPoint(-97.0, 30.0);
    line.addPoint(-97.02, 30.03);
    added.SetGeometry(&line);
    EXPECT_EQ(lines->CreateFeature(&added), OGRERR_NONE);
    GDALClose(ds);
    std::vector<unsigned char> after = bytesOf(name);
    LoadedFile loaded = loadDataFile(FileKind::BoundaryFile, ByteView(after.data(), after.size()));
    ASSERT_FALSE(loaded.damaged()) << describeDamage(loaded.kind, loaded.firstDamage());
    const BoundaryStore& store = loaded.boundary->store;
    EXPECT_EQ(store.pointCount, 2);
    ASSERT_GE(store.lineCount, 1);
    EXPECT_EQ(store.length[store.lineCount - 1], 2);
  }
  VSIUnlink(name);
}

// Refusals reach the caller where they are known: the layer's creation for
// its options, the feature for its text; nothing is written.
TEST_F(Driver, WriterRefusesAtCreationAndAtTheFeature) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(kDriverName);
  const char* name = "/vsimem/driver_test/REFUSED.PTB";
  GDALDataset* ds = driver->Create(name, 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->CreateLayer("wells", nullptr, wkbPoint, nullptr), nullptr);
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("the sheet's scale is not given"), std::string::npos);
  GDALClose(ds);
  ds = driver->Create(name, 0, 0, 0, GDT_Unknown, nullptr);
  CPLStringList options;
  for (const char* option : {"SCALE=24000", "SOUTH=30", "NORTH=30,7,30", "WEST=97,7,30", "EAST=97"}) {
    options.AddString(option);
  }
  OGRLayer* layer = ds->CreateLayer("wells", nullptr, wkbPoint, options.List());
  ASSERT_NE(layer, nullptr);
  OGRFieldDefn label("label", OFTString);
  ASSERT_EQ(layer->CreateField(&label), OGRERR_NONE);
  OGRFeature feature(layer->GetLayerDefn());
  feature.SetField("label", "WELL\x1a");
  feature.SetGeometry(std::make_unique<OGRPoint>(-97.05, 30.05).get());
  EXPECT_NE(layer->CreateFeature(&feature), OGRERR_NONE);
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("holds the control character 0x1A"), std::string::npos);
  GDALClose(ds);
  VSIStatBufL stat;
  EXPECT_NE(VSIStatL(name, &stat), 0);
}

}  // namespace
