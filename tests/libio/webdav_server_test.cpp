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

#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "extio_members.h"
#include "libio_webdav.h"
#include "outside_webcoll.h"
#include "process.h"
#include "rc_common.h"
#include "rc_libio.h"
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
  int32_t assign(const std::string &at, bool credentials, int64_t lockduration = 0) {
    memset(entry.lib_name, ' ', 8);
    memcpy(entry.lib_name, "DAVLIB", 6);
    entry.owner = wtselfo();
    vc_libopts holder{};
    auto *copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
    copy->webdav = 1;
    copy->lockduration = lockduration;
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
    bool kept;
  } cases[] = {
      {"PUT507", "put507.zyn7bdat", static_cast<int32_t>(RC_LIB_DISK_FULL), false},
      {"PUT500", "put500.zyn7bdat", static_cast<int32_t>(RC_LIB_RENAME_FAILED), true},
  };
  for (const Case &c : cases) {
    put_file(c.file, "old");
    member(c.member);
    ASSERT_EQ(0, open(HC_OPEN_UPDATE, c.file)) << c.file;
    const std::string local(file()->local_path, static_cast<size_t>(file()->local_length));
    std::ofstream(local, std::ios::binary | std::ios::trunc) << "new";
    wcpf.flags |= 0x10;
    EXPECT_EQ(c.rc, close(0x20000000)) << c.file;
    struct stat st;
    EXPECT_EQ(c.kept, stat(local.c_str(), &st) == 0) << c.file;
    EXPECT_EQ("old", slurp(folder + "/" + c.file));
    unlink(local.c_str());
  }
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
