// What external I/O tells about files and names, in a booted supervisor:
// information lists of open files against the host's own tools, their
// refresh in place, the fact records of assigned names, the same-file test
// and host bags stored by earlier releases.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "extio_files.h"
#include "extio_hostbag.h"
#include "extio_members.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "process.h"
#include "rc_common.h"
#include "rc_extio.h"

namespace infotest {

using Items = std::vector<std::pair<std::string, std::string>>;

// Runs the program named by the first element, with the rest as its arguments, and returns its
// first output line. A bad exit code marks the test as failed but does not stop it; no output
// gives "".
std::string host_line(const std::vector<std::string> &command) {
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(30);
  const auto r = zyntest::run_program(command[0], {command.begin() + 1, command.end()}, o);
  EXPECT_EQ(0, r.exit_code) << command[0];
  const auto lines = zyntest::lines_of(r.out);
  return lines.empty() ? "" : lines[0];
}

// Copies names and values by their lengths, so the result outlives a refresh or release of the
// list.
Items items_of(const xinfo_list *list) {
  Items out;
  for (int64_t k = 0; k < list->count; ++k)
    out.emplace_back(std::string(list->items[k].name, static_cast<size_t>(list->items[k].name_len)),
                     std::string(list->items[k].value, static_cast<size_t>(list->items[k].value_len)));
  return out;
}

class InfoItems : public xiotest::NameTest {
 protected:
  // The return code comes back through rc and has to be checked before the FCB is used, which is
  // null if wxopen set none.
  FCB *open(const char *name, uint32_t mode, int32_t *rc) {
    XioOpenRequest request{mode, kRecfmV, 256};
    FCB *f = nullptr;
    *rc = wxopen(&f, xiotest::Field(name).bytes, reb, &request);
    return f;
  }
};

TEST_F(InfoItems, ListsOfOpenFilesAgainstTheHost) {
  const std::string file = dir.write("data", "");
  // Set explicitly, so that the umask does not decide the permission text: 0640 reads rw-r-----.
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  const std::string owner = host_line({"/usr/bin/id", "-un"});
  const std::string group = host_line({"/usr/bin/getent", "group", std::to_string(getegid())});
  // getent prints the group's name before the first colon.
  const std::string group_name = group.substr(0, group.find(':'));
  ASSERT_EQ(0, assign("DATA", file));
  int32_t rc = 0;

  FCB *out = open("DATA", kModeOutput, &rc);
  ASSERT_EQ(0, rc);
  xinfo_list *list = nullptr;
  ASSERT_EQ(0, wxinfsy(out, &list));
  EXPECT_EQ("HOST DEPENDENT INFORMATION", std::string(list->title, static_cast<size_t>(list->title_len)));
  // The vectors compare in order, so this fixes the sequence of the items too. The input list
  // below is the same with FILE SIZE at the end.
  const Items three = {{"FILENAME", file}, {"OWNER NAME", owner}, {"GROUP NAME", group_name},
                       {"ACCESS PERMISSION", "rw-r-----"}};
  EXPECT_EQ(three, items_of(list)) << "output: no FILE SIZE";
  xinfo_list *again = nullptr;
  ASSERT_EQ(0, wxinfsy(out, &again));
  EXPECT_EQ(list, again) << "the cached list is refreshed";
  EXPECT_EQ(0, wxclose(out)) << "the close frees the cached list";

  FCB *in = open("DATA", kModeInput, &rc);
  ASSERT_EQ(0, rc);
  ASSERT_EQ(0, wxinfsy(in, &list));
  Items four = three;
  four.emplace_back("FILE SIZE", "0");
  EXPECT_EQ(four, items_of(list)) << "input: an empty file's size is 0";
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxinfsr(in, nullptr));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxinfsr(nullptr, list));
  EXPECT_EQ(0, wxinfsr(in, list));
  // The release also clears the FCB's pointer; otherwise the close on the next line would find a
  // list that is already gone.
  EXPECT_EQ(nullptr, in->info);
  EXPECT_EQ(0, wxclose(in));
}

TEST_F(InfoItems, AConcatenationRefreshedAfterItsPathChanged) {
  const std::string first = dir.write("a", "1\n");
  const std::string second = dir.write("a-much-longer-name-than-the-first-one-to-outgrow-its-block", "22\n");
  const std::string phys = "('" + first + "' '" + second + "')";
  ASSERT_EQ(0, assign("CAT", phys));
  int32_t rc = 0;
  FCB *in = open("CAT", kModeInput, &rc);
  ASSERT_EQ(0, rc);
  xinfo_list *list = nullptr;
  ASSERT_EQ(0, wxinfsy(in, &list));
  // The five items of a single input file, and FILELIST after FILENAME with the whole
  // concatenation.
  ASSERT_EQ(6, list->count);
  const Items before = items_of(list);
  EXPECT_EQ(Items({{"FILENAME", first}, {"FILELIST", xiotest::NameTest::entry("CAT")->phys}}),
            Items(before.begin(), before.begin() + 2));
  EXPECT_EQ("FILE SIZE", items_of(list)[5].first);
  // "1\n" is two bytes: the size is that of the file being read, not the 5 bytes of both.
  EXPECT_EQ("2", items_of(list)[5].second);
  // Read into the second file: the refreshed list names it, in a block of
  // its own now that the longer path no longer fits the first one.
  char *record = nullptr;
  int64_t length = 0;
  // The first file has one record, so the second read should move on to the next file. The bound
  // of three ends the loop if path_index never changes, and the assertion after it reports that.
  for (int i = 0; i < 3 && in->path_index == 0; ++i) wxread(in, &record, &length, nullptr);
  ASSERT_EQ(1, in->path_index);
  // list is fetched anew because the old pointer may be gone once the list moves to another block.
  ASSERT_EQ(0, wxinfsy(in, &list));
  EXPECT_EQ(second, items_of(list)[0].second);
  EXPECT_EQ("3", items_of(list)[5].second);
  EXPECT_EQ(0, wxclose(in));
}

TEST_F(InfoItems, FactsOfAssignedNames) {
  const std::string file = dir.write("facts", "12345");
  ASSERT_EQ(0, assign("FACTS", file));
  XioInfo info{};
  // No file has this size, so the 5.0 below proves that the call stored one.
  info.size = -1;
  ASSERT_EQ(0, wxinfo(nullptr, "facts   ", reb, 0x3FF, nullptr, &info));
  EXPECT_EQ(file, std::string(info.phys, static_cast<size_t>(info.phys_len)));
  EXPECT_EQ(-1, info.lrecl);
  EXPECT_EQ(5.0, info.size);
  EXPECT_EQ(12u, info.kind);
  EXPECT_EQ(16, info.host_code);
  EXPECT_EQ(0u, info.omode);
  EXPECT_EQ("DISK    ", std::string(info.dtype, 8));

  ASSERT_EQ(0, assign("GONE", dir / "missing"));
  XioInfo gone{};
  gone.size = 42;
  ASSERT_EQ(0, wxinfo(nullptr, "GONE    ", reb, kXinfoSize | kXinfoKind, nullptr, &gone));
  EXPECT_EQ(42, gone.size) << "facts the host cannot give stay";
  // NOSUCH is assigned nowhere. For that wxinfo returns RC_XIO_NAMES_EXHAUSTED, where wxlsam in
  // the next test returns RC_XIO_NOT_ASSIGNED.
  EXPECT_EQ(RC_XIO_NAMES_EXHAUSTED, wxinfo(nullptr, "NOSUCH  ", reb, kXinfoSize, nullptr, &gone));
  EXPECT_EQ(0, wxinfo(nullptr, "        ", nullptr, kXinfoSize, nullptr, &gone)) << "a blank name asks nothing";
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxinfo(nullptr, "FACTS   ", nullptr, kXinfoSize, nullptr, nullptr));
}

TEST_F(InfoItems, SameFile) {
  const std::string file = dir.write("one", "x");
  // A hard link: two path names for one file, so comparing the names alone would call ONE and TWO
  // different.
  ASSERT_EQ(0, link(file.c_str(), (dir / "two").c_str()));
  dir.write("other", "y");
  ASSERT_EQ(0, assign("ONE", file));
  ASSERT_EQ(0, assign("TWO", dir / "two"));
  ASSERT_EQ(0, assign("OTHER", dir / "other"));
  // Nothing exists at these paths, which leaves the path names to compare: equal for MISS1 and
  // MISS2, different for MISS3.
  ASSERT_EQ(0, assign("MISS1", dir / "missing"));
  ASSERT_EQ(0, assign("MISS2", dir / "missing"));
  ASSERT_EQ(0, assign("MISS3", dir / "missing3"));
  // The / binds tighter than the +, so dir / "other" is a whole path before it is joined.
  ASSERT_EQ(0, assign("PAIR", "('" + file + "' '" + dir / "other" + "')"));
  struct Case {
    const char *a, *b;
    int32_t rc;
  } cases[] = {{"ONE", "TWO", 0},          {"ONE", "OTHER", RC_XIO_NOT_SAME}, {"MISS1", "MISS2", 0},
               {"MISS1", "MISS3", RC_XIO_NOT_SAME}, {"MISS1", "ONE", RC_XIO_NOT_SAME}, {"ONE", "PAIR", RC_XIO_NOT_SAME},
               {"PAIR", "PAIR", 0},        {"ONE", "NOSUCH", RC_XIO_NOT_ASSIGNED}};
  for (const Case &c : cases)
    EXPECT_EQ(c.rc, wxlsam(xiotest::Field(c.a).bytes, reb, xiotest::Field(c.b).bytes, reb)) << c.a << " " << c.b;
}

// Reads the file as bytes, without translation. A fixture that cannot be opened gives an empty
// string, which the first loop of the test below checks for before it converts.
std::string fixture(const std::string &name) {
  std::ifstream in(zyntest::source_dir() + "/tests/extio/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(InfoItems, BagsOfEarlierReleases) {
  // The tag decides how the stored bytes are read: release8.bag converts under 8.00 and V7.02 but
  // fails under 5.18. In the rows with -1 the numbers after it are fillers and are not compared.
  struct Case {
    const char *file, *tag;
    int32_t rc;
    int64_t blksize, lrecl;
    uint32_t recfm, disp, line_end, kind;
  } cases[] = {
      {"release8.bag", "8.00    ", 0, 4096, 132, 0x21, 1, 4, 0x12},
      {"release8.bag", "V7.02   ", 0, 4096, 132, 0x21, 1, 4, 0x12},
      {"release611_mod.bag", "6.12    ", 0, 8192, 80, 0x8, kBagDispMod, 4, 0x12},
      {"release611_new.bag", "6.11    ", 0, 8192, 80, 0x8, kBagDispNew, 4, 0x12},
      {"release611_unix.bag", "6.11    ", 0, 1024, 255, 0x20, kBagDispMod, 1, 0x11},
      {"release611_unix_outside.bag", "6.11    ", -1, 0, 0, 0, 0, 0, 0},
      {"release8.bag", "5.18    ", -1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const std::string stored = fixture(c.file);
    ASSERT_FALSE(stored.empty()) << c.file;
    HostBag out{};
    ASSERT_EQ(c.rc, hxpb2hb(0, reb, stored.data(), static_cast<int32_t>(stored.size()), &out, c.tag))
        << c.file << " " << c.tag;
    if (c.rc != 0) continue;
    EXPECT_EQ(c.blksize, out.blksize) << c.file;
    EXPECT_EQ(c.lrecl, out.lrecl) << c.file;
    EXPECT_EQ(c.recfm, out.recfm) << c.file;
    EXPECT_EQ(c.disp, out.disp) << c.file;
    EXPECT_EQ(c.line_end, out.line_end) << c.file;
    EXPECT_EQ(c.kind, out.kind) << c.file;
    // Stored bytes cannot name a live REB; the owner has to be the one passed in.
    EXPECT_EQ(reb, out.owner);
  }
  const std::string eight = fixture("release8.bag");
  HostBag out{};
  ASSERT_EQ(0, hxpb2hb(0, reb, eight.data(), static_cast<int32_t>(eight.size()), &out, "7.01    "));
  EXPECT_EQ("lp1", std::string(out.dest, static_cast<size_t>(out.dest_len)));
  EXPECT_EQ("-o x", std::string(out.opt, static_cast<size_t>(out.opt_len)));
  EXPECT_EQ(29, out.encoding);
  EXPECT_EQ(1, out.buf_pipe);
  // Every stored length short of the fields read is refused.
  struct Cut {
    // needed is the shortest length that converts. For release611_new.bag 52 bytes pass and 51
    // fail, as do 0, 9 and 11.
    const char *file, *tag;
    int32_t needed;
  } cuts[] = {{"release8.bag", "8.00    ", 340}, {"release611_new.bag", "6.11    ", 52},
              {"release611_unix.bag", "6.11    ", 72}};
  for (const Cut &c : cuts) {
    const std::string stored = fixture(c.file);
    EXPECT_EQ(0, hxpb2hb(0, reb, stored.data(), c.needed, &out, c.tag)) << c.file;
    for (int32_t length : {0, 9, 11, c.needed - 1})
      EXPECT_EQ(-1, hxpb2hb(0, reb, stored.data(), length, &out, c.tag)) << c.file << " cut at " << length;
  }
  // Through the stored-bag service.
  HostBag *converted = nullptr;
  // wxpb2hb takes a pointer to a non-const bag, so it gets a writable string, which has to live
  // until the conversion is done.
  std::string copy = fixture("release611_new.bag");
  ASSERT_EQ(0, wxpb2hb(0, reb, reinterpret_cast<HostBag *>(copy.data()), static_cast<int32_t>(copy.size()),
                       &converted, "6.11    "));
  EXPECT_EQ(kBagDispNew, converted->disp);
  // The converted bag is a block made for the caller, who gives it back; copy frees itself.
  wxhbfr(nullptr, reb, converted);
}

}  // namespace infotest
