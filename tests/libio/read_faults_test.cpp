// Page reads of a member after the disk fails under them, through wcopen
// and wcread in each buffer scheme and with 1, 2 and 8 buffers: the member
// file cut short under an open reader, or every host read failing with
// EIO, from several pages on. Every read answers (its page's data or an
// error code), the page tree and the age list are sound after every step,
// the pages read before stay served, and once the reads work again every
// page comes back.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

#include "member_fixture.h"
#include "open_member_fixture.h"
#include "page_tree_walker.h"

namespace libiotest {
namespace {

constexpr int64_t kPages = 12;

enum class Scheme { kRandom, kSequential, kInMemory };
enum class Fault { kCutShort, kEio };

const char *name_of(Scheme s) {
  return s == Scheme::kRandom ? "random" : s == Scheme::kSequential ? "sequential" : "in-memory";
}

class ReadFaults : public OpenMembers {
 protected:
  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    OpenMembers::TearDown();
  }
  MemberOpen *open_with(Scheme scheme) {
    MemberOpen *o = request(MEMBER_OPEN_INPUT | (scheme == Scheme::kSequential ? 0x80u : 0u), "faults");
    if (scheme == Scheme::kInMemory) o->request.scheme_req = 1;
    EXPECT_EQ(0, open(o));
    return o;
  }
  // One read: the page's own bytes, or an error code; the buffers sound.
  ::testing::AssertionResult read_answers(MemberOpen *o, int64_t page, bool *served) {
    char c = 0;
    const int32_t rc = read_page(o, page, &c);
    *served = rc == 0;
    if (rc == 0 && c != page_byte(page))
      return ::testing::AssertionFailure() << "page " << page << " read as '" << c << "'";
    if (rc != 0 && !(static_cast<uint32_t>(rc) & 0x80000000u))
      return ::testing::AssertionFailure() << "page " << page << " answered " << std::hex << rc;
    return buffers_consistent(*o->wclf->wcpf) << " after page " << page;
  }
};

TEST_F(ReadFaults, EveryReadAfterAFailedOneAnswersAndLeavesTheBuffersSound) {
  const std::string file = member_path("faults.zyn7bdat");
  for (Scheme scheme : {Scheme::kRandom, Scheme::kSequential, Scheme::kInMemory}) {
    for (int64_t buffers_given : {1, 2, 8}) {
      for (Fault fault : {Fault::kCutShort, Fault::kEio}) {
        for (int64_t from : {1, 4, 7}) {
          SCOPED_TRACE(std::string(name_of(scheme)) + ", " + std::to_string(buffers_given) + " buffers, " +
                       (fault == Fault::kEio ? "EIO" : "cut short") + " from page " + std::to_string(from));
          write_member("faults", kPages);
          MemberOpen *o = open_with(scheme);
          ASSERT_NE(nullptr, o->wclf);
          buffers(o, buffers_given);
          bool served = false;
          for (int64_t p = 1; p < from; ++p) {
            ASSERT_TRUE(read_answers(o, p, &served));
            ASSERT_TRUE(served) << "page " << p << " before the fault";
          }
          // The file keeps the pages before the fault page and one more.
          const int64_t kept = from;
          if (fault == Fault::kCutShort) {
            ASSERT_EQ(0, truncate(file.c_str(), kTestHeader + kept * kTestPage));
          } else {
            seam() = SeamFaults{};
            seam().fd = static_cast<HC_FCB *>(o->wclf->wcpf->file_handle)->fd;
            seam().read_errno = EIO;
            zyn::extio::hx_host_calls().read = seam_read;
          }
          int failures = 0;
          for (int round = 0; round < 2; ++round) {
            for (int64_t p = from; p <= kPages; ++p) {
              ASSERT_TRUE(read_answers(o, p, &served));
              failures += !served;
            }
          }
          EXPECT_GT(failures, 0);
          if (fault == Fault::kEio) {
            // The disk reads again: every page comes back.
            seam().read_errno = 0;
            for (int64_t p = 1; p <= kPages; ++p) {
              ASSERT_TRUE(read_answers(o, p, &served));
              EXPECT_TRUE(served) << "page " << p << " once the disk reads again";
            }
          } else if (scheme == Scheme::kRandom || (scheme == Scheme::kInMemory && from > 1)) {
            // One page per read: every page the file still holds is served.
            for (int64_t p = 1; p <= kept; ++p) {
              ASSERT_TRUE(read_answers(o, p, &served));
              EXPECT_TRUE(served) << "page " << p << " the file still holds";
            }
          }
          EXPECT_EQ(0, close(o));
          zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
        }
      }
    }
  }
}

}  // namespace
}  // namespace libiotest
