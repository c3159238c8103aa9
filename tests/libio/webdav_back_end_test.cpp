// The WebDAV back end against an in-memory client (fake_webcoll.h): the
// option scan, assignment, listings, opens with their locks, closes with
// their uploads, server delete and rename, and the failure codes the client's
// statuses turn into.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "current_pool.h"
#include "fake_webcoll.h"
#include "host/disk_internal.h"
#include "kernel_loader.h"
#include "libio_libraries.h"
#include "libio_host.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "library_fixture.h"
#include "base_pool_calls.h"
#include "log_lines.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "system_storage.h"
#include "tasks_services.h"

using namespace webdavtest;
using libiotest::substitution;

namespace {


bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A client status forced `forced` times, the code it gives and the calls made.
struct ForcedCase {
  TKStatus status;
  int forced;
  int32_t rc;
  int tries;
};

bool any_line_has(const std::string &text) {
  for (const std::string &l : zyntest::log_lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class WebdavBackEnd : public testing::Test {
 protected:
  zyntest::ScratchDir dir;
  FakeServer server;
  std::string url = "http://127.0.0.1:1/dav/col/";
  VC_PDI pdi{};
  vc_libopts opts{};
  WCPF wcpf{};
  HC_FCB *fcb = nullptr;
  void *saved_client = nullptr;

  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    server.cache = dir.mkdir("cache");
    saved_client = vc_gcb()->webdav_client;
    vc_gcb()->webdav_client = &server.extension;
    pdi.path = url.data();
    pdi.path_len = static_cast<int32_t>(url.size());
    pdi.flags = PDI_WEBDAV;
    pdi.device_type = HC_DEVICE_WEBDAV;
    pdi.device_vector = &hc_vector[HC_DEVICE_WEBDAV];
    pdi.libopts_list = &opts;
    memcpy(pdi.eye_catcher, "VC_PDI", 7);
    wcpf.pdi = &pdi;
    memcpy(wcpf.member_ref.entry.lib_name, "DAVLIB  ", 8);
    wcpf.member_ref.entry.pdi = &pdi;
    set_member("Class");
  }
  void TearDown() override {
    if (fcb) hc_webdav_close(fcb, 0x10000000);
    if (pdi.device_data) hc_webdav_deassign_library(&pdi);
    vc_gcb()->webdav_client = saved_client;
  }
  void set_member(const char *name) {
    memset(wcpf.member_ref.name, ' ', sizeof wcpf.member_ref.name);
    memcpy(wcpf.member_ref.name, name, strlen(name));
    wcpf.member_ref.name_len = static_cast<int16_t>(strlen(name));
    memcpy(wcpf.member_ref.type, "DATA    ", 8);
  }
  void assign() { ASSERT_EQ(0, hc_webdav_assign_library(&pdi)); }
  std::string member_url(const std::string &file) { return url + file; }
  int32_t open(uint32_t flags, const std::string &file = "class.zyn7bdat") {
    const std::string p = member_url(file);
    return hc_webdav_open(&fcb, &wcpf, nullptr, p.data(), static_cast<int32_t>(p.size()), flags, nullptr);
  }
  int32_t close(uint32_t flags) {
    const int32_t rc = hc_webdav_close(fcb, flags);
    fcb = nullptr;
    return rc;
  }
};

TEST(WebdavNames, ShownPathsLeaveOutUserInformation) {
  const struct Case {
    const char *path, *shown;
  } cases[] = {
      {"http://ann:secret@host:8080/dav/col/", "http://host:8080/dav/col/"},
      {"https://ann@host/dav", "https://host/dav"},
      {"http://a:b@c@host/x@y/", "http://host/x@y/"},
      {"http://host/x@y/", "http://host/x@y/"},
      {"http://ann:secret@host", "http://host"},
      {"/data/lib@2", "/data/lib@2"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string path = c.path;
    VC_PDI pdi{};
    pdi.path = path.data();
    pdi.path_len = static_cast<int32_t>(path.size());
    EXPECT_EQ(c.shown, zyn::libio::shown_path(&pdi)) << c.path;
  }
}

TEST(WebdavNames, ClientCodesHaveTheirNames) {
  struct Case {
    TKStatus code;
    const char *name;
  } cases[] = {
      {0, "TK_OK"},
      {TK_WEBCOLL_COLLECTION_URL_BAD, "TK_WEBCOLL_COLLECTION_URL_BAD"},
      {TK_WEBCOLL_FILE_LOCKED, "TK_WEBCOLL_FILE_LOCKED"},
      {TK_WEBCOLL_NEW_FILE, "TK_WEBCOLL_NEW_FILE"},
      {TK_WEBCOLL_SPACE_INSUFFICIENT, "TK_WEBCOLL_SPACE_INSUFFICIENT"},
      {TK_WEBCOLL_XML_RESPONSE_UNEXPECTED, "TK_WEBCOLL_XML_RESPONSE_UNEXPECTED"},
      {TK_WEBCOLL_STATUS_LAST + 1, "UNKNOWN tkrc"},
      {TK_WEBCOLL_STATUS_FIRST - 1, "UNKNOWN tkrc"},
      {TK_E_NOMEM, "UNKNOWN tkrc"},
  };
  for (const Case &c : cases) EXPECT_STREQ(c.name, errtxt(static_cast<uint32_t>(c.code))) << std::hex << c.code;
  EXPECT_EQ(-7, breakpoint(-7));
}

TEST_F(WebdavBackEnd, DumpShowsEveryMethodInOrder) {
  WebcollFile file{};
  file.name = "class.zyn7bdat";
  file.name_length = 14;
  file.allowed = WEBCOLL_ALLOW_CONNECT | WEBCOLL_ALLOW_PUT | WEBCOLL_ALLOW_WORKSPACE;
  zyntest::LogLineCapture capture;
  dumpFileCharacteristics(&file);
  const auto &lines = zyntest::log_lines();
  ASSERT_EQ(28u, lines.size());
  EXPECT_EQ("++ ServerOpts flags for class.zyn7bdat:", lines[0]);
  EXPECT_EQ("+ ALLOW_CONNECT", lines[1]);
  EXPECT_EQ("+ ALLOW_COPY is off", lines[2]);
  EXPECT_EQ("+ ALLOW_PUT", lines[13]);
  EXPECT_EQ("+ ALLOW_VERSION_CONTROL is off", lines[23]);
  EXPECT_EQ("+ ALLOW_WORKSPACE", lines[26]);
  EXPECT_EQ("", lines[27]);
}

TEST_F(WebdavBackEnd, OptionScanFindsWebdavAndItsCredentials) {
  struct Case {
    const char *text;
    int32_t result;
    const char *user, *password, *proxy;
    int normalisations;
    int32_t timeout;
  } cases[] = {
      {"WEBDAV", 1, nullptr, nullptr, nullptr, 0, 0},
      {"webdav user=ann pwd=secret", 1, "ann", "N:secret", nullptr, 1, 0},
      {"WEBDAV UID ann PASS=x PROXY=proxy:3128", 1, "ann", "N:x", "proxy:3128", 1, 0},
      {"USER=ann PASSWORD=secret", 0, nullptr, nullptr, nullptr, 0, 0},
      {"USER=ann ; WEBDAV", 0, nullptr, nullptr, nullptr, 0, 0},
      {"WEBDAVX USER=ann", 0, nullptr, nullptr, nullptr, 0, 0},
      {"WEBDAV WEBDAVTIMEOUT=5 USER=ann", 1, "ann", nullptr, nullptr, 0, 5},
      {"WEBDAV webdavtimeout 3600", 1, nullptr, nullptr, nullptr, 0, 3600},
      {"WEBDAV WEBDAVTIMEOUT=3601", 1, nullptr, nullptr, nullptr, 0, 0},
      {"WEBDAV WEBDAVTIMEOUT=soon USER=ann", 1, "ann", nullptr, nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    server.calls[kNormalize] = 0;
    vc_libopts o;
    memset(&o, 0x5a, sizeof o);
    int32_t code = -1;
    EXPECT_EQ(c.result, hc_check_for_webdav(c.text, &o, &code));
    EXPECT_EQ(0, code);
    EXPECT_EQ(c.normalisations, server.calls[kNormalize]);
    auto text = [](const char *p, int32_t n) { return p ? std::string(p, static_cast<size_t>(n)) : "<null>"; };
    EXPECT_EQ(c.user ? c.user : "<null>", text(o.user, o.user_len));
    EXPECT_EQ(c.password ? c.password : "<null>", text(o.password, o.password_len));
    EXPECT_EQ(c.proxy ? c.proxy : "<null>", text(o.proxy, o.proxy_len));
    if (c.result) {
      EXPECT_EQ(c.timeout, o.webdavtimeout);
    }
    hc_check_for_webdav_cleanup(&o);
    EXPECT_EQ(nullptr, o.password);
  }
  vc_libopts o{};
  int32_t code = -1;
  EXPECT_EQ(0, hc_check_for_webdav(nullptr, &o, &code));
  EXPECT_EQ(0, code);
}

TEST_F(WebdavBackEnd, RefusedNormalisationDropsTheCopies) {
  server.force(kNormalize, TK_WEBCOLL_SERVICE_FAILED);
  vc_libopts o{};
  int32_t code = 0;
  EXPECT_EQ(0, hc_check_for_webdav("WEBDAV USER=ann PASSWORD=secret", &o, &code));
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_HOST_FAILURE), code);
  EXPECT_EQ(nullptr, o.user);
  EXPECT_EQ(nullptr, o.password);
}

TEST_F(WebdavBackEnd, MatchNeedsTheSameCredentialsByteForByte) {
  char user[] = "ann", password[] = "N:pw";
  opts.user = user;
  opts.user_len = 3;
  opts.password = password;
  opts.password_len = 4;
  assign();
  struct Case {
    const char *user, *password;
    int32_t webdav, match;
  } cases[] = {
      {"ann", "N:pw", 1, 1}, {"ann", "N:pw", 0, 0}, {"Ann", "N:pw", 1, 0},
      {"ann", "N:pwx", 1, 0}, {"ann", nullptr, 1, 0}, {nullptr, "N:pw", 1, 0},
  };
  for (const Case &c : cases) {
    vc_libopts o{};
    o.webdav = c.webdav;
    o.user = const_cast<char *>(c.user);
    o.user_len = c.user ? static_cast<int32_t>(strlen(c.user)) : 0;
    o.password = const_cast<char *>(c.password);
    o.password_len = c.password ? static_cast<int32_t>(strlen(c.password)) : 0;
    EXPECT_EQ(c.match, hc_webdav_match(&pdi, &o)) << (c.user ? c.user : "-") << "/" << (c.password ? c.password : "-");
  }
  VC_PDI disk{};
  vc_libopts o{};
  o.webdav = 1;
  EXPECT_EQ(0, hc_webdav_match(&disk, &o));
  hc_webdav_deassign_library(&pdi);
  EXPECT_EQ(nullptr, pdi.device_data);
  EXPECT_EQ(0, server.live_libraries);
}

TEST_F(WebdavBackEnd, AssignmentMapsTheServersRefusals) {
  const ForcedCase cases[] = {
      {TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED, 1, static_cast<int32_t>(RC_LIB_NOT_ACCESSIBLE), 1},
      {TK_WEBCOLL_COLLECTION_NOT_FOUND, 1, static_cast<int32_t>(RC_LIB_LIBRARY_MISSING), 1},
      {TK_WEBCOLL_SERVICE_FAILED, 3, static_cast<int32_t>(RC_LIB_BAD_PASSWORD), 3},
      {TK_WEBCOLL_SERVICE_FAILED, 2, 0, 3},
  };
  for (const ForcedCase &c : cases) {
    server.calls[kCreate] = 0;
    server.force(kCreate, c.status, c.forced);
    EXPECT_EQ(c.rc, hc_webdav_assign_library(&pdi)) << std::hex << c.status;
    EXPECT_EQ(c.tries, server.calls[kCreate]);
    EXPECT_EQ(c.rc == 0, pdi.device_data != nullptr);
    hc_webdav_deassign_library(&pdi);
  }
}

TEST_F(WebdavBackEnd, CredentialsOverPlainHttpAreWarnedOfWithoutShowingThem) {
  char user[] = "ann", password[] = "N:topsecret";
  opts.user = user;
  opts.user_len = 3;
  opts.password = password;
  opts.password_len = 11;
  {
    zyntest::LogLineCapture capture;
    assign();
    EXPECT_TRUE(any_line_has(url));
    for (const std::string &l : zyntest::log_lines()) EXPECT_EQ(std::string::npos, l.find("topsecret")) << l;
  }
  EXPECT_EQ("ann", server.last_user);
  EXPECT_EQ("N:topsecret", server.last_password);
  hc_webdav_deassign_library(&pdi);
  // Credentials in the URL itself are left out of what the log shows.
  std::string with_userinfo = "http://ann:urlsecret@127.0.0.1:1/dav/col/";
  pdi.path = with_userinfo.data();
  pdi.path_len = static_cast<int32_t>(with_userinfo.size());
  {
    zyntest::LogLineCapture capture;
    assign();
    EXPECT_TRUE(any_line_has("http://127.0.0.1:1/dav/col/"));
    for (const std::string &l : zyntest::log_lines()) {
      EXPECT_EQ(std::string::npos, l.find("urlsecret")) << l;
      EXPECT_EQ(std::string::npos, l.find("ann:")) << l;
    }
  }
  hc_webdav_deassign_library(&pdi);
  std::string secure = "https://127.0.0.1:1/dav/col/";
  pdi.path = secure.data();
  pdi.path_len = static_cast<int32_t>(secure.size());
  zyntest::LogLineCapture capture;
  assign();
  EXPECT_TRUE(zyntest::log_lines().empty());
}

TEST_F(WebdavBackEnd, DirectoryStreamShowsLongNamesAsX) {
  server.files["a.zyn7bdat"].data = "1";
  server.listed = {std::string(41, 'b'), std::string(42, 'c')};
  void *stream = nullptr;
  ASSERT_EQ(0, hc_webdav_opendir(&stream, url.data(), static_cast<int32_t>(url.size()), nullptr));
  EXPECT_TRUE(server.last_create.flags & WEBCOLL_NO_LOCAL_CACHE);
  char name[64];
  int32_t n = 0;
  std::vector<std::string> seen;
  while (hc_webdav_readdir(stream, name, &n) == 0) seen.emplace_back(name, static_cast<size_t>(n));
  EXPECT_EQ(4097, hc_webdav_readdir(stream, name, &n));
  EXPECT_EQ((std::vector<std::string>{"a.zyn7bdat", std::string(41, 'b'), "x"}), seen);
  EXPECT_EQ(0, hc_webdav_closedir(stream));
  EXPECT_EQ(0, server.live_libraries);

  struct Case {
    TKStatus status;
    int32_t rc;
  } cases[] = {{TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED, 13}, {TK_WEBCOLL_COLLECTION_NOT_FOUND, 2},
               {TK_E_NOMEM, 12}, {TK_WEBCOLL_SERVICE_FAILED, -1}};
  for (const Case &c : cases) {
    server.force(kCreate, c.status);
    EXPECT_EQ(c.rc, hc_webdav_opendir(&stream, url.data(), static_cast<int32_t>(url.size()), nullptr));
  }
}

// The engine test of a path whose option text names WEBDAV lists the
// collection through its server.
TEST_F(WebdavBackEnd, EngineTestListsTheCollection) {
  char engine[8];
  const char *options = "WEBDAV";
  memcpy(engine, "KEEP    ", 8);
  EXPECT_EQ(0, wclbinq(nullptr, url.data(), static_cast<int32_t>(url.size()), engine, const_cast<char *>(options), 0));
  EXPECT_EQ("KEEP    ", std::string(engine, 8)) << "no member file leaves the engine as it was";
  server.files["class.zyn7bdat"].data = "1";
  server.files["notes.txt"].data = "2";
  EXPECT_EQ(0, wclbinq(nullptr, url.data(), static_cast<int32_t>(url.size()), engine, const_cast<char *>(options), 0));
  EXPECT_EQ("ZYNE7   ", std::string(engine, 8));
  struct Case {
    TKStatus status;
    int32_t rc;
  } cases[] = {{TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED, static_cast<int32_t>(RC_LIB_NOT_ACCESSIBLE)},
               {TK_WEBCOLL_COLLECTION_NOT_FOUND, static_cast<int32_t>(RC_LIB_LIBRARY_NOT_THERE)},
               {TK_WEBCOLL_SERVICE_FAILED, static_cast<int32_t>(RC_LIB_HOST_FAILURE)}};
  for (const Case &c : cases) {
    server.force(kCreate, c.status);
    EXPECT_EQ(c.rc, wclbinq(nullptr, url.data(), static_cast<int32_t>(url.size()), engine, const_cast<char *>(options), 0))
        << std::hex << c.status;
  }
  EXPECT_EQ(0, server.live_libraries);
}

TEST_F(WebdavBackEnd, LibraryListingGivesNamesAndColumns) {
  assign();
  server.files["a.zyn7bdat"].data = "12345";
  server.files["b.zyn7bdat"].data = "1";
  LibraryNameEntry entry{};
  entry.pdi = &pdi;
  void *listing = nullptr;
  ASSERT_EQ(0, hc_webdav_open_library(&entry, &listing));
  char name[1024];
  int32_t n = 0;
  ASSERT_EQ(0, hc_webdav_read_library(listing, name, &n));
  EXPECT_EQ("a.zyn7bdat", std::string(name, static_cast<size_t>(n)));
  VC_DIR dir_block{};
  dir_block.handle = listing;
  dir_block.pool = zyn::libio::resolved_current_pool();
  ASSERT_NE(nullptr, dir_block.pool);
  void *columns = nullptr;
  ASSERT_EQ(0, hc_webdav_data(&dir_block, nullptr, 0, &columns));
  auto *size = static_cast<MemberListColumn *>(columns);
  EXPECT_EQ(MEMBER_COLUMN_SIZE, size->kind);
  EXPECT_EQ(5.0, size->value.number);
  ASSERT_NE(nullptr, size->next);
  EXPECT_EQ(MEMBER_COLUMN_MODIFIED, size->next->kind);
  EXPECT_EQ(1000.0, size->next->value.number);
  EXPECT_EQ(size, dir_block.columns);
  free_to(dir_block.pool, size->next, sizeof(MemberListColumn), 0);
  free_to(dir_block.pool, size, sizeof(MemberListColumn), 0);
  ASSERT_EQ(0, hc_webdav_read_library(listing, name, &n));
  EXPECT_EQ(static_cast<int32_t>(RC_NO_SUBSTITUTION), hc_webdav_read_library(listing, name, &n));
  EXPECT_EQ(0, hc_webdav_close_library(listing, 0));
  server.force(kOpenListing, 1, 3);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_BAD_PASSWORD), hc_webdav_open_library(&entry, &listing));
}

TEST_F(WebdavBackEnd, LockTimeoutFollowsLockduration) {
  assign();
  server.files["class.zyn7bdat"].data = "member";
  struct Case {
    int64_t minutes;
    int32_t seconds;
  } cases[] = {{0, 1800}, {10, 600}, {1, 60}, {-5, 1800}, {INT64_MAX, INT32_MAX}};
  for (const Case &c : cases) {
    opts.lockduration = c.minutes;
    ASSERT_EQ(0, open(HC_OPEN_INPUT));
    EXPECT_EQ(c.seconds, server.last_lock.timeout) << c.minutes;
    EXPECT_EQ(WEBCOLL_LOCK_INPUT, server.last_lock.kind);
    EXPECT_EQ(WEBCOLL_LOCK_WORD, server.last_lock.word);
    EXPECT_EQ(0, close(0x10000000));
  }
}

TEST_F(WebdavBackEnd, InputOpenLocksAndDownloadsUnderTheLowerCaseName) {
  assign();
  server.files["class.zyn7bdat"].data = "the member's bytes";
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  const std::string local = server.cache + "/class.zyn7bdat";
  EXPECT_EQ("the member's bytes", FakeServer::read_file(local));
  EXPECT_EQ(static_cast<const void *>(static_cast<const WebcollFile *>(server.files["class.zyn7bdat"].lock_owner)),
            wcpf.webdav_file);
  EXPECT_EQ(0, close(0x10000000));
  EXPECT_FALSE(exists(local));
  EXPECT_EQ(nullptr, server.files["class.zyn7bdat"].lock_owner);
  EXPECT_EQ(nullptr, wcpf.webdav_file);
  EXPECT_EQ(0, server.live_files);
}

TEST_F(WebdavBackEnd, MissingMembersAndCreation) {
  assign();
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_MEMBER_MISSING), open(HC_OPEN_INPUT));
  EXPECT_EQ(0, server.calls[kDownload]);
  EXPECT_EQ(0, server.calls[kLock]);
  EXPECT_EQ(0, server.live_files);
  // With creation allowed the update open keeps a new-file lock.
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_MEMBER_MISSING), open(HC_OPEN_UPDATE | 0x8000000));
  EXPECT_EQ(WEBCOLL_LOCK_NEW, server.last_lock.kind);
  EXPECT_EQ(0, server.calls[kDownload]);
  ASSERT_NE(nullptr, wcpf.webdav_file);
  EXPECT_EQ(0, hc_webdav_cleanup(&wcpf));
  EXPECT_EQ(nullptr, wcpf.webdav_file);
  EXPECT_EQ(0, server.live_files);
}

TEST_F(WebdavBackEnd, LockedByAnotherGivesTheHolderValues) {
  assign();
  server.files["class.zyn7bdat"].data = "x";
  FakeFile other{};
  server.files["class.zyn7bdat"].lock_owner = &other;
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_LOCKED), open(HC_OPEN_INPUT));
  EXPECT_EQ("A       ", substitution(0));
  // After the main image's name edit, which upper-cases the name.
  EXPECT_EQ("CLASS", std::string(substitution(1), offsetof(MemberRef, name), 5));
  EXPECT_EQ("another process", substitution(2));
  EXPECT_EQ(1, server.calls[kLock]);
  EXPECT_EQ(0, server.calls[kDownload]);
  EXPECT_EQ(0, server.live_files);
}

TEST_F(WebdavBackEnd, UpdateWithoutTheServersLockFails) {
  assign();
  server.files["class.zyn7bdat"].data = "x";
  server.force(kLock, TK_WEBCOLL_LOCK_NOT_OBTAINED, 3);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_HOST_FAILURE), open(HC_OPEN_UPDATE));
  EXPECT_EQ(3, server.calls[kLock]);
  EXPECT_EQ(0, server.calls[kDownload]);
  EXPECT_EQ(0, server.live_files);
  // An input open reads on, with a warning in the log.
  server.force(kLock, TK_WEBCOLL_LOCK_NOT_OBTAINED, 3);
  zyntest::LogLineCapture capture;
  EXPECT_EQ(0, open(HC_OPEN_INPUT));
  EXPECT_TRUE(any_line_has("class.zyn7bdat")) << (zyntest::log_lines().empty() ? "" : zyntest::log_lines()[0]);
}

TEST_F(WebdavBackEnd, DownloadFailuresUnlockAndRelease) {
  assign();
  const ForcedCase cases[] = {
      {TK_WEBCOLL_FILE_NOT_FOUND, 1, static_cast<int32_t>(RC_LIB_MEMBER_MISSING), 1},
      {TK_WEBCOLL_METHOD_NOT_ALLOWED, 1, static_cast<int32_t>(RC_LIB_FILE_BUSY), 1},
      {TK_WEBCOLL_SERVICE_FAILED, 3, static_cast<int32_t>(RC_LIB_HOST_FAILURE), 3},
      {TK_WEBCOLL_SERVICE_FAILED, 2, 0, 3},
  };
  for (const ForcedCase &c : cases) {
    server.files["class.zyn7bdat"].data = "x";
    server.calls[kDownload] = 0;
    server.force(kDownload, c.status, c.forced);
    EXPECT_EQ(c.rc, open(HC_OPEN_INPUT)) << std::hex << c.status;
    EXPECT_EQ(c.tries, server.calls[kDownload]);
    if (c.rc == 0) {
      EXPECT_EQ(0, close(0x10000000));
    }
    EXPECT_EQ(nullptr, server.files["class.zyn7bdat"].lock_owner);
    EXPECT_EQ(0, server.live_files);
  }
  server.force(kGetFile, 1, 3);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_FILE_BUSY), open(HC_OPEN_INPUT));
}

TEST_F(WebdavBackEnd, UpdateCloseUploadsByTheServersAnswer) {
  assign();
  const std::string local = server.cache + "/class.zyn7bdat";
  const std::string aside = server.cache + "/unsaved/class.zyn7bdat";
  struct Case {
    TKStatus status;
    int forced;
    int32_t rc;
    bool kept_aside;  // where the next open cannot take it
    const char *on_server;
  } cases[] = {
      {0, 0, 0, false, "written"},
      {TK_WEBCOLL_SPACE_INSUFFICIENT, 1, static_cast<int32_t>(RC_LIB_DISK_FULL), false, "old"},
      {TK_WEBCOLL_SERVICE_FAILED, 3, static_cast<int32_t>(RC_LIB_RENAME_FAILED), true, "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.status));
    server.files["class.zyn7bdat"].data = "old";
    ASSERT_EQ(0, open(HC_OPEN_UPDATE));
    EXPECT_EQ(WEBCOLL_LOCK_UPDATE, server.last_lock.kind);
    std::ofstream(local, std::ios::binary | std::ios::trunc) << "written";
    wcpf.flags |= 0x10;
    server.calls[kUpload] = 0;
    server.force(kUpload, c.status, c.forced);
    EXPECT_EQ(c.rc, close(0x20000000));
    EXPECT_EQ(c.forced == 3 ? 3 : 1, server.calls[kUpload]);
    EXPECT_FALSE(exists(local));
    EXPECT_EQ(c.kept_aside, exists(aside));
    if (c.kept_aside) {
      EXPECT_EQ("written", zyntest::read_file(aside));
    }
    unlink(aside.c_str());
    EXPECT_EQ(c.on_server, server.files["class.zyn7bdat"].data);
    EXPECT_EQ(nullptr, server.files["class.zyn7bdat"].lock_owner);
    EXPECT_EQ(0, server.live_files);
    wcpf.flags = 0;
    unlink(local.c_str());
  }
  // Nothing written: nothing uploaded.
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  server.calls[kUpload] = 0;
  EXPECT_EQ(0, close(0x20000000));
  EXPECT_EQ(0, server.calls[kUpload]);
  EXPECT_FALSE(exists(local));
}

// A copy the server refused is kept aside, under a name of its own when one
// is taken already; while readers remain, their name stays too.
TEST_F(WebdavBackEnd, PutNewFileKeepsACopyTheServerRefused) {
  assign();
  const std::string local = server.cache + "/class.zyn7bdat";
  const std::string aside = server.cache + "/unsaved/class.zyn7bdat";
  struct Case {
    TKStatus status;
    int forced;
    int32_t rc;
    const char *kept_as;  // the copy's name in unsaved/, or none
    bool readers;
  } cases[] = {
      {0, 0, 0, nullptr, false},
      {TK_WEBCOLL_SPACE_INSUFFICIENT, 1, static_cast<int32_t>(RC_LIB_DISK_FULL), nullptr, false},
      {TK_WEBCOLL_SERVICE_FAILED, 3, static_cast<int32_t>(RC_LIB_RENAME_FAILED), "class.zyn7bdat", false},
      {TK_WEBCOLL_SERVICE_FAILED, 3, static_cast<int32_t>(RC_LIB_RENAME_FAILED), "class.zyn7bdat.1", true},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(static_cast<int32_t>(RC_LIB_MEMBER_MISSING), open(HC_OPEN_UPDATE | 0x8000000));
    std::ofstream(local, std::ios::binary | std::ios::trunc) << "new member";
    server.force(kUpload, c.status, c.forced);
    wcpf.input_opens = c.readers ? 1 : 0;
    zyntest::LogLineCapture capture;
    EXPECT_EQ(c.rc, hc_webdav_put_new_file(&wcpf)) << std::hex << c.status;
    EXPECT_EQ(c.readers, exists(local));
    if (c.kept_as) {
      const std::string kept = server.cache + "/unsaved/" + c.kept_as;
      EXPECT_EQ("new member", zyntest::read_file(kept));
      EXPECT_TRUE(any_line_has("is kept in " + kept + "."));
    }
    if (c.readers) {
      wcpf.input_opens = 0;
      hc_webdav_cleanup(&wcpf);
    }
    EXPECT_EQ(nullptr, wcpf.webdav_file);
    EXPECT_EQ(0, server.live_files);
    server.files.clear();
    unlink(local.c_str());
  }
  unlink(aside.c_str());
  unlink((aside + ".1").c_str());
}

TEST_F(WebdavBackEnd, FailedUnlocksAndReleasesAreLogged) {
  assign();
  server.files["class.zyn7bdat"].data = "x";
  ASSERT_EQ(0, open(HC_OPEN_INPUT));
  server.force(kUnlock, TK_WEBCOLL_SERVICE_FAILED, 3);
  zyntest::LogLineCapture capture;
  EXPECT_EQ(0, close(0x10000000));
  EXPECT_TRUE(any_line_has("TK_WEBCOLL_SERVICE_FAILED"));
  EXPECT_TRUE(any_line_has("class.zyn7bdat"));
}

// A server that goes away: an open that gets no file object and an upload
// that fails three times keep their codes, and the log says that the
// server could not be reached or refused, at which URL (without the user
// information a URL may carry) and for which file, with the client's last
// answer.
TEST_F(WebdavBackEnd, AServerThatCannotBeReachedIsNamedInTheLog) {
  url = "http://someone:s3cret@127.0.0.1:1/dav/col/";
  pdi.path = url.data();
  pdi.path_len = static_cast<int32_t>(url.size());
  const std::string shown = "http://127.0.0.1:1/dav/col/";
  assign();
  {
    zyntest::LogLineCapture capture;
    server.force(kGetFile, 1, 3);
    EXPECT_EQ(static_cast<int32_t>(RC_LIB_FILE_BUSY), open(HC_OPEN_INPUT));
    EXPECT_TRUE(any_line_has("could not be reached or refused"));
    EXPECT_TRUE(any_line_has(shown));
    EXPECT_TRUE(any_line_has("class.zyn7bdat"));
    EXPECT_FALSE(any_line_has("s3cret"));
    EXPECT_FALSE(any_line_has("someone"));
  }
  server.files["class.zyn7bdat"].data = "old";
  ASSERT_EQ(0, open(HC_OPEN_UPDATE));
  std::ofstream(server.cache + "/class.zyn7bdat", std::ios::binary | std::ios::trunc) << "written";
  wcpf.flags |= 0x10;
  zyntest::LogLineCapture capture;
  server.force(kUpload, TK_WEBCOLL_SERVICE_FAILED, 3);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_RENAME_FAILED), close(0x20000000));
  wcpf.flags = 0;
  EXPECT_TRUE(any_line_has("could not be reached or refused"));
  EXPECT_TRUE(any_line_has(shown));
  EXPECT_TRUE(any_line_has("TK_WEBCOLL_SERVICE_FAILED"));
  EXPECT_FALSE(any_line_has("s3cret"));
  unlink((server.cache + "/class.zyn7bdat").c_str());
}

TEST_F(WebdavBackEnd, ServerDeleteMapsItsAnswers) {
  assign();
  struct Case {
    TKStatus status;
    int32_t rc;
  } cases[] = {
      {0, 0},
      {TK_WEBCOLL_FILE_NOT_FOUND, static_cast<int32_t>(RC_LIB_MEMBER_MISSING)},
      {TK_WEBCOLL_HANDLE_ACQUIRE_FAILED, static_cast<int32_t>(RC_LIB_LOCKED)},
      {TK_WEBCOLL_NEW_FILE, static_cast<int32_t>(RC_LIB_CREATED_LATER)},
      {TK_WEBCOLL_SERVICE_FAILED, static_cast<int32_t>(RC_LIB_DELETE_FAILED)},
  };
  for (const Case &c : cases) {
    server.files["class.zyn7bdat"].data = "x";
    server.calls[kDelete] = 0;
    if (c.status) server.force(kDelete, c.status);
    EXPECT_EQ(c.rc, hc_webdav_delete(&wcpf.member_ref, 123.5)) << std::hex << c.status;
    EXPECT_EQ(1, server.calls[kDelete]);
    EXPECT_EQ("class.zyn7bdat", server.last_delete);
    EXPECT_EQ(123.5, server.last_datetime);
  }
  EXPECT_EQ("another process", substitution(2));
  VC_PDI none{};
  MemberRef m = wcpf.member_ref;
  m.entry.pdi = &none;
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_LIBRARY_MISSING), hc_webdav_delete(&m, 0));
}

TEST_F(WebdavBackEnd, ServerRenameMapsItsAnswers) {
  assign();
  char new_name[2 + 5];
  const int16_t n = 5;
  memcpy(new_name, &n, 2);
  memcpy(new_name + 2, "Other", 5);
  const ForcedCase cases[] = {
      {0, 0, 0, 1},
      {TK_E_NOMEM, 1, static_cast<int32_t>(RC_NOMEM), 1},
      {TK_WEBCOLL_FILE_NOT_FOUND, 1, static_cast<int32_t>(RC_LIB_MEMBER_MISSING), 1},
      {TK_WEBCOLL_METHOD_NOT_ALLOWED, 1, static_cast<int32_t>(RC_LIB_NOT_A_DIRECTORY), 1},
      {TK_WEBCOLL_NEW_FILE, 1, static_cast<int32_t>(RC_LIB_CREATED_LATER), 1},
      {TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS, 1, static_cast<int32_t>(RC_LIB_NEW_NAME_TAKEN), 1},
      {TK_WEBCOLL_SERVICE_FAILED, 3, static_cast<int32_t>(RC_LIB_HOST_FAILURE), 3},
  };
  for (const ForcedCase &c : cases) {
    server.files.clear();
    server.files["class.zyn7bdat"].data = "x";
    server.calls[kMove] = 0;
    server.force(kMove, c.status, c.forced);
    EXPECT_EQ(c.rc, hc_webdav_rename_server(&wcpf.member_ref, new_name, 7.0)) << std::hex << c.status;
    EXPECT_EQ(c.tries, server.calls[kMove]);
    EXPECT_EQ("class.zyn7bdat", server.last_move_from);
    EXPECT_EQ("other.zyn7bdat", server.last_move_to);
  }
  const int16_t too_long = 33;
  memcpy(new_name, &too_long, 2);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_BAD_NAME), hc_webdav_rename_server(&wcpf.member_ref, new_name, 0));
  hc_webdav_deassign_library(&pdi);
  memcpy(new_name, &n, 2);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_LIBRARY_MISSING), hc_webdav_rename_server(&wcpf.member_ref, new_name, 0));
}

TEST_F(WebdavBackEnd, NamesThatWouldLeaveTheCacheAreRefused) {
  assign();
  for (const char *name : {"..", ".", "a/b", "../up"}) {
    set_member(name);
    int64_t size = 0;
    EXPECT_EQ(-1, hc_webdav_exist(&pdi, &wcpf.member_ref, &size)) << name;
    EXPECT_EQ(static_cast<int32_t>(RC_LIB_BAD_NAME), hc_webdav_delete(&wcpf.member_ref, 0)) << name;
  }
  EXPECT_EQ(0, server.calls[kGetFile]);
  EXPECT_EQ(0, server.calls[kDelete]);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_RENAME_FAILED),
            hc_webdav_rename_local("x/a", 3, "y/..", 4, &pdi));
}

TEST_F(WebdavBackEnd, ExistenceAndAccess) {
  assign();
  server.files["class.zyn7bdat"].data = "12345678";
  int64_t size = -1;
  EXPECT_EQ(0, hc_webdav_exist(&pdi, &wcpf.member_ref, &size));
  EXPECT_EQ(8, size);
  server.force(kQuery, TK_WEBCOLL_SERVICE_FAILED, 3);
  EXPECT_EQ(-1, hc_webdav_exist(&pdi, &wcpf.member_ref, &size));
  struct Case {
    uint32_t allowed;
    int32_t kind, rc;
  } cases[] = {
      {WEBCOLL_ALLOW_GET, 1, 0},          {WEBCOLL_ALLOW_GET, 4, 0},
      {WEBCOLL_ALLOW_PUT, 4, 13},         {WEBCOLL_ALLOW_PUT, 8, 0},
      {WEBCOLL_ALLOW_VERSION_CONTROL, 8, 0}, {WEBCOLL_ALLOW_GET, 8, 4113},
      {0xffffffffu, 16, 13},              {0xffffffffu, 2, 22},
  };
  for (const Case &c : cases) {
    server.allowed = c.allowed;
    EXPECT_EQ(c.rc, hc_webdav_member_access(&pdi, &wcpf.member_ref, c.kind)) << c.kind << " " << std::hex << c.allowed;
  }
  set_member("gone");
  EXPECT_EQ(2, hc_webdav_exist(&pdi, &wcpf.member_ref, &size));
  EXPECT_EQ(2, hc_webdav_member_access(&pdi, &wcpf.member_ref, 1));
  server.force(kGetFile, 1, 3);
  EXPECT_EQ(-1, hc_webdav_member_access(&pdi, &wcpf.member_ref, 1));
  EXPECT_EQ(0, server.live_files);
}

// The bounds of a member about to be written ask the server whether it
// may be written; a refusal names the member.
TEST_F(WebdavBackEnd, PageBoundsOfAMemberTheServerWillNotTakeAreRefused) {
  assign();
  struct Case {
    uint32_t allowed;
    int32_t rc;
  } cases[] = {
      {WEBCOLL_ALLOW_PUT, 0},
      {WEBCOLL_ALLOW_VERSION_CONTROL, 0},
      {WEBCOLL_ALLOW_GET, static_cast<int32_t>(RC_LIB_NO_AUTHORITY)},
  };
  for (const Case &c : cases) {
    server.allowed = c.allowed;
    MemberPageSizes sizes{};
    EXPECT_EQ(c.rc, wcvfout(&wcpf.member_ref, &sizes)) << std::hex << c.allowed;
    if (c.rc == 0) {
      EXPECT_GT(sizes.smallest, 0);
    }
    if (c.rc != 0) {
      // The member reference and an empty value, as the disk check gives.
      EXPECT_EQ(sizeof(MemberRef), substitution(0).size());
      EXPECT_EQ(std::string(1, '\0'), substitution(1));
    }
  }
  server.force(kGetFile, 1, 3);
  MemberPageSizes sizes{};
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_NO_AUTHORITY), wcvfout(&wcpf.member_ref, &sizes));
  EXPECT_EQ(0, server.live_files);
}

TEST_F(WebdavBackEnd, LocalCacheAndTheRowsRenameUseTheCache) {
  const char *path = nullptr;
  int32_t n = 0;
  EXPECT_EQ(0, hc_webdav_local_cache(&pdi, &path, &n));
  EXPECT_EQ(url, std::string(path, static_cast<size_t>(n)));
  assign();
  EXPECT_EQ(0, hc_webdav_local_cache(&pdi, &path, &n));
  EXPECT_EQ(server.cache, std::string(path, static_cast<size_t>(n)));
  std::ofstream(server.cache + "/t.lck") << "staged";
  const std::string from = url + "t.lck", to = url + "class.zyn7bdat";
  EXPECT_EQ(0, hc_webdav_rename_local(from.data(), static_cast<int32_t>(from.size()), to.data(),
                                      static_cast<int32_t>(to.size()), &pdi));
  EXPECT_EQ("staged", FakeServer::read_file(server.cache + "/class.zyn7bdat"));
  EXPECT_EQ(0, hc_webdav_is_library());
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_NOT_ACCESSIBLE), hc_webdav_delete_library());
}

}  // namespace

namespace {

// Options as the library option parser leaves them: the record whose copy
// the assignment adopts, texts in blocks of their length + 1.
struct AssignOptions {
  vc_libopts holder{};
  AssignOptions(const char *user, const char *password, int64_t lockduration = 0) {
    auto *copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    copy->webdav = 1;
    copy->lockduration = lockduration;
    if (user) {
      copy->user = zyn::extio::system_copy(user, strlen(user));
      copy->user_len = static_cast<int32_t>(strlen(user));
    }
    if (password) {
      copy->password = zyn::extio::system_copy(password, strlen(password));
      copy->password_len = static_cast<int32_t>(strlen(password));
    }
    holder.copy = copy;
  }
  ~AssignOptions() {
    if (holder.copy) wclpfre(holder.copy);
  }
};

class WebdavAssignment : public WebdavBackEnd {
 protected:
  std::vector<LibraryNameEntry> entries = std::vector<LibraryNameEntry>(4);
  int used = 0;
  void TearDown() override {
    for (auto &e : entries)
      if (e.pdi) wcldasn(&e);
    WebdavBackEnd::TearDown();
  }
  int32_t assign_entry(const char *name, const char *user, const char *password, LibraryNameEntry **out) {
    LibraryNameEntry *e = &entries[static_cast<size_t>(used++)];
    memset(e->lib_name, ' ', 8);
    memcpy(e->lib_name, name, strlen(name));
    e->owner = wtselfo();
    *out = e;
    AssignOptions o(user, password);
    const std::string no_slash = url.substr(0, url.size() - 1);
    const char *p = no_slash.data();
    int32_t n = static_cast<int32_t>(no_slash.size());
    uint32_t flags = 0;
    return wclasgn(e, "ZYNE7   ", &p, &n, &o.holder, &flags);
  }
};

TEST_F(WebdavAssignment, CredentialsTravelNormalisedAndDecideSharing) {
  LibraryNameEntry *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(0, assign_entry("DAVA", "ann", "pw", &a));
  ASSERT_NE(nullptr, a->pdi);
  EXPECT_EQ(HC_DEVICE_WEBDAV, a->pdi->device_type);
  EXPECT_TRUE(a->pdi->flags & PDI_WEBDAV);
  EXPECT_EQ(url, std::string(a->pdi->path, static_cast<size_t>(a->pdi->path_len)));
  EXPECT_EQ("ann", server.last_user);
  EXPECT_EQ("N:pw", server.last_password);
  // The same credentials share the library; others make their own.
  EXPECT_EQ(0, assign_entry("DAVB", "ann", "pw", &b));
  EXPECT_EQ(a->pdi, b->pdi);
  EXPECT_EQ(0, assign_entry("DAVC", "ann", "other", &c));
  EXPECT_NE(a->pdi, c->pdi);
  EXPECT_EQ(2, server.live_libraries);
  wcldasn(c);
  EXPECT_EQ(1, server.live_libraries);
}

TEST_F(WebdavAssignment, RefusedCredentialsAndMissingCollections) {
  LibraryNameEntry *e = nullptr;
  server.force(kCreate, TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_NOT_ACCESSIBLE), assign_entry("DAVA", nullptr, nullptr, &e));
  EXPECT_EQ(nullptr, e->pdi);
  server.force(kCreate, TK_WEBCOLL_COLLECTION_NOT_FOUND);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_LIBRARY_MISSING), assign_entry("DAVB", "ann", "pw", &e));
  server.force(kNormalize, TK_WEBCOLL_SERVICE_FAILED);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_BAD_PASSWORD), assign_entry("DAVC", "ann", "pw", &e));
  EXPECT_EQ(0, server.live_libraries);
}

TEST_F(WebdavAssignment, MembersAreDeletedAndRenamedOnTheServer) {
  LibraryNameEntry *e = nullptr;
  ASSERT_EQ(0, assign_entry("DAVA", "ann", "pw", &e));
  server.files["class.zyn7bdat"].data = "x";
  MemberRef m{};
  m.entry = *e;
  memcpy(m.name, "CLASS", 5);
  m.name_len = 5;
  memcpy(m.type, "DATA    ", 8);
  EXPECT_EQ(0, wcexist(&m));
  char new_name[2 + 5];
  const int16_t n = 5;
  memcpy(new_name, &n, 2);
  memcpy(new_name + 2, "OTHER", 5);
  server.force(kMove, TK_WEBCOLL_NEW_FILE);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_CREATED_LATER), wcrenam(&m, new_name, 1.0));
  EXPECT_EQ(0, wcrenam(&m, new_name, 0));
  EXPECT_EQ(1u, server.files.count("other.zyn7bdat"));
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_NO_MEMBER), wcexist(&m));
  memcpy(m.name, "OTHER", 5);
  server.force(kDelete, TK_WEBCOLL_NEW_FILE);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_CREATED_LATER), wcdel(&m, 1.0));
  EXPECT_EQ(0, wcdel(&m, 0));
  EXPECT_TRUE(server.files.empty());
}

TEST_F(WebdavAssignment, WithoutTheClientTheProcessEnds) {
  EXPECT_EXIT(
      {
        vc_gcb()->webdav_client = nullptr;
        if (zyntest::kernel_set_fail("load:webcoll") != TK_OK) _Exit(99);
        LibraryNameEntry *e = nullptr;
        assign_entry("DAVA", nullptr, nullptr, &e);
        _Exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

}  // namespace
