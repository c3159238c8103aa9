// The disk back end's transfers on real member files: pages at their
// offsets (checked by a Python reader), reads past the end and in 16 MiB
// pieces, header reads, and host writes and flushes that fail through the
// seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base_gcb.h"
#include "libio_services.h"
#include "member_fixture.h"
#include "python_oracle.h"
#include "rc_libio.h"
#include "tasks_tcb.h"

namespace {

using libiotest::kHeaderLength;
using libiotest::kPageSize;
using libiotest::MemberFileFixture;
using libiotest::seam;
using libiotest::shortages;

using DiskPages = MemberFileFixture;

// Every write from now on sends half of its bytes and its retry none: the
// disk fills in the middle of the transfer.
void fill_the_disk_midway() {
  seam().write_fail_at = 1;
  seam().write_fail_after = true;
  seam().write_errno = 0;
  seam().retry_errno = ENOSPC;
}

// The reader takes the header's own byte order from its data
// representation, so a file written on either target reads the same.
constexpr const char kPageReader[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
order = '>' if data[52 + 1] == 1 else '<'
hl, ps = struct.unpack(order + 'ii', data[200:208])
count, = struct.unpack(order + 'q', data[208:216])
pages = [chr(data[hl + (n - 1) * ps]) + chr(data[hl + n * ps - 1]) for n in range(1, count + 1)]
print(hl, ps, count, len(data) == hl + count * ps, ' '.join(pages))
)";

TEST_F(DiskPages, PagesLieAfterTheHeaderAtTheirOffsets) {
  make_member(3);
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  bool ok = false;
  const std::string seen = zyntest::run_python(kPageReader, {path}, &ok);
  ASSERT_TRUE(ok) << seen;
  EXPECT_EQ("512 1024 3 True aa bb cc\n", seen);

  // Read back through the back end: the header, then pages 2 and 3 at once.
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  wcuhb again{};
  ASSERT_EQ(0, hc_disk_read_uhb(fcb, &again, kHeaderLength));
  EXPECT_EQ(3, again.page_count);
  EXPECT_EQ(-1, wcpf.file_position);
  std::string area(2 * kPageSize, '\0');
  char *data = area.data();
  Chain chain(2, 2);
  ASSERT_EQ(0, hc_disk_read_page(fcb, &wclf, chain.head(), &data, 2, 2, 0));
  EXPECT_EQ(std::string(kPageSize, 'b') + std::string(kPageSize, 'c'), area);
  EXPECT_EQ(4, wcpf.file_position);
  for (const WCBC &b : chain.blocks) EXPECT_EQ(0u, b.flags & WCBC_BUSY);
}

// Page reads and writes leave the scheduler while the disk works, unless
// synchronous I/O is asked for.
TEST_F(DiskPages, PageTransfersSplitUnlessSynchronous) {
  make_member(2);
  ASSERT_TRUE(zyn::extio::more_than_two_tasks()) << "the supervisor runs its own tasks beside this one";
  VC_GCB *g = vc_gcb();
  ASSERT_NE(nullptr, g);
  const int32_t saved = g->sync_io;
  TCB *me = v_global_gcb_anchor->task_block->current_task;
  for (int32_t sync : {0, 1}) {
    g->sync_io = sync;
    ASSERT_EQ(0, open(HC_OPEN_UPDATE));
    const int64_t before = me->split_total;
    std::string area(kPageSize, '\0');
    char *data = area.data();
    Chain chain(1, 1);
    EXPECT_EQ(0, hc_disk_read_page(fcb, &wclf, chain.head(), &data, 1, 1, 0));
    EXPECT_EQ(0, hc_disk_write(fcb, chain.head(), area.data(), 2, 1));
    EXPECT_EQ(sync ? 0 : 2, me->split_total - before) << "sync_io " << sync;
    ASSERT_EQ(0, close_file());
  }
  g->sync_io = saved;
}

TEST_F(DiskPages, AReadPastTheEndLeavesTheBuffersEmpty) {
  make_member(2);
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  std::string area(2 * kPageSize, '\0');
  char *data = area.data();
  Chain chain(2, 2);
  EXPECT_EQ(RC_LIB_END_OF_DATA, hc_disk_read_page(fcb, &wclf, chain.head(), &data, 2, 2, 0));
  for (const WCBC &b : chain.blocks) {
    EXPECT_EQ(0, b.page);
    EXPECT_EQ(0u, b.flags & WCBC_BUSY);
  }
  EXPECT_EQ(-1, wcpf.file_position);
}

// A signal that interrupts a page read before it moved a byte costs the
// read nothing: it is made again.
TEST_F(DiskPages, AnInterruptedPageReadIsMadeAgain) {
  make_member(3);
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  std::string area(kPageSize, '\0');
  char *data = area.data();
  Chain chain(3, 1);
  seam().read_eintr_at = seam().reads + 1;
  ASSERT_EQ(0, hc_disk_read_page(fcb, &wclf, chain.head(), &data, 3, 1, 0));
  EXPECT_EQ(std::string(kPageSize, 'c'), area);
  EXPECT_EQ(4, wcpf.file_position);
}

// While the header's page count is unknown (0), reads raise the known one.
TEST_F(DiskPages, ReadsCountPagesWhileTheHeaderDoesNot) {
  make_member(3);
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  header.page_count = 0;
  wcpf.page_count = 0;
  std::string area(kPageSize, '\0');
  char *data = area.data();
  Chain chain(3, 1);
  ASSERT_EQ(0, hc_disk_read_page(fcb, &wclf, chain.head(), &data, 3, 1, 0x20));
  EXPECT_EQ(3, wcpf.page_count);
  EXPECT_EQ(3, wcpf.highest_page);
}

TEST_F(DiskPages, LargeReadsGoIn16MiBPieces) {
  make_member(1);
  header.page_size = 1 << 20;  // 17 pages of 1 MiB: one piece of 16 MiB and the rest
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, kHeaderLength + 17ll * (1 << 20)));
    ::close(fd);
  }
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  std::string area(17u << 20, 'x');
  char *data = area.data();
  ASSERT_EQ(0, hc_disk_read_page(fcb, &wclf, nullptr, &data, 1, 17, 0));
  EXPECT_EQ((std::vector<size_t>{16u << 20, 1u << 20}), seam().read_sizes);
  EXPECT_EQ(std::string(1024, 'a'), area.substr(0, 1024));
}

// A member of no pages is a file of exactly its header: it reopens.
TEST_F(DiskPages, AMemberOfNoPagesReopens) {
  make_member(0);
  EXPECT_EQ(kHeaderLength, file_size());
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  wcuhb again{};
  EXPECT_EQ(0, hc_disk_read_uhb(fcb, &again, kHeaderLength));
  EXPECT_EQ(0, again.page_count);
  ASSERT_EQ(0, close_file());
  // A file shorter than its header is refused.
  ASSERT_EQ(0, truncate(path.c_str(), kHeaderLength - 1));
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  EXPECT_EQ(RC_LIB_HEADER_SHORT, hc_disk_read_uhb(fcb, &again, kHeaderLength));
}

// A write that meets a full disk, a quota or the file size limit is tried
// again through the shortage handler; what still fails is cut back.
TEST_F(DiskPages, FailedPageWritesOfANewMember) {
  struct Case {
    int error;
    bool short_first;  // the first try writes half before failing
    int32_t rc;
  };
  const Case cases[] = {
      {ENOSPC, false, RC_LIB_DISK_FULL}, {EDQUOT, false, RC_LIB_DISK_FULL}, {EFBIG, false, RC_LIB_DISK_FULL},
      {ENOSPC, true, RC_LIB_DISK_FULL},  {EIO, false, RC_LIB_HOST_FAILURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(strerror(c.error));
    shortages().clear();
    wcpf.flags = WCPF_NEW_MEMBER;
    wcpf.status = 0;
    ASSERT_EQ(0, open(HC_OPEN_OUTPUT));
    header.page_count = 0;
    ASSERT_EQ(0, hc_disk_write_uhb(fcb, &header, kHeaderLength));
    seam().writes = 0;
    // Every try fails; a short one first writes half of the pages.
    seam().write_fail_at = 1;
    seam().write_fail_after = true;
    seam().write_errno = c.short_first ? 0 : c.error;
    const std::string pages(2 * kPageSize, 'p');
    Chain chain(1, 2);
    EXPECT_EQ(c.rc, hc_disk_write(fcb, chain.head(), pages.data(), 1, 2));
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{4, 0x201}}), shortages());
    EXPECT_EQ(-1, file_size()) << "no member file of only a header is left";
    EXPECT_TRUE(wcpf.flags & WCPF_WRITE_FAILED);
    EXPECT_TRUE(wcpf.status & WCPF_STATUS_FAILED);
    EXPECT_EQ(0, wcpf.page_count);
    for (const WCBC &b : chain.blocks) EXPECT_EQ(0u, b.flags & WCBC_DIRTY);
    seam().write_fail_at = 0;
    close_file();
  }
}

TEST_F(DiskPages, AWriteThatTheRetryCompletesSucceeds) {
  wcpf.flags = WCPF_NEW_MEMBER;
  ASSERT_EQ(0, open(HC_OPEN_OUTPUT));
  ASSERT_EQ(0, hc_disk_write_uhb(fcb, &header, kHeaderLength));
  seam().writes = 0;
  seam().write_fail_at = 1;
  seam().write_errno = ENOSPC;
  const std::string pages(kPageSize, 'q');
  ASSERT_EQ(0, hc_disk_write(fcb, nullptr, pages.data(), 1, 1));
  EXPECT_EQ(1u, shortages().size());
  EXPECT_EQ(2, wcpf.file_position);
  EXPECT_EQ(1, wcpf.highest_page);
  EXPECT_EQ(kHeaderLength + kPageSize, file_size());
}

// An update that fails inside the file keeps the pages behind the failed
// transfer, and an existing member is never removed.
TEST_F(DiskPages, AFailedUpdateKeepsTheMemberAndItsLaterPages) {
  make_member(4);
  header.page_count = 4;
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  seam().write_fail_at = 1;
  seam().write_fail_after = true;
  seam().write_errno = 0;  // half of the first try, nothing of the retry
  const std::string page(kPageSize, 'z');
  Chain chain(2, 1);
  EXPECT_EQ(RC_LIB_DISK_FULL, hc_disk_write(fcb, chain.head(), page.data(), 2, 1));
  EXPECT_EQ(kHeaderLength + 4 * kPageSize, file_size());
  EXPECT_EQ(4, header.page_count);
  close_file();
  const std::string content = zyntest::read_file(path);
  EXPECT_EQ(std::string(kPageSize, 'd'), content.substr(kHeaderLength + 3 * kPageSize));
  // At page 1 too the existing file stays.
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  seam().writes = 0;
  seam().write_fail_at = 1;
  seam().write_errno = ENOSPC;
  Chain first(1, 1);
  EXPECT_EQ(RC_LIB_DISK_FULL, hc_disk_write(fcb, first.head(), page.data(), 1, 1));
  EXPECT_EQ(kHeaderLength + 4 * kPageSize, file_size());
  EXPECT_FALSE(wcpf.status & WCPF_STATUS_FAILED);
  close_file();
  // Output staged in a temporary file: that file goes, the member stays.
  std::string staged = path + ".lck";
  wcpf.temp_path = staged.data();
  wcpf.temp_len = static_cast<int32_t>(staged.size());
  seam().write_fail_at = 0;
  ASSERT_EQ(0, open(HC_OPEN_OUTPUT, staged));
  ASSERT_EQ(0, hc_disk_write_uhb(fcb, &header, kHeaderLength));
  seam().writes = 0;
  seam().write_fail_at = 1;
  seam().write_errno = EDQUOT;
  EXPECT_EQ(RC_LIB_DISK_FULL, hc_disk_write(fcb, first.head(), page.data(), 1, 1));
  struct stat st;
  EXPECT_NE(0, stat(staged.c_str(), &st));
  EXPECT_EQ(kHeaderLength + 4 * kPageSize, file_size());
  EXPECT_TRUE(wcpf.status & WCPF_STATUS_FAILED);
  wcpf.temp_path = nullptr;
}

// An append beyond the old end that fails halfway is cut back to that end.
TEST_F(DiskPages, AFailedAppendIsCutBack) {
  make_member(2);
  header.page_count = 2;
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  fill_the_disk_midway();
  const std::string pages(2 * kPageSize, 'n');
  Chain chain(3, 2);
  EXPECT_EQ(RC_LIB_DISK_FULL, hc_disk_write(fcb, chain.head(), pages.data(), 3, 2));
  EXPECT_EQ(kHeaderLength + 2 * kPageSize, file_size());
  EXPECT_EQ(2, header.page_count);
  EXPECT_EQ(2, wcpf.page_count);
  EXPECT_TRUE(wcpf.flags & WCPF_HEADER_DIRTY);
}

// A page written without a chain stays in its caller's buffer when the
// disk is full: the member keeps counting it (and the pages after it), the
// file loses only a partial page, and the next complete write clears the
// full state.
TEST_F(DiskPages, APageKeptInItsBufferStaysCountedThroughAFullDisk) {
  make_member(2);
  header.page_count = 4;  // pages 3 and 4 wait in buffers
  wcpf.page_count = 4;
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  fill_the_disk_midway();
  const std::string page(kPageSize, 'k');
  EXPECT_EQ(RC_LIB_DISK_FULL, hc_disk_write(fcb, nullptr, page.data(), 3, 1));
  EXPECT_EQ(kHeaderLength + 2 * kPageSize, file_size());
  EXPECT_EQ(4, header.page_count);
  EXPECT_EQ(4, wcpf.page_count);
  EXPECT_EQ(2, wcpf.highest_page);
  EXPECT_TRUE(wcpf.flags & WCPF_DISK_FULL);
  seam().write_fail_at = 0;
  ASSERT_EQ(0, hc_disk_write(fcb, nullptr, page.data(), 3, 1));
  EXPECT_FALSE(wcpf.flags & WCPF_DISK_FULL) << "the disk has room again";
  EXPECT_EQ(3, wcpf.highest_page);
  EXPECT_EQ(4, header.page_count);
  EXPECT_EQ(kHeaderLength + 3 * kPageSize, file_size());
}

TEST_F(DiskPages, HeaderWritesAndFlushesThatFail) {
  wcpf.flags = WCPF_NEW_MEMBER;
  ASSERT_EQ(0, open(HC_OPEN_OUTPUT));
  struct Case {
    int error;
    int32_t rc;
  };
  const Case flushes[] = {{0, 0}, {ENOSPC, RC_LIB_DISK_FULL}, {EDQUOT, RC_LIB_DISK_FULL},
                          {EFBIG, RC_LIB_DISK_FULL}, {EIO, RC_LIB_FLUSH_FAILED}};
  for (const Case &c : flushes) {
    seam().fsync_fail_errno = c.error;
    EXPECT_EQ(c.rc, hc_disk_flush(fcb)) << c.error;
  }
  seam().fsync_fail_errno = 0;
  const Case headers[] = {{0, 0}, {ENOSPC, RC_LIB_DISK_FULL}, {EIO, RC_LIB_DISK_FULL}};
  for (const Case &c : headers) {
    shortages().clear();
    seam().writes = 0;
    seam().write_fail_at = c.error ? 1 : 0;
    seam().write_fail_after = true;
    seam().write_errno = c.error;
    wcpf.flags |= WCPF_HEADER_DIRTY;
    EXPECT_EQ(c.rc, hc_disk_write_uhb(fcb, &header, kHeaderLength)) << c.error;
    EXPECT_EQ(c.rc == 0, !(wcpf.flags & WCPF_HEADER_DIRTY));
    EXPECT_EQ(c.error == ENOSPC ? 1u : 0u, shortages().size()) << "only a shortage is tried again";
    EXPECT_EQ(-1, wcpf.file_position);
  }
}

TEST_F(DiskPages, TruncationKeepsWholePages) {
  make_member(3);
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  EXPECT_EQ(0, hc_disk_truncate(fcb, 1));
  EXPECT_EQ(kHeaderLength + kPageSize, file_size());
  EXPECT_EQ(RC_LIB_HOST_FAILURE, hc_disk_truncate(fcb, -1));
}

// A file shorter than its header says: the count is taken from its size,
// unless the header comes from a foreign representation.
TEST_F(DiskPages, AShortMemberIsReportedAndRecounted) {
  make_member(3);
  ASSERT_EQ(0, truncate(path.c_str(), kHeaderLength + 2 * kPageSize + 100));
  header.page_count = 3;
  EXPECT_EQ(RC_LIB_MEMBER_SHORT, hc_disk_validate_member(&wcpf, &header));
  EXPECT_EQ(2, header.page_count);
  EXPECT_EQ(0, hc_disk_validate_member(&wcpf, &header)) << "now it fits";
  header.page_count = 3;
  header.data_rep[kDataRepByteOrder] ^= 3;  // the other byte order
  EXPECT_EQ(RC_LIB_MEMBER_SHORT, hc_disk_validate_member(&wcpf, &header));
  EXPECT_EQ(3, header.page_count) << "a foreign version-7 header is left as it is";
  pdi.engine = 1;  // a version-6 header is recounted anyway
  EXPECT_EQ(RC_LIB_MEMBER_SHORT, hc_disk_validate_member(&wcpf, &header));
  EXPECT_EQ(2, header.page_count);
}

}  // namespace
