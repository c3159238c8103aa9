// The image table of the diagnostic display: rows of the supervisor's own
// image and of images hung on the loaded list by the test (with component
// descriptors, uses, sub-images and destinations of its choosing), the
// NOIMGUNLOAD setting, the summary, and a table without storage.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "images_internal.h"
#include "memory_pool.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "log_lines.h"

namespace imagetest {
namespace {

std::vector<std::string> &lines = zyntest::log_lines();

const std::string kRuler = "+--------+-----+------+---+--------------------+----------------+----------------+----+";
const std::string kTitle = "|Img Name|ApTyp|Active|Del|      TaskName      |     Address    |      Size      |Type|";

// A 16-digit column as the log's formatter writes "%16lx".
std::string hex(uint64_t n) {
  char text[17];
  snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(n));
  return text;
}

std::string code_row(const std::string &name, const std::string &type, const std::string &active, char deletable,
                     uint64_t address, uint64_t size) {
  return "|" + name + "|" + type + "|  " + active + " | " + deletable + " |" + std::string(20, ' ') + "|" +
         hex(address) + "|" + hex(size) + "|CODE|";
}
std::string data_row(uint64_t address, uint64_t size) {
  return "|        |     |      |   |                    |" + hex(address) + "|" + hex(size) + "|DATA|";
}

class ImageTable : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    gcb()->message_vector->slot[kMvRebLog] = reinterpret_cast<void *>(&zyntest::record_log_line);
    gcb()->kernel_reb_pool = gcb()->initial_pool;
    lines.clear();
  }
  void TearDown() override {
    // Images the test hung on the list come off again, newest first.
    while (images()->loaded != own()) {
      PIDB *p = images()->loaded;
      images()->loaded = p->older;
      images()->loaded->newer = nullptr;
    }
    for (int32_t d : served_) zyn::boot::pidb_table()[d] = nullptr;
    ImageTest::TearDown();
  }
  // Puts an image at the head of the loaded list.
  void hang(PIDB &image) {
    image.older = images()->loaded;
    images()->loaded->newer = &image;
    images()->loaded = &image;
  }
  void serve(PIDB &image, int32_t destination) {
    zyn::boot::pidb_table()[destination] = &image;
    served_.push_back(destination);
  }
  // The code rows written (after checking every other line for its place),
  // and the summary.
  std::vector<std::string> code_rows(std::string *summary = nullptr) {
    std::vector<std::string> out;
    EXPECT_GE(lines.size(), 4u);
    if (lines.size() < 4) return out;
    EXPECT_EQ(kRuler, lines[0]);
    EXPECT_EQ(kTitle, lines[1]);
    EXPECT_EQ(kRuler, lines[2]);
    size_t i = 3;
    for (; i + 4 < lines.size(); i += 4) {
      out.push_back(lines[i]);
      EXPECT_EQ(kRuler, lines[i + 1]);
      EXPECT_EQ(kRuler, lines[i + 3]);
    }
    EXPECT_EQ(i + 1, lines.size()) << "the summary ends the table";
    if (summary) *summary = lines.back();
    return out;
  }
  std::vector<int32_t> served_;
};

TEST_F(ImageTable, OnlyTheSupervisor) {
  ASSERT_EQ(0, vicde());
  std::string summary;
  std::vector<std::string> rows = code_rows(&summary);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(code_row("        ", "HOST ", "YES", 'Y', 4096, 0x3FFFEFFF), rows[0]);
  EXPECT_EQ(data_row(0, 0), lines[5]);
  EXPECT_EQ("Images = 1  Size = 1048571K, Deletable Images = 1 Size = 1048571K", summary);
}

TEST_F(ImageTable, RowsByComponentUsesAndSetting) {
  struct Case {
    const char *what;
    bool component;
    int64_t type;
    bool sub_image;
    bool use;            // a use made by loading, whose owner is no task
    bool destination;    // serves a destination some task has called into
    bool no_unload;      // WIDEBUG NOIMGUNLOAD
    const char *app_type;
    const char *active;
    char deletable;
  } cases[] = {
      {"host library", false, 0, false, false, false, false, "HOST ", " NO", 'Y'},
      {"engine", true, 2, false, false, false, false, "ENG  ", " NO", 'Y'},
      {"procedure", true, 3, false, false, false, false, "PROC ", " NO", 'Y'},
      {"type 4 never deletable", true, 4, false, false, false, false, "CAPUS", " NO", 'N'},
      {"os", true, 5, false, false, false, false, "OS   ", " NO", 'Y'},
      {"os alternative", true, 6, false, false, false, false, "OSALT", " NO", 'Y'},
      {"resident", true, 7, false, false, false, false, "RES  ", " NO", 'Y'},
      {"bundle", true, 1, true, false, false, false, "BUNDL", " NO", 'Y'},
      {"capability", true, 1, false, false, false, false, "CAP  ", " NO", 'Y'},
      {"used", true, 2, false, true, false, false, "ENG  ", "YES", 'Y'},
      {"destination in use", true, 2, false, false, true, false, "ENG  ", "YES", 'Y'},
      {"NOIMGUNLOAD", true, 2, false, false, false, true, "ENG  ", "   ", 'N'},
      {"NOIMGUNLOAD used", false, 0, false, true, true, true, "HOST ", "   ", 'N'},
      {"type 4 in use", true, 4, false, true, false, false, "CAPUS", "YES", 'N'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ComponentDescriptor component{};
    component.type = c.type;
    PIDB image{}, sub{};
    memcpy(image.name, "tmtable ", 8);
    image.code_address = 0x7F0000001000;
    image.code_size = 3 << 10;
    image.data_address = 0x7F0000005000;
    image.data_size = 2 << 10;
    if (c.component) image.component = &component;
    if (c.sub_image) {
      image.sub_next = &sub;
      sub.parent = &image;
    }
    ImageUse use{};
    int not_a_task = 0;
    use.image = &image;
    use.owner = &not_a_task;
    use.kind = USE_LOADED;
    if (c.use) image.uses = &use;
    hang(image);
    if (c.destination) {
      serve(image, 470);
      gcb()->use_array[470] = 0;
    }
    images()->widebug = c.no_unload ? WIDEBUG_NOIMGUNLOAD : 0;
    lines.clear();
    ASSERT_EQ(0, vicde());
    std::string summary;
    std::vector<std::string> rows = code_rows(&summary);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(code_row("tmtable ", c.app_type, c.active, c.deletable, image.code_address, image.code_size), rows[0]);
    EXPECT_EQ(data_row(image.data_address, image.data_size), lines[5]);
    // The supervisor's own row follows, oldest last; its size alone is
    // 1048571K.
    const int64_t own_deletable = c.no_unload ? 0 : 1;
    const int64_t deletable = (c.deletable == 'Y' ? 1 : 0) + own_deletable;
    const int64_t deletable_kib = (c.deletable == 'Y' ? 5 : 0) + own_deletable * 1048571;
    EXPECT_EQ("Images = 2  Size = 1048576K, Deletable Images = " + std::to_string(deletable) +
                  " Size = " + std::to_string(deletable_kib) + "K",
              summary);
    // Off the list again for the next case.
    images()->loaded = own();
    own()->newer = nullptr;
    gcb()->use_array[470] = 1;
    zyn::boot::pidb_table()[470] = nullptr;
  }
  images()->widebug = 0;
}

TEST_F(ImageTable, NamesUnmappedImagesAndOrder) {
  PIDB unmapped{}, older{}, newer{};
  memcpy(unmapped.name, "gone    ", 8);  // no code address: no row
  memcpy(older.name, "older   ", 8);
  older.code_address = 0x10000;
  // A name that begins with a zero byte and a blank is shown blank, like
  // the supervisor's own.
  memcpy(newer.name, "\0 xxxxxx", 8);
  newer.code_address = 0x20000;
  newer.code_size = 1023;  // under 1K: counts as 0K
  hang(older);
  hang(unmapped);
  hang(newer);
  ASSERT_EQ(0, vicde());
  std::string summary;
  std::vector<std::string> rows = code_rows(&summary);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(code_row("        ", "HOST ", " NO", 'Y', 0x20000, 1023), rows[0]) << "newest first";
  EXPECT_EQ(code_row("older   ", "HOST ", " NO", 'Y', 0x10000, 0), rows[1]);
  EXPECT_EQ(code_row("        ", "HOST ", "YES", 'Y', 4096, 0x3FFFEFFF), rows[2]);
  EXPECT_EQ("Images = 3  Size = 1048571K, Deletable Images = 3 Size = 1048571K", summary);
}

TEST_F(ImageTable, NoStorageWritesNothing) {
  MemoryPool empty{};
  empty.allocate = [](MemoryPool *, uint64_t, int32_t) -> void * { return nullptr; };
  gcb()->kernel_reb_pool = &empty;
  EXPECT_EQ(RC_NOMEM, vicde());
  gcb()->kernel_reb_pool = nullptr;
  EXPECT_EQ(RC_NOMEM, vicde());
  EXPECT_TRUE(lines.empty());
}

TEST_F(ImageTable, TheScratchArrayIsGivenBack) {
  // A pool that hands out and takes back counted blocks.
  struct Counting {
    MemoryPool pool{};
    int64_t live = 0;
    uint64_t asked = 0;
  };
  static Counting counting;
  counting = Counting{};
  counting.pool.allocate = [](MemoryPool *, uint64_t length, int32_t) -> void * {
    ++counting.live;
    counting.asked = length;
    return calloc(1, length ? length : 1);
  };
  counting.pool.free = [](MemoryPool *, void *block, uint64_t, int32_t) {
    --counting.live;
    free(block);
  };
  PIDB image{};
  image.code_address = 0x10000;
  hang(image);
  gcb()->kernel_reb_pool = &counting.pool;
  ASSERT_EQ(0, vicde());
  EXPECT_EQ(0, counting.live);
  EXPECT_GT(counting.asked, 0u);
  gcb()->kernel_reb_pool = gcb()->initial_pool;
}

}  // namespace
}  // namespace imagetest
