// What the in-supervisor suites of library I/O share: a disk library in a
// scratch directory, one member file's blocks (library record, member-file
// block with its in-memory header, open block, a chain of buffers), the
// seam's host calls made to fail on demand, and a shortage handler that
// records its calls and runs the retry once.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_services.h"
#include "host/host_calls.h"
#include "libio_datarep.h"
#include "libio_host.h"
#include "libio_records.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"

namespace libiotest {

// Host calls of the seam that fail: the n-th call (1-based) of a kind, or
// every call from it on, with an errno; a short write takes half.
struct SeamFaults {
  int fd = -1;                    // only calls on this descriptor count
  int reads = 0, writes = 0, fsyncs = 0;
  int write_fail_at = 0;
  int read_eintr_at = 0;          // this read (1-based) is interrupted before it moves a byte
  int read_errno = 0;             // non-zero: every read fails with it
  bool write_fail_after = false;  // every write from write_fail_at on
  int write_errno = 0;            // 0 with a failure: a short write of half
  int retry_errno = 0;            // non-zero: the failing calls after the first fail with it
  int fsync_fail_errno = 0;
  std::vector<size_t> read_sizes;
};
inline SeamFaults &seam() {
  static SeamFaults s;
  return s;
}
inline ssize_t seam_read(int fd, void *buffer, size_t size) {
  if (fd != seam().fd) return ::read(fd, buffer, size);
  ++seam().reads;
  seam().read_sizes.push_back(size);
  if (seam().reads == seam().read_eintr_at || seam().read_errno) {
    errno = seam().read_errno ? seam().read_errno : EINTR;
    return -1;
  }
  return ::read(fd, buffer, size);
}
inline ssize_t seam_write(int fd, const void *data, size_t length) {
  SeamFaults &s = seam();
  if (fd != s.fd) return ::write(fd, data, length);
  ++s.writes;
  if (s.write_fail_at && (s.writes == s.write_fail_at || (s.write_fail_after && s.writes > s.write_fail_at))) {
    const int e = s.writes > s.write_fail_at && s.retry_errno ? s.retry_errno : s.write_errno;
    if (e) {
      errno = e;
      return -1;
    }
    return ::write(fd, data, length / 2);
  }
  return ::write(fd, data, length);
}
inline int seam_fsync(int fd) {
  if (fd != seam().fd) return ::fsync(fd);
  ++seam().fsyncs;
  if (seam().fsync_fail_errno) {
    errno = seam().fsync_fail_errno;
    return -1;
  }
  return ::fsync(fd);
}

// The shortage handler's calls: (kinds, selection).
inline std::vector<std::pair<int32_t, int32_t>> &shortages() {
  static std::vector<std::pair<int32_t, int32_t>> calls;
  return calls;
}
inline int32_t record_shortage(int32_t kinds, int32_t selection, XioRetryFn retry, void *arg) {
  shortages().emplace_back(kinds, selection);
  return retry(arg);
}

constexpr int32_t kHeaderLength = 512;
constexpr int32_t kPageSize = 1024;

class MemberFileFixture : public testing::Test {
 protected:
  zyntest::ScratchDir dir;
  std::string lib_path;
  VC_PDI pdi{};
  vc_libopts opts{};
  WCPF wcpf{};
  WCLF wclf{};
  wcuhb header{};
  std::string path;
  HC_FCB *fcb = nullptr;
  XioShortageFn saved_shortage = nullptr;

  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    seam() = SeamFaults{};
    shortages().clear();
    auto &calls = zyn::extio::hx_host_calls();
    calls.read = seam_read;
    calls.write = seam_write;
    calls.fsync = seam_fsync;
    saved_shortage = vx_set_shortage_handler(record_shortage);
    lib_path = dir.mkdir("lib");
    pdi.path = lib_path.data();
    pdi.path_len = static_cast<int32_t>(lib_path.size());
    pdi.engine = 0;
    memcpy(pdi.eye_catcher, "VC_PDI", 7);
    wcpf.pdi = &pdi;
    wcpf.header = &header;
    memcpy(wcpf.member_ref.entry.lib_name, "MYLIB   ", 8);
    wcpf.member_ref.entry.pdi = &pdi;
    memcpy(wcpf.member_ref.name, "class", 5);
    wcpf.member_ref.name_len = 5;
    memcpy(wcpf.member_ref.type, "DATA    ", 8);
    wclf.wcpf = &wcpf;
    header.header_length = kHeaderLength;
    header.page_size = kPageSize;
    const DataRep native = native_data_rep();
    memcpy(header.data_rep, native.bytes, sizeof native.bytes);
    memset(header.enc_marker, ' ', 8);
    path = lib_path + "/class.zyn7bdat";
    wcpf.path = path.data();
    wcpf.path_len = static_cast<int32_t>(path.size());
  }
  void TearDown() override {
    if (fcb) hc_disk_close(fcb, 0);
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    vx_set_shortage_handler(saved_shortage);
  }
  int32_t open(uint32_t flags, const std::string &which = "") {
    const std::string &p = which.empty() ? path : which;
    if (fcb) hc_disk_close(fcb, 0);
    fcb = nullptr;
    const int32_t rc = hc_disk_open(&fcb, &wcpf, nullptr, p.data(), static_cast<int32_t>(p.size()), flags, nullptr);
    seam().fd = rc == 0 ? fcb->fd : -1;
    return rc;
  }
  int32_t close_file(uint32_t flags = 0) {
    const int32_t rc = hc_disk_close(fcb, flags);
    fcb = nullptr;
    return rc;
  }
  // A member of `pages` pages, page n filled with the byte 'a' + n - 1,
  // written through the back end.
  void make_member(int32_t pages) {
    wcpf.flags |= WCPF_NEW_MEMBER;
    ASSERT_EQ(0, open(HC_OPEN_OUTPUT));
    header.page_count = pages;
    ASSERT_EQ(0, hc_disk_write_uhb(fcb, &header, kHeaderLength));
    std::string data;
    for (int32_t p = 1; p <= pages; ++p) data += std::string(kPageSize, static_cast<char>('a' + p - 1));
    if (pages > 0) {
      ASSERT_EQ(0, hc_disk_write(fcb, nullptr, data.data(), 1, pages));
    }
    ASSERT_EQ(0, close_file());
    wcpf.flags &= ~WCPF_NEW_MEMBER;
    seam() = SeamFaults{};
  }
  // A chain of `count` buffers for pages from `first`.
  struct Chain {
    std::vector<WCBC> blocks;
    Chain(int64_t first, int count) : blocks(static_cast<size_t>(count)) {
      for (int i = 0; i < count; ++i) {
        blocks[static_cast<size_t>(i)].page = first + i;
        blocks[static_cast<size_t>(i)].flags = WCBC_BUSY | WCBC_DIRTY;
        if (i + 1 < count) blocks[static_cast<size_t>(i)].chain = &blocks[static_cast<size_t>(i) + 1];
      }
    }
    WCBC *head() { return blocks.data(); }
  };
  int64_t file_size() const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
};

}  // namespace libiotest
