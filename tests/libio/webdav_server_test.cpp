// WebDAV libraries against a real server (the Apache fixture, and its
// responder for full-disk and failing uploads), through the client
// extension webcoll: assignment with credentials, locked downloads checked
// with curl, uploads, locks seen by PROPFIND and in the server's log, a lock
// taken by another client, and delete and rename with their datetime checks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "hostile_webdav.h"
#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "extio_members.h"
#include "libio_webdav.h"
#include "outside_webcoll.h"
#include "log_lines.h"
#include "process.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "scoped_env.h"
#include "shared_folder.h"
#include "supervisor_harness.h"
#include "system_storage.h"
#include "tasks_services.h"
#include "webdav_server_env.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WebdavServer : public testing::Test {
 protected:
  std::map<std::string, std::string> env = webdavtest::server_settings();
  std::string collection, folder, url, responder_url;
  LibraryNameEntry entry{};
  WCPF wcpf{};
  HC_FCB *fcb = nullptr;

  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    ASSERT_FALSE(env["WEBDAV_URL"].empty()) << "no server: ZYN_WEBDAV_ENV";
    // An assignment without the client would end the process.
    if (hc_load_webcoll() != 0) GTEST_SKIP() << "the client extension webcoll cannot be loaded";
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    collection = "lib" + std::to_string(getpid()) + "_" + info->name();
    folder = env["WEBDAV_ROOT"] + "/" + collection;
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
    chmod(folder.c_str(), 0777);
    url = env["WEBDAV_URL"] + collection;
    responder_url = env["RESPONDER_URL"] + collection;
  }
  void TearDown() override {
    if (fcb) hc_webdav_close(fcb, 0x10000000);
    if (entry.pdi) wcldasn(&entry);
    zyntest::run_program("rm", {"-rf", folder}, quiet());
  }
  static zyntest::ProcessOptions quiet() { return webdavtest::quiet_host_program(); }
  std::string curl(const std::vector<std::string> &args) { return webdavtest::curl_as_fixture_user(env, args); }
  // Writes a server file straight into the served folder.
  void put_file(const std::string &name, const std::string &data) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    chmod(path.c_str(), 0666);
  }
  int32_t assign(const std::string &at, bool credentials, int64_t lockduration = 0, int32_t timeout = 0) {
    memset(entry.lib_name, ' ', 8);
    memcpy(entry.lib_name, "DAVLIB", 6);
    entry.owner = wtselfo();
    vc_libopts holder{};
    auto *copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    copy->webdav = 1;
    copy->lockduration = lockduration;
    copy->webdavtimeout = timeout;
    if (credentials) {
      const std::string &u = env["WEBDAV_USER"], &p = env["WEBDAV_PASSWORD"];
      copy->user = zyn::extio::system_copy(u.data(), u.size());
      copy->user_len = static_cast<int32_t>(u.size());
      copy->password = zyn::extio::system_copy(p.data(), p.size());
      copy->password_len = static_cast<int32_t>(p.size());
    }
    holder.copy = copy;
    const char *path = at.data();
    int32_t n = static_cast<int32_t>(at.size());
    uint32_t flags = 0;
    const int32_t rc = wclasgn(&entry, "ZYNE7   ", &path, &n, &holder, &flags);
    if (holder.copy) wclpfre(holder.copy);
    if (rc == 0) {
      wcpf.pdi = entry.pdi;
      wcpf.member_ref.entry = entry;
    }
    return rc;
  }
  void member(const char *name) {
    memset(wcpf.member_ref.name, ' ', sizeof wcpf.member_ref.name);
    memcpy(wcpf.member_ref.name, name, strlen(name));
    wcpf.member_ref.name_len = static_cast<int16_t>(strlen(name));
    memcpy(wcpf.member_ref.type, "DATA    ", 8);
  }
  int32_t open(uint32_t flags, const std::string &file) {
    const std::string p = std::string(entry.pdi->path, static_cast<size_t>(entry.pdi->path_len)) + file;
    return hc_webdav_open(&fcb, &wcpf, nullptr, p.data(), static_cast<int32_t>(p.size()), flags, nullptr);
  }
  int32_t close(uint32_t flags) {
    const int32_t rc = hc_webdav_close(fcb, flags);
    fcb = nullptr;
    return rc;
  }
  std::string lockdiscovery(const std::string &file) {
    return curl({"-X", "PROPFIND", "-H", "Depth: 0", "-H", "Content-Type: application/xml", "--data",
                 "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:lockdiscovery/></D:prop>"
                 "</D:propfind>",
                 env["WEBDAV_URL"] + collection + "/" + file});
  }
  // The Timeout header of the last LOCK of `file` in the server's log.
  std::string logged_lock_timeout(const std::string &file) {
    std::istringstream log(slurp(env["WEBDAV_ACCESS_LOG"]));
    std::string line, found;
    while (std::getline(log, line))
      if (line.find("\"LOCK /dav/" + collection + "/" + file) != std::string::npos) found = line;
    const size_t q = found.rfind('"', found.size() - 2);
    return q == std::string::npos ? "" : found.substr(q + 1, found.size() - q - 2);
  }
  const WebcollFile *file() const { return static_cast<const WebcollFile *>(wcpf.webdav_file); }
  // The kept copy of a member's update that a log line names, or "".
  static std::string kept_copy(const std::string &member) {
    for (const std::string &l : zyntest::log_lines()) {
      const size_t at = l.find(" is kept in ");
      if (at != std::string::npos && l.find(member) != std::string::npos && l.back() == '.')
        return l.substr(at + 12, l.size() - at - 13);
    }
    return "";
  }
};

TEST_F(WebdavServer, AssignmentNeedsTheCredentials) {
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_NOT_ACCESSIBLE), assign(url, false));
  EXPECT_EQ(nullptr, entry.pdi);
  ASSERT_EQ(0, assign(url, true));
  EXPECT_EQ(HC_DEVICE_WEBDAV, entry.pdi->device_type);
  EXPECT_EQ(url + "/", std::string(entry.pdi->path, static_cast<size_t>(entry.pdi->path_len)));
}

TEST_F(WebdavServer, TheLibraryInformationListDescribesTheLocalCache) {
  ASSERT_EQ(0, assign(url, true));
  const char *cache = nullptr;
  int32_t length = 0;
  ASSERT_EQ(0, hc_webdav_local_cache(entry.pdi, &cache, &length));
  const std::string cache_path(cache, static_cast<size_t>(length));
  struct stat st {};
  ASSERT_EQ(0, stat(cache_path.c_str(), &st)) << cache_path;
  xinfo_list *list = nullptr;
  ASSERT_EQ(0, wclinfs(&entry, &list));
  ASSERT_NE(nullptr, list);
  // The path, inode, permissions and owner; no size, as for any library
  // that is not a disk library.
  ASSERT_EQ(4, list->count);
  auto value = [&](int i) { return std::string(list->items[i].value, static_cast<size_t>(list->items[i].value_len)); };
  EXPECT_EQ(cache_path, value(0));
  EXPECT_EQ(std::to_string(st.st_ino), value(1));
  EXPECT_EQ(10u, value(2).size() + 1) << value(2);
  EXPECT_EQ(0, wclinfr(list));
}

TEST_F(WebdavServer, InputOpenLocksAndDownloads) {
  ASSERT_EQ(0, assign(url, true));
  put_file("class.zyn7bdat", std::string(3000, 'm') + "end");
  member("CLASS");
  ASSERT_EQ(0, open(HC_OPEN_INPUT, "class.zyn7bdat"));
  ASSERT_NE(nullptr, file());
  const std::string local(file()->local_path, static_cast<size_t>(file()->local_length));
  EXPECT_EQ(curl({env["WEBDAV_URL"] + collection + "/class.zyn7bdat"}), slurp(local));
  EXPECT_NE(std::string::npos, lockdiscovery("class.zyn7bdat").find("activelock"));
  EXPECT_EQ("Second-1800", logged_lock_timeout("class.zyn7bdat"));
  EXPECT_EQ(0, close(0x10000000));
  EXPECT_EQ(std::string::npos, lockdiscovery("class.zyn7bdat").find("activelock"));
  struct stat st;
  EXPECT_NE(0, stat(local.c_str(), &st)) << "the local copy goes with the close";
}

TEST_F(WebdavServer, UpdateCloseUploadsAndUnlocks) {
  ASSERT_EQ(0, assign(url, true, 10));
  put_file("class.zyn7bdat", "before");
  member("CLASS");
  ASSERT_EQ(0, open(HC_OPEN_UPDATE, "class.zyn7bdat"));
  EXPECT_EQ("Second-600", logged_lock_timeout("class.zyn7bdat"));
  const std::string local(file()->local_path, static_cast<size_t>(file()->local_length));
  std::ofstream(local, std::ios::binary | std::ios::trunc) << "after the update";
  wcpf.flags |= 0x10;
  EXPECT_EQ(0, close(0x20000000));
  EXPECT_EQ("after the update", curl({env["WEBDAV_URL"] + collection + "/class.zyn7bdat"}));
  EXPECT_EQ(std::string::npos, lockdiscovery("class.zyn7bdat").find("activelock"));
}

TEST_F(WebdavServer, AnotherClientsLockRefusesTheOpen) {
  ASSERT_EQ(0, assign(url, true));
  put_file("class.zyn7bdat", "x");
  curl({"-X", "LOCK", "-H", "Timeout: Second-60", "-H", "Content-Type: application/xml", "--data",
        "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
        "<D:locktype><D:write/></D:locktype></D:lockinfo>",
        env["WEBDAV_URL"] + collection + "/class.zyn7bdat"});
  member("CLASS");
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_LOCKED), open(HC_OPEN_UPDATE, "class.zyn7bdat"));
  EXPECT_EQ(nullptr, wcpf.webdav_file);
}

TEST_F(WebdavServer, UploadsTheServerRefuses) {
  ASSERT_EQ(0, assign(responder_url, true));
  struct Case {
    const char *member, *file;
    int32_t rc;
  } cases[] = {
      {"PUT507", "put507.zyn7bdat", static_cast<int32_t>(RC_LIB_DISK_FULL)},
      {"PUT500", "put500.zyn7bdat", static_cast<int32_t>(RC_LIB_RENAME_FAILED)},
  };
  for (const Case &c : cases) {
    put_file(c.file, "old");
    member(c.member);
    ASSERT_EQ(0, open(HC_OPEN_UPDATE, c.file)) << c.file;
    const std::string local(file()->local_path, static_cast<size_t>(file()->local_length));
    std::ofstream(local, std::ios::binary | std::ios::trunc) << "new";
    wcpf.flags |= 0x10;
    zyntest::LogLineCapture capture;
    EXPECT_EQ(c.rc, close(0x20000000)) << c.file;
    EXPECT_EQ("old", slurp(folder + "/" + c.file));
    const std::string kept = kept_copy(std::string("DAVLIB.") + c.member);
    EXPECT_EQ(rc_same(c.rc, RC_LIB_RENAME_FAILED), !kept.empty()) << c.file;
    if (!kept.empty()) unlink(kept.c_str());
  }
}

// An update the server did not take (PUT answered 500) is kept where no
// later open of the member takes its place, and the log says where: the
// next input open downloads the server's old bytes beside it, and its
// close leaves it.
TEST_F(WebdavServer, AnUpdateTheServerDidNotTakeOutlivesTheNextOpen) {
  ASSERT_EQ(0, assign(responder_url, true));
  put_file("put500.zyn7bdat", "old");
  member("PUT500");
  ASSERT_EQ(0, open(HC_OPEN_UPDATE, "put500.zyn7bdat"));
  const std::string local(file()->local_path, static_cast<size_t>(file()->local_length));
  std::ofstream(local, std::ios::binary | std::ios::trunc) << "the update";
  wcpf.flags |= 0x10;
  std::string kept;
  {
    zyntest::LogLineCapture capture;
    EXPECT_EQ(static_cast<int32_t>(RC_LIB_RENAME_FAILED), close(0x20000000));
    kept = kept_copy("DAVLIB.PUT500.DATA");
  }
  ASSERT_NE("", kept) << "no line names the kept update";
  EXPECT_EQ("the update", slurp(kept));
  EXPECT_EQ(std::string::npos, kept.find(responder_url)) << kept;
  ASSERT_EQ(0, open(HC_OPEN_INPUT, "put500.zyn7bdat"));
  EXPECT_EQ("old", slurp(std::string(file()->local_path, static_cast<size_t>(file()->local_length))));
  EXPECT_EQ(0, close(0x10000000));
  EXPECT_EQ("the update", slurp(kept));
  unlink(kept.c_str());
}

// A server that cannot be reached at the assignment is said in the log as
// the opens and closes say it, its URL shown without the credentials in it.
TEST_F(WebdavServer, AnAssignmentWithTheServerDownNamesTheServer) {
  zyntest::LogLineCapture capture;
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_BAD_PASSWORD), assign("http://ann:urlsecret@127.0.0.1:1/dav/gone", true));
  EXPECT_EQ(nullptr, entry.pdi);
  bool named = false;
  for (const std::string &l : zyntest::log_lines()) {
    EXPECT_EQ(std::string::npos, l.find("urlsecret")) << l;
    EXPECT_EQ(std::string::npos, l.find(env["WEBDAV_PASSWORD"])) << l;
    named = named || l.find("The WebDAV server at http://127.0.0.1:1/dav/gone/ could not be reached") != std::string::npos;
  }
  EXPECT_TRUE(named) << testing::PrintToString(zyntest::log_lines());
}

// WEBDAVTIMEOUT bounds each exchange: a listing the server trickles ends
// with a line naming the server and the seconds.
TEST_F(WebdavServer, AListingTheServerTricklesEndsAtTheLibrarysTimeout) {
  zyntest::HostileWebdav hostile;
  ASSERT_TRUE(hostile.running());
  ASSERT_EQ(0, assign(hostile.url("trickle-200"), true, 0, 2));
  zyntest::LogLineCapture capture;
  VC_DIR *dir = nullptr;
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_BAD_PASSWORD), wcdopen(&dir, &entry, nullptr));
  bool named = false;
  for (const std::string &l : zyntest::log_lines())
    named = named || l.find("The WebDAV server at " + hostile.url("trickle-200") +
                            " did not finish the request for the listing within 2 seconds") != std::string::npos;
  EXPECT_TRUE(named) << testing::PrintToString(zyntest::log_lines());
}

// Another user's name where the cache root would go: the library is
// assigned all the same, with a private folder of its own, and the log
// names the root it did not take.
TEST_F(WebdavServer, ACacheRootAnotherUserMadeIsNamedInAWarning) {
  zyntest::SharedFolder shared;
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string root = shared / ("webcoll-cache-" + std::to_string(getuid()));
  ASSERT_TRUE(shared.folder(root.substr(shared.path().size() + 1), 0777));
  zyntest::LogLineCapture capture;
  {
    zyntest::ScopedEnv vars({{"TMPDIR", shared.path()}, {"WORK", std::nullopt}});
    ASSERT_EQ(0, assign(url, true));
  }
  const char *cache = nullptr;
  int32_t length = 0;
  ASSERT_EQ(0, hc_webdav_local_cache(entry.pdi, &cache, &length));
  const std::string used(cache, static_cast<size_t>(length));
  EXPECT_EQ(0u, used.rfind(root + "-", 0)) << used;
  bool named = false;
  for (const std::string &l : zyntest::log_lines())
    named = named || (l.find("WARNING: The WebDAV cache folder " + root + " is not a private folder") != std::string::npos &&
                      l.find(used) != std::string::npos);
  EXPECT_TRUE(named) << testing::PrintToString(zyntest::log_lines());
}

TEST_F(WebdavServer, DeleteAndRenameCheckTheDatetime) {
  ASSERT_EQ(0, assign(url, true));
  put_file("class.zyn7bdat", "x");
  MemberRef m{};
  m.entry = entry;
  memcpy(m.name, "CLASS", 5);
  m.name_len = 5;
  memcpy(m.type, "DATA    ", 8);
  char new_name[2 + 5];
  const int16_t n = 5;
  memcpy(new_name, &n, 2);
  memcpy(new_name + 2, "OTHER", 5);
  // A datetime long before the file was made: the server's file is newer.
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_CREATED_LATER), wcrenam(&m, new_name, 1.0));
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_CREATED_LATER), wcdel(&m, 1.0));
  EXPECT_EQ(0, wcrenam(&m, new_name, 0));
  struct stat st;
  EXPECT_EQ(0, stat((folder + "/other.zyn7bdat").c_str(), &st));
  memcpy(m.name, "OTHER", 5);
  // A datetime of now is no earlier than the file.
  EXPECT_EQ(0, wcdel(&m, static_cast<double>(time(nullptr)) + 315619200.0 + 60));
  EXPECT_NE(0, stat((folder + "/other.zyn7bdat").c_str(), &st));
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_NO_MEMBER), wcexist(&m));
}

TEST_F(WebdavServer, RenamingAMemberAnOutputHoldsIsRefused) {
  ASSERT_EQ(0, assign(url, true));
  put_file("class.zyn7bdat", "x");
  WCPF output{};
  output.pdi = entry.pdi;
  output.omode = 2;
  output.member_ref.entry = entry;
  memcpy(output.member_ref.name, "CLASS", 5);
  output.member_ref.name_len = 5;
  memcpy(output.member_ref.type, "DATA    ", 8);
  entry.pdi->wcpf_list = &output;
  MemberRef m = output.member_ref;
  char new_name[2 + 5];
  const int16_t n = 5;
  memcpy(new_name, &n, 2);
  memcpy(new_name + 2, "OTHER", 5);
  EXPECT_EQ(static_cast<int32_t>(RC_LIB_MEMBER_IN_USE), wcrenam(&m, new_name, 0));
  entry.pdi->wcpf_list = nullptr;
  struct stat st;
  EXPECT_EQ(0, stat((folder + "/class.zyn7bdat").c_str(), &st));
}

}  // namespace
