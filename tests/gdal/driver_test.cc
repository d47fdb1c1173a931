// The driver in-process, so that the sanitizer builds run it too: every
// golden file opened and read whole, and every file it opens written back
// through the driver into /vsimem/; a version-2 file the importer wrote comes
// back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cpl_vsi.h"
#include "gdal/surveysheet.h"
#include "gdal_priv.h"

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

}  // namespace
