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
#include <tuple>
#include <utility>
#include <vector>

#include "cpl_vsi.h"
#include "formats/boundaryfile.h"
#include "formats/loadedfile.h"
#include "gdal/surveysheet.h"
#include "gdal_priv.h"
#include "gdal_utils.h"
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

std::vector<unsigned char> bytesOfText(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::string> linesOf(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : bytes) {
    line += static_cast<char>(c);
    if (c == '\n') lines.push_back(std::exchange(line, {}));
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

OGRErr setField(OGRLayer* layer, GIntBig fid, const char* field, const char* value) {
  std::unique_ptr<OGRFeature> feature(layer->GetFeature(fid));
  if (!feature) return OGRERR_NON_EXISTING_FEATURE;
  feature->SetField(field, value);
  return layer->SetFeature(feature.get());
}

// An edit of one point of a text file rewrites that point's line only: the
// others keep their own bytes (more decimals than the file writes, text past
// the columns read, a lone line feed), and so do the header's filler columns.
TEST_F(Driver, TextEditsKeepTheLinesTheyDidNotTouch) {
  const char* const drivers[] = {kDriverName, nullptr};
  const char* name = "/vsimem/driver_test/KEEP.PTA";
  const std::string original =
      "  1  24000FEETfiller   30 0 0   30 730   97 730   97 0 0\r\n"
      " 970312345 300405500 12345.6789 WELL1    a note past the label\r\n"
      " 970500000 300600000   -12.2500 WELL2   \n"
      " 970600000 300500000     1.0000 WELL3   \r\n";
  putMemFile(name, bytesOfText(original));
  auto* ds = GDALDataset::Open(name, GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
  ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
  OGRLayer* points = ds->GetLayer(0);
  for (auto& feature : *points) EXPECT_EQ(points->SetFeature(feature.get()), OGRERR_NONE);
  EXPECT_EQ(setField(points, 3, "label", "EDITED"), OGRERR_NONE);
  GDALClose(ds);
  std::vector<std::string> before = linesOf(bytesOfText(original)), after = linesOf(bytesOf(name));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i == 3) {
      EXPECT_EQ(after[i], " 970600000 300500000     1.0000 EDITED  \r\n");
    } else {
      EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
    }
  }
  VSIUnlink(name);
}

// A boundary text file tells its lines apart by their labels: no edit may
// leave a line without points, or two neighbours with one label, and a new
// line gets a label no other line has.
TEST_F(Driver, TextLinesStayApart) {
  const char* const drivers[] = {kDriverName, nullptr};
  const char* name = "/vsimem/driver_test/APART.LNA";
  const std::string original =
      "  1  24000\r\n"
      " 97  7 30000 30  2     0LINE  1\r\n"
      " 97  6     0 30  3     0LINE  2\r\n"
      " 97  5     0 30  4     0LINE  3\r\n"
      " 97  4     0 30  5     0LINE  1\r\n";
  putMemFile(name, bytesOfText(original));
  auto* ds = GDALDataset::Open(name, GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
  ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
  OGRLayer* lines = ds->GetLayer(0);
  std::unique_ptr<OGRFeature> second(lines->GetFeature(2));
  OGRLineString empty;
  second->SetGeometry(&empty);
  EXPECT_NE(lines->SetFeature(second.get()), OGRERR_NONE);
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("at least one point"), std::string::npos);
  EXPECT_EQ(lines->DeleteFeature(1), OGRERR_NONE);
  OGRFeature added(lines->GetLayerDefn());
  OGRLineString line;
  line.addPoint(-97.0, 30.0);
  added.SetGeometry(&line);
  ASSERT_EQ(lines->CreateFeature(&added), OGRERR_NONE) << CPLGetLastErrorMsg();
  std::unique_ptr<OGRFeature> got(lines->GetFeature(added.GetFID()));
  ASSERT_TRUE(got);
  std::string label = got->GetFieldAsString("label");
  EXPECT_TRUE(label != "LINE  1" && label != "LINE  2" && label != "LINE  3") << label;
  GDALClose(ds);
  std::vector<unsigned char> after = bytesOf(name);
  LoadedFile loaded = loadDataFile(FileKind::BoundaryText, ByteView(after.data(), after.size()));
  ASSERT_FALSE(loaded.damaged()) << describeDamage(loaded.kind, loaded.firstDamage());
  EXPECT_EQ(loaded.boundary->store.lineCount, 4);
  VSIUnlink(name);
}

// A transaction's edits are written by its commit, whole, or not at all: a
// refused edit inside it leaves the file as it was once rolled back, and a
// commit over a file another save changed writes nothing.
TEST_F(Driver, TransactionsWriteWholeOrNothing) {
  const char* const drivers[] = {kDriverName, nullptr};
  const char* name = "/vsimem/driver_test/TX.PTA";
  const std::string original =
      "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n"
      " 970312345 300405500   623.5000 WELL1   \r\n"
      " 970500000 300600000   -12.2500 WELL2   \r\n";
  putMemFile(name, bytesOfText(original));
  auto* ds = GDALDataset::Open(name, GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(ds->TestCapability(ODsCTransactions));
  OGRLayer* points = ds->GetLayer(0);
  ASSERT_EQ(points->StartTransaction(), OGRERR_NONE);
  EXPECT_EQ(setField(points, 1, "z", "999"), OGRERR_NONE);
  EXPECT_NE(setField(points, 2, "label", "TWELVE CHARS"), OGRERR_NONE);
  EXPECT_EQ(points->SyncToDisk(), OGRERR_NONE);
  EXPECT_EQ(bytesOf(name), bytesOfText(original));
  ASSERT_EQ(points->RollbackTransaction(), OGRERR_NONE);
  std::unique_ptr<OGRFeature> first(points->GetFeature(1));
  EXPECT_EQ(first->GetFieldAsDouble("z"), 623.5);
  // Committed: written.
  ASSERT_EQ(ds->StartTransaction(FALSE), OGRERR_NONE);
  EXPECT_EQ(setField(points, 1, "z", "999"), OGRERR_NONE);
  ASSERT_EQ(ds->CommitTransaction(), OGRERR_NONE);
  std::vector<unsigned char> committed = bytesOf(name);
  EXPECT_NE(committed, bytesOfText(original));
  // Another save meanwhile: the commit is refused, and writes nothing.
  ASSERT_EQ(ds->StartTransaction(FALSE), OGRERR_NONE);
  EXPECT_EQ(setField(points, 2, "z", "5"), OGRERR_NONE);
  std::string other = original + " 970600000 300500000     1.0000 WELL3   \r\n";
  putMemFile(name, bytesOfText(other));
  EXPECT_NE(ds->CommitTransaction(), OGRERR_NONE);
  EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("another save changed"), std::string::npos);
  EXPECT_EQ(bytesOf(name), bytesOfText(other));
  GDALClose(ds);
  EXPECT_EQ(bytesOf(name), bytesOfText(other));
  VSIUnlink(name);
}

// A version-2 file whose stored sheet is not the one its corners give (a
// central meridian off the corners' mean, a Z range that is not its
// points'), clean all the same, comes back byte for byte through a
// GeoPackage: the sheet layer carries what the file stores.
TEST_F(Driver, StoredSheetValuesComeBackThroughAGeoPackage) {
  GDALAllRegister();
  const char* source = "/vsimem/driver_test/STORED.PTB";
  const char* gpkg = "/vsimem/driver_test/stored.gpkg";
  const char* back = "/vsimem/driver_test/BACK.PTB";
  fs::path golden = fs::path(ASC_IMPORT_GOLDEN) / "existing_outputs_replaced/after/SHEET1.PTB";
  std::vector<unsigned char> original = fileBytes(golden);
  LoadedFile loaded = loadDataFile(FileKind::PointFile, ByteView(original.data(), original.size()));
  ASSERT_FALSE(loaded.damaged());
  PointFile& file = *loaded.pointFile;
  file.sheet.centralMeridian += 2e-6;  // about 11 m on the ground
  file.sheet.zmin -= 1;
  Bytes stored = storedPointFileBytes(file.title, file.sheet, file.points);
  std::vector<unsigned char> bytes(stored.begin(), stored.end());
  LoadedFile check = loadDataFile(FileKind::PointFile, ByteView(bytes.data(), bytes.size()));
  ASSERT_FALSE(check.damaged()) << describeDamage(check.kind, check.firstDamage());
  putMemFile(source, bytes);
  for (auto [from, to, format] : {std::tuple{source, gpkg, "GPKG"}, std::tuple{gpkg, back, kDriverName}}) {
    GDALDatasetH in = GDALOpenEx(from, GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(in, nullptr) << CPLGetLastErrorMsg();
    const char* args[] = {"-f", format, nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
    int usageError = 0;
    GDALDatasetH out = GDALVectorTranslate(to, nullptr, 1, &in, options, &usageError);
    GDALVectorTranslateOptionsFree(options);
    ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
    GDALClose(out);
    GDALClose(in);
  }
  EXPECT_EQ(bytesOf(back), bytes);
  for (const char* name : {source, gpkg, back}) VSIUnlink(name);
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
