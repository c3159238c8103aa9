// WebDAV members through the member layer on the test server: an output's
// last close commits the member to the server and unlocks it, an output
// reopened for input is on the server while the open keeps its lock, and
// an output closed with the discard bit leaves the server as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "library_fixture.h"
#include "open_member_fixture.h"
#include "process.h"
#include "system_storage.h"
#include "webdav_server_env.h"

namespace libiotest {
namespace {

// Each test works in a collection of its own, reachable two ways: `folder` is its directory on
// disk, used to create and remove it, and `url` is the address that the library and curl use.
// Tests open members through `dav`, the name assigned to that URL.
class WebdavMembers : public OpenMembers {
 protected:
  std::map<std::string, std::string> env = webdavtest::server_settings();
  std::string folder, url;
  LibraryNameEntry *dav = nullptr;

  void SetUp() override {
    OpenMembers::SetUp();
    // operator[] yields an empty string for a missing key, so an unset URL stops here as well.
    ASSERT_FALSE(env["WEBDAV_URL"].empty()) << "no server: ZYN_WEBDAV_ENV";
    if (hc_load_webcoll() != 0) GTEST_SKIP() << "the client extension webcoll cannot be loaded";
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep runs apart: process 4242 running
    // ADiscardedOutputLeavesTheServerAsItWas gets mem4242_ADiscardedOutputLeavesTheServerAsItWas.
    const std::string collection = "mem" + std::to_string(getpid()) + "_" + info->name();
    folder = env["WEBDAV_ROOT"] + "/" + collection;
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
    // mkdir's mode is cut by the umask (022 turns 0777 into 0755); chmod is not, so a server under
    // another account can write here.
    chmod(folder.c_str(), 0777);
    url = env["WEBDAV_URL"] + collection;
    vc_libopts holder{};
    auto *copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    copy->webdav = 1;
    const std::string &u = env["WEBDAV_USER"], &p = env["WEBDAV_PASSWORD"];
    copy->user = zyn::extio::system_copy(u.data(), u.size());
    copy->user_len = static_cast<int32_t>(u.size());
    copy->password = zyn::extio::system_copy(p.data(), p.size());
    copy->password_len = static_cast<int32_t>(p.size());
    holder.copy = copy;
    const int32_t rc = assign("DAVLIB", url, "ZYNE7   ", 0, &dav, &holder);
    // A copy still in the holder after assign belongs to the fixture. It is freed before the
    // assertion, which would return early on failure and leak it.
    if (holder.copy) wclpfre(holder.copy);
    ASSERT_EQ(0, rc);
  }
  void TearDown() override {
    OpenMembers::TearDown();
    // TearDown also runs after a failed or skipped SetUp, when `folder` may not have been set yet.
    if (!folder.empty()) zyntest::run_program("rm", {"-rf", folder}, quiet());
  }
  static zyntest::ProcessOptions quiet() { return webdavtest::quiet_host_program(); }
  std::string curl(const std::vector<std::string> &args) { return webdavtest::curl_as_fixture_user(env, args); }
  // With -f curl prints no error page, so a file the server does not have reads as an empty
  // string.
  std::string on_server(const std::string &file) { return curl({"-f", url + "/" + file}); }
  // Asks the server itself through the lockdiscovery property. The search leaves out the namespace
  // prefix, which the server is free to choose.
  bool locked(const std::string &file) {
    return curl({"-X", "PROPFIND", "-H", "Depth: 0", "-H", "Content-Type: application/xml", "--data",
                 "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:lockdiscovery/></D:prop>"
                 "</D:propfind>",
                 url + "/" + file})
               .find("activelock") != std::string::npos;
  }
  // The page bytes of a member's file as the server holds it.
  static std::string pages_of(const std::string &bytes) {
    std::string seen;
    // Takes the first byte of each page after the header, so pages filled with A, B and C give
    // "ABC".
    for (size_t at = kTestHeader; at < bytes.size(); at += kTestPage) seen += bytes[at];
    return seen;
  }
};

TEST_F(WebdavMembers, AnOutputsLastCloseUploadsTheMemberAndUnlocksIt) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "sales", "DATA    ", dav);
  ASSERT_NE(nullptr, o->wclf);
  EXPECT_TRUE(locked("sales.zyn7bdat")) << "the output holds the server file";
  buffers(o, 2);
  reserve_pages(o, 3);
  ASSERT_EQ(0, close(o));
  const std::string bytes = on_server("sales.zyn7bdat");
  EXPECT_EQ(static_cast<size_t>(kTestHeader + 3 * kTestPage), bytes.size());
  EXPECT_EQ("ABC", pages_of(bytes));
  EXPECT_FALSE(locked("sales.zyn7bdat"));
  // Read back through the layer: downloaded again.
  MemberOpen *in = opened(MEMBER_OPEN_INPUT, "sales", "DATA    ", dav);
  EXPECT_EQ(3, in->request.page_count);
  EXPECT_EQ(0, close(in));
}

TEST_F(WebdavMembers, AnOutputReopenedForInputIsOnTheServerWhileItKeepsItsLock) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "plan", "DATA    ", dav);
  ASSERT_NE(nullptr, o->wclf);
  buffers(o, 2);
  reserve_pages(o, 2);
  // The member is not closed yet, so the pages found next must have been uploaded by the reopen.
  ASSERT_EQ(0, wcreopn(o->wclf, MEMBER_OPEN_INPUT));
  EXPECT_EQ("AB", pages_of(on_server("plan.zyn7bdat")));
  EXPECT_TRUE(locked("plan.zyn7bdat"));
  char c = 0;
  // Pages count from 1, so page 2 is the one holding B.
  ASSERT_EQ(0, read_page(o, 2, &c));
  EXPECT_EQ('B', c);
  ASSERT_EQ(0, close(o));
  EXPECT_FALSE(locked("plan.zyn7bdat"));
}

TEST_F(WebdavMembers, ADiscardedOutputLeavesTheServerAsItWas) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "draft", "DATA    ", dav);
  ASSERT_NE(nullptr, o->wclf);
  buffers(o, 1);
  reserve_pages(o, 1);
  close(o, MEMBER_CLOSE_DISCARD);
  // The collection was new, so leaving it unchanged means no such file exists.
  EXPECT_EQ("", on_server("draft.zyn7bdat"));
  EXPECT_FALSE(locked("draft.zyn7bdat"));
}

}  // namespace
}  // namespace libiotest
