// Reading the icode stream from a real page-mode memory file: records
// across a page end, a partly used last page, streams that spill into the
// WORK library, an empty stream, page sizes too small for a record, and a
// memory file that fails.
#include <gtest/gtest.h>

#include <vector>

#include "context.h"
#include "memory_files.h"
#include "rc_common.h"
#include "scratch_dir.h"
#include "owner_fixture.h"
#include "tasks_reb.h"

namespace {

using zyn::codegen::icode_reader_sane;
using zyn::codegen::start_icode;


class IcodeReading : public cgtest::OwnerTest {
 protected:
  void TearDown() override {
    if (file_) wmclose(file_);
    OwnerTest::TearDown();
  }
  // A client's stream: `count` instructions numbered in their A field,
  // written page by page as a client writes them, `page_size` bytes of
  // each of the file's pages (the library may give longer pages than asked;
  // the client names its own page size to the reader).
  void write_stream(int64_t count, int64_t page_size) {
    int64_t size = page_size;
    ASSERT_EQ(0, wmopen(&file_, &size, 1, 0, owner_));
    ASSERT_GE(size, page_size);
    const int64_t per_page = page_size / kIcodeBytes;
    for (int64_t done = 0; done < count;) {
      void *page = nullptr;
      ASSERT_EQ(0, wmwrite(file_, &page, 1));
      auto *records = static_cast<Icode *>(page);
      for (int64_t k = 0; k < per_page && done < count; ++k, ++done)
        records[k] = Icode{static_cast<uint32_t>(done % kIcodeOperations), WG_INT, 0, static_cast<uint64_t>(done), 0, 0};
    }
  }
  // Reads every record; checks the numbering and the reader's invariants.
  std::vector<uint64_t> read_all(int64_t limit = 100000) {
    std::vector<uint64_t> seen;
    for (int64_t n = 0; n < limit; ++n) {
      Icode *record = nullptr;
      EXPECT_EQ(0, vgnexti(&context_, &record));
      EXPECT_TRUE(icode_reader_sane(context_.icode));
      if (!record) break;
      seen.push_back(record->a);
    }
    return seen;
  }
  static std::vector<uint64_t> numbered(int64_t count) {
    std::vector<uint64_t> v;
    for (int64_t k = 0; k < count; ++k) v.push_back(static_cast<uint64_t>(k));
    return v;
  }

  MemFile *file_ = nullptr;
  WgContext context_{};
};

TEST_F(IcodeReading, AFourKilobytePageHolds102RecordsThe103rdComesFromTheNext) {
  write_stream(103, 4096);
  ASSERT_EQ(0, start_icode(&context_, file_, 103, 4096));
  EXPECT_EQ(102, context_.icode.per_page);
  void *first_page = nullptr;
  for (int64_t k = 0; k < 103; ++k) {
    Icode *record = nullptr;
    ASSERT_EQ(0, vgnexti(&context_, &record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(static_cast<uint64_t>(k), record->a);
    if (k == 0) first_page = record;
    if (k == 101) {
      EXPECT_EQ(static_cast<Icode *>(first_page) + 101, record);
    }
    if (k == 102) {
      EXPECT_NE(static_cast<Icode *>(first_page) + 102, record);  // the next page's first
    }
  }
  Icode *record = reinterpret_cast<Icode *>(1);
  EXPECT_EQ(0, vgnexti(&context_, &record));
  EXPECT_EQ(nullptr, record);
  EXPECT_EQ(0, vgnexti(&context_, &record));  // and stays at the end
  EXPECT_EQ(nullptr, record);
}

TEST_F(IcodeReading, APartlyUsedLastPageGivesExactlyTheCount) {
  for (int64_t count : {int64_t{1}, int64_t{101}, int64_t{102}, int64_t{250}, int64_t{306}}) {
    if (file_) wmclose(file_);
    file_ = nullptr;
    context_ = WgContext{};
    write_stream(count, 4096);
    ASSERT_EQ(0, start_icode(&context_, file_, count, 4096));
    EXPECT_EQ(numbered(count), read_all()) << count;
  }
}

TEST_F(IcodeReading, ARecordPerPageAndPagesThatAreNotAWholeNumberOfRecords) {
  struct Shape {
    int64_t count, page_size, per_page;
  };
  // The last two spill past the memory file's own pages and the member's
  // buffers into the WORK library: 300 pages of one record, and 40 pages
  // of 25 records whose last 24 bytes no record uses.
  for (const Shape &s : {Shape{7, 40, 1}, Shape{9, 1000, 25}, Shape{60, 1016, 25}, Shape{5, 48, 1},
                         Shape{300, 40, 1}, Shape{1000, 1024, 25}}) {
    if (file_) wmclose(file_);
    file_ = nullptr;
    context_ = WgContext{};
    write_stream(s.count, s.page_size);
    ASSERT_EQ(0, start_icode(&context_, file_, s.count, s.page_size)) << s.page_size;
    EXPECT_EQ(s.per_page, context_.icode.per_page) << s.page_size;
    EXPECT_EQ(numbered(s.count), read_all()) << s.page_size;
  }
}

TEST_F(IcodeReading, AnEmptyStreamHandsOutNothing) {
  write_stream(0, 4096);
  ASSERT_EQ(0, start_icode(&context_, file_, 0, 4096));
  EXPECT_TRUE(read_all().empty());
}

TEST_F(IcodeReading, PageSizesBelowOneRecordAreRefused) {
  write_stream(3, 4096);
  for (int64_t size : {int64_t{39}, int64_t{0}, int64_t{-40}, INT64_MIN})
    EXPECT_EQ(RC_INVALID_VALUE, start_icode(&context_, file_, 3, size)) << size;
  EXPECT_EQ(RC_INVALID_VALUE, start_icode(&context_, file_, -1, 4096));
  // A reader whose counters were set without a whole record per page
  // answers the same instead of fetching pages forever.
  context_.icode = IcodeReader{file_, 3, 0, 0, nullptr};
  Icode *record = nullptr;
  EXPECT_EQ(RC_INVALID_VALUE, vgnexti(&context_, &record));
  EXPECT_EQ(nullptr, record);
}

// The records are read in place from the file's page buffers: a client
// naming pages larger than the file's would have them read past each
// buffer.
TEST_F(IcodeReading, APageSizeBeyondTheFilesPagesIsRefused) {
  write_stream(200, 4096);
  for (int64_t size : {int64_t{4097}, int64_t{8192}, INT64_MAX})
    EXPECT_EQ(RC_INVALID_VALUE, start_icode(&context_, file_, 200, size)) << size;
  // A smaller page size than the file's is a client's choice: fewer records
  // per page, read from the start of each buffer.
  ASSERT_EQ(0, start_icode(&context_, file_, 4, 80));
  EXPECT_EQ((std::vector<uint64_t>{0, 1, 102, 103}), read_all());
}

TEST_F(IcodeReading, APageTheMemoryFileCannotGiveEndsTheReadWithItsCode) {
  // Four one-record pages stay in memory; the fifth needs the work
  // library's member, which cannot be made while the WORK directory is
  // away. The reader answers what the memory file answers for that page.
  write_stream(4, 40);
  MemFile *other = nullptr;
  int64_t size = 40;
  ASSERT_EQ(0, wmopen(&other, &size, 1, 0, owner_));
  for (int k = 0; k < 4; ++k) {
    void *page = nullptr;
    ASSERT_EQ(0, wmwrite(other, &page, 1));
  }
  ASSERT_EQ(0, start_icode(&context_, file_, 6, 40));
  EXPECT_EQ(numbered(4), read_all(4));
  Icode *record = reinterpret_cast<Icode *>(1);
  int32_t rc = 0, file_rc = 0;
  without_work_directory([&] {
    rc = vgnexti(&context_, &record);
    void *page = nullptr;
    file_rc = wmwrite(other, &page, 1);
  });
  EXPECT_LT(file_rc, 0) << "a failure, with its error bit: " << std::hex << file_rc;
  EXPECT_EQ(file_rc, rc) << std::hex << rc;
  EXPECT_EQ(nullptr, record);
  EXPECT_EQ(0, wmclose(other));
}

TEST_F(IcodeReading, TheMemoryFilesCodesArePassedOn) {
  // No file at all.
  EXPECT_EQ(WM_RC_NOHANDLE, start_icode(&context_, nullptr, 3, 4096));
  context_.icode = IcodeReader{nullptr, 3, 102, 0, nullptr};
  Icode *record = nullptr;
  EXPECT_EQ(WM_RC_NOHANDLE, vgnexti(&context_, &record));
  EXPECT_EQ(nullptr, record);
}

}  // namespace
