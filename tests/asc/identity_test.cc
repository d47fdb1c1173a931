// Batch outputs are byte-identical to the dialogue programs' outputs: every
// sample and golden input is converted by ascimport or ascexport with piped
// answers (the operator keeps the corners and names the output after the
// input) and by asc, each in a directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "formats/loadedfile.h"
#include "formats/pointtext.h"
#include "tests/asc/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScale = "24000";
constexpr const char* kUnits = "FEET";

struct Input {
  std::string path, name, stem;
  FileKind kind;
};

// A name the dialogue takes as typed: up to 8 capitals and digits (NONE ends
// a phase) and an upper-case extension.
bool dialogueName(const std::string& name, std::string& stem, FileKind& kind) {
  std::size_t dot = name.find('.');
  if (dot == std::string::npos || !kindOfFileName(name, kind)) return false;
  stem = name.substr(0, dot);
  if (stem.empty() || stem.size() > 8 || stem == "NONE" || name.substr(dot) != extensionOf(kind)) return false;
  return std::all_of(stem.begin(), stem.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The samples and the golden cases' inputs, each distinct content once.
std::vector<Input> inputs(bool text) {
  std::vector<std::string> dirs = {ASC_SAMPLES_DIR};
  for (const char* root : {ASC_IMPORT_GOLDEN_DIR, ASC_EXPORT_GOLDEN_DIR})
    for (const auto& c : fs::directory_iterator(root))
      for (const char* part : {"before", "after"})
        if (fs::is_directory(c.path() / part)) dirs.push_back((c.path() / part).string());
  std::vector<Input> found;
  std::set<std::string> seen;
  for (const std::string& dir : dirs) {
    for (const auto& e : fs::directory_iterator(dir)) {
      Input in;
      in.path = e.path().string();
      in.name = e.path().filename().string();
      if (!dialogueName(in.name, in.stem, in.kind)) continue;
      bool isText = in.kind == FileKind::PointText || in.kind == FileKind::BoundaryText;
      if (isText != text || !seen.insert(readFile(in.path)).second) continue;
      found.push_back(in);
    }
  }
  std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  return found;
}

std::string importAnswers(const Input& in) {
  if (in.kind == FileKind::BoundaryText) return "NONE\n" + in.stem + "\n" + in.stem + "\nNONE\n";
  // The scale and units questions come only when the header lacks them.
  std::string bytes = readFile(in.path);
  auto text = std::make_unique<PointText>();
  readPointText(ByteView(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), *text);
  std::string answers = in.stem + "\nN\n";
  if (text->header.scale <= 0) answers += std::string(kScale) + "\n";
  if (text->header.units == blankText<4>()) answers += std::string(kUnits) + "\n";
  return answers + in.stem + "\nNONE\nNONE\n";
}

std::string exportAnswers(const Input& in) {
  if (in.kind == FileKind::BoundaryFile) return "NONE\n" + in.stem + "\n" + in.stem + "\nNONE\n";
  return in.stem + "\n" + in.stem + "\nNONE\nNONE\n";
}

// The file a run made beside the input, if any.
std::map<std::string, std::string> newFiles(const std::string& dir, const std::string& input) {
  std::map<std::string, std::string> files = treeFiles(dir);
  files.erase(input);
  return files;
}

void compareWithDialogue(bool importing) {
  std::vector<Input> all = inputs(importing);
  ASSERT_GT(all.size(), 10u);
  int written = 0;
  for (const Input& in : all) {
    SCOPED_TRACE(in.path);
    TempDir dialogue, batch;
    fs::copy_file(in.path, dialogue / in.name);
    fs::copy_file(in.path, batch / in.name);
    std::string program = importing ? ASCIMPORT_PATH : ASCEXPORT_PATH;
    ProcessRun d = runProcess({program}, dialogue.path, importing ? importAnswers(in) : exportAnswers(in), false, 30);
    std::vector<std::string> args = {ascProgram(), importing ? "import" : "export", "-q", "-j", testJobs()};
    if (importing) args.insert(args.end(), {"--scale", kScale, "--units", kUnits});
    args.push_back(in.name);
    ProcessRun b = runProcess(args, batch.path);
    auto expected = newFiles(dialogue.path, in.name);
    auto got = newFiles(batch.path, in.name);
    // A dialogue that refuses a file asks again; either way it wrote nothing.
    // asc refuses a file with damaged values that the dialogue takes, and
    // writes nothing where the dialogue writes a file check calls damaged.
    auto damaged = [](FileKind kind, const std::string& bytes) {
      return loadDataFile(kind, ByteView(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())).damaged();
    };
    if (expected.empty() || damaged(in.kind, readFile(in.path)) ||
        damaged(convertedKind(in.kind), expected.begin()->second)) {
      EXPECT_EQ(b.status, 1) << b.out << b.err;
      EXPECT_TRUE(got.empty());
      continue;
    }
    ++written;
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.begin()->first, expected.begin()->first);
    EXPECT_TRUE(got.begin()->second == expected.begin()->second) << "outputs differ";
  }
  EXPECT_GT(written, 5);
}

TEST(BatchIdentity, ImportMatchesTheDialogue) { compareWithDialogue(true); }
TEST(BatchIdentity, ExportMatchesTheDialogue) { compareWithDialogue(false); }

}  // namespace
