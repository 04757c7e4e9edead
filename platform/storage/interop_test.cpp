// Other readers and writers of compound files: Debian's python3-olefile and
// libgsf (its gsf command and its library) read what we write, and we read
// what libgsf writes, byte for byte.
#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/storage/compound_file.h"
#include "platform/storage/storage_test_support.h"
#include "platform/testing/scoped_machine.h"
#include "platform/text/codepage.h"

namespace platform {
namespace {

using testing::kDirectWrite;
using testing::kReadOnly;
using testing::kTransactedWrite;
using testing::Pattern;
using testing::PutStream;

using Tree = std::map<std::string, std::string>;

// Standard output of a shell command, and its exit status.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Lists a compound file with olefile, strict about every structural defect:
// "S path" for a storage, "F path size" and the raw bytes for a stream. It
// also checks each group of siblings is a red-black tree in the file's
// order. Paths are UTF-8.
constexpr char kOlefileDump[] = R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
out = sys.stdout.buffer
def key(e): return (len(e.name), e.name.upper())
def check(sid, low, high):
    if sid == olefile.NOSTREAM: return 1
    e = ole.direntries[sid]
    assert (low is None or key(low) < key(e)) and (high is None or key(e) < key(high)), e.name
    left = check(e.sid_left, low, e)
    right = check(e.sid_right, e, high)
    assert left == right, 'black heights differ at ' + e.name
    if e.color == 0:
        for kid in (e.sid_left, e.sid_right):
            assert kid == olefile.NOSTREAM or ole.direntries[kid].color == 1, 'red under red at ' + e.name
    return left + (e.color == 1)
for e in ole.direntries:
    if e is not None and e.entry_type in (olefile.STGTY_ROOT, olefile.STGTY_STORAGE) and e.sid_child != olefile.NOSTREAM:
        assert ole.direntries[e.sid_child].color == 1, 'red top in ' + e.name
        check(e.sid_child, None, None)
for path in ole.listdir(streams=False, storages=True):
    out.write(b'S ' + '/'.join(path).encode() + b'\n')
for path in ole.listdir(streams=True, storages=False):
    data = ole.openstream(path).read()
    out.write(b'F ' + '/'.join(path).encode() + b' ' + str(len(data)).encode() + b'\n' + data)
)";

class StorageInteropTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return machine_.root() + "/" + name; }

  // A file of our own with the shapes that matter: streams either side of
  // the mini stream cutoff, a stream big enough to need DIFAT sectors, nested
  // storages, a storage of many siblings, and a name outside ASCII.
  Tree WriteOurs(const std::string& path) {
    Tree expected;
    std::unique_ptr<Storage> root, archive, deep, many;
    EXPECT_EQ(Storage::CreateFile(path, kTransactedWrite | kStgmCreate, &root), S_OK);
    auto put = [&](Storage& storage, const std::string& prefix, const std::string& name, size_t size) {
      std::string data = Pattern(size, static_cast<uint32_t>(expected.size()));
      EXPECT_EQ(PutStream(storage, name, data), S_OK);
      expected[AnsiToUtf8(prefix + name)] = data;
    };
    put(*root, "", "Users", 500 * 560);
    put(*root, "", "empty", 0);
    put(*root, "", "tiny", 1);
    put(*root, "", "Caf\xE9", 4095);
    put(*root, "", "edge", 4096);
    put(*root, "", "over", 4097);
    put(*root, "", "big", 8 * 1024 * 1024 + 300);
    EXPECT_EQ(root->CreateStorage("Archive", kDirectWrite, &archive), S_OK);
    put(*archive, "Archive/", "notes", 100000);
    EXPECT_EQ(archive->CreateStorage("Deep", kDirectWrite, &deep), S_OK);
    put(*deep, "Archive/Deep/", "x", 10);
    EXPECT_EQ(root->CreateStorage("Many", kDirectWrite, &many), S_OK);
    for (int i = 0; i < 150; ++i) put(*many, "Many/", "item" + std::to_string(i), i * 7);
    expected["Archive/"] = expected["Archive/Deep/"] = expected["Many/"] = "";
    EXPECT_EQ(root->Commit(), S_OK);
    return expected;
  }

  testing::ScopedMachine machine_;
};

TEST_F(StorageInteropTest, OlefileReadsOurFilesExactly) {
  std::string file = Path("ours.ql");
  Tree expected = WriteOurs(file);
  std::string script = Path("dump.py");
  testing::WriteFileBytes(script, kOlefileDump);
  int status = -1;
  std::string out = RunCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(file), &status);
  ASSERT_EQ(status, 0) << "olefile refused the file";
  Tree seen;
  std::istringstream in(out);
  std::string kind, path;
  while (in >> kind >> path) {
    if (kind == "S") {
      seen[path + "/"] = "";
      in.ignore(1);
      continue;
    }
    size_t size = 0;
    in >> size;
    in.ignore(1);
    std::string data(size, '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    seen[path] = data;
  }
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected);
}

TEST_F(StorageInteropTest, GsfListsAndCatsOurFilesExactly) {
  std::string file = Path("ours.ql");
  Tree expected = WriteOurs(file);
  int status = -1;
  std::istringstream list(RunCommand("gsf list " + Quote(file), &status));
  ASSERT_EQ(status, 0);
  Tree seen;
  std::string line;
  std::getline(list, line);  // the file's name
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string kind, size, path;
    fields >> kind >> size >> path;
    if (path == "*root*") continue;
    if (kind == "d") {
      seen[path + "/"] = "";
    } else {
      seen[path] = RunCommand("gsf cat " + Quote(file) + " " + Quote(path), &status);
      EXPECT_EQ(status, 0) << path;
      EXPECT_EQ(size, std::to_string(seen[path].size())) << path;
    }
  }
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected);
}

// Writes `tree` (paths as Flatten gives them) with libgsf's own writer.
void WriteWithGsf(const std::string& path, const Tree& tree, guint sector_size) {
  GError* error = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
  ASSERT_NE(sink, nullptr);
  GsfOutfile* root = gsf_outfile_msole_new_full(sink, sector_size, 64);
  g_object_unref(sink);
  std::map<std::string, GsfOutfile*> storages{{"", root}};
  for (const auto& [name, data] : tree) {  // a storage sorts before what it holds
    bool storage = name.back() == '/';
    std::string full = storage ? name.substr(0, name.size() - 1) : name;
    size_t slash = full.rfind('/');
    std::string parent = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    std::string leaf = full.substr(slash == std::string::npos ? 0 : slash + 1);
    GsfOutput* child = gsf_outfile_new_child(storages.at(parent), leaf.c_str(), storage);
    ASSERT_NE(child, nullptr);
    if (storage) {
      storages[name] = GSF_OUTFILE(child);
      continue;
    }
    ASSERT_TRUE(gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data())));
    gsf_output_close(child);
    g_object_unref(child);
  }
  // Inner storages close before the ones holding them.
  for (auto it = storages.rbegin(); it != storages.rend(); ++it) {
    gsf_output_close(GSF_OUTPUT(it->second));
    g_object_unref(it->second);
  }
}

TEST_F(StorageInteropTest, WeReadWhatLibgsfWrites) {
  Tree tree = {
      {"small", Pattern(100, 1)},      {"below", Pattern(4095, 2)}, {"cutoff", Pattern(4096, 3)},
      {"large", Pattern(70000, 4)},    {"empty", ""},               {"dir/", ""},
      {"dir/nested", Pattern(5000, 5)}, {"dir/deeper/", ""},         {"dir/deeper/leaf", "!"},
  };
  for (int i = 0; i < 40; ++i) tree["dir/n" + std::to_string(i)] = Pattern(i * 50, i);
  for (guint sector_size : {512u, 4096u}) {
    std::string file = Path("gsf" + std::to_string(sector_size) + ".ole");
    WriteWithGsf(file, tree, sector_size);
    std::unique_ptr<Storage> root;
    ASSERT_EQ(Storage::OpenFile(file, kReadOnly, &root), S_OK) << sector_size;
    Tree seen;
    ASSERT_EQ(testing::Flatten(*root, &seen), S_OK);
    EXPECT_EQ(seen.size(), tree.size());
    EXPECT_TRUE(seen == tree) << sector_size;
  }
}

}  // namespace
}  // namespace platform
