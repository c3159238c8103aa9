// Library objects of the WebDAV client stand-in: what creation answers for
// each kind of URL, credential and proxy, the cache folder, Digest
// authentication, password normalisation and listings.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <filesystem>
#include <functional>

#include "loopback_peer.h"
#include "rc_kernel.h"
#include "scoped_env.h"
#include "shared_folder.h"
#include "webcoll_fixture.h"

namespace webcolltest {
namespace {

using WebcollLibraries = WebcollTest;

// The URL is well formed, so creation gets past the URL checks and fails only on connecting; that
// is why its row below expects TK_WEBCOLL_SERVICE_FAILED and not TK_WEBCOLL_COLLECTION_URL_BAD.
std::string closed_port_url() {
  // Port 1: nothing listens there without root setting it up.
  return "http://127.0.0.1:1/dav/";
}

// Each row makes one library and checks two answers that must agree: the status, and a null
// pointer for every status but TK_OK.
TEST_F(WebcollLibraries, CreationAnswersForEachKindOfRequest) {
  const Texts ok = good();
  struct Case {
    const char *what;
    Texts texts;
    TKStatus expected;
  } cases[] = {
      {"good", ok, TK_OK},
      {"no trailing slash", {ok.url.substr(0, ok.url.size() - 1), ok.user, ok.password, ""}, TK_OK},
      {"wrong password", {ok.url, ok.user, ok.password + "x", ""}, TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED},
      {"no user", {ok.url, "", "", ""}, TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED},
      {"unknown user", {ok.url, "nobody-here", ok.password, ""}, TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED},
      {"missing collection", {url_ + "missing/", ok.user, ok.password, ""}, TK_WEBCOLL_COLLECTION_NOT_FOUND},
      {"a file, not a collection", {url_ + "plain.txt", ok.user, ok.password, ""}, TK_WEBCOLL_COLLECTION_NOT_FOUND},
      {"other scheme", {"ftp://127.0.0.1/dav/", ok.user, ok.password, ""}, TK_WEBCOLL_COLLECTION_URL_BAD},
      {"no URL", {"", ok.user, ok.password, ""}, TK_WEBCOLL_COLLECTION_URL_BAD},
      {"not a URL", {"just words", ok.user, ok.password, ""}, TK_WEBCOLL_COLLECTION_URL_BAD},
      {"bad proxy", {ok.url, ok.user, ok.password, "host:port"}, TK_WEBCOLL_COLLECTION_URL_BAD},
      {"nobody listening", {closed_port_url(), ok.user, ok.password, ""}, TK_WEBCOLL_SERVICE_FAILED},
  };
  // The file has to exist before the loop. Without it the "a file, not a collection" row would
  // only repeat the missing-collection case and still pass.
  put_on_server("plain.txt", "x");
  for (const Case &c : cases) {
    // library() overwrites this with the status from its parameters, which it presets to 0xFFFF,
    // so a creation that sets no status fails the comparison with 0xffff in the message.
    TKStatus st = 0x7777;
    WebcollLibrary *lib = library(c.texts, &st);
    EXPECT_EQ(st, c.expected) << c.what << std::hex << " got 0x" << st;
    EXPECT_EQ(lib != nullptr, c.expected == TK_OK) << c.what;
  }
}

TEST_F(WebcollLibraries, EachLibraryHasItsOwnPrivateCacheFolderBelowLocalCache) {
  WebcollLibrary *a = library();
  WebcollLibrary *b = library();
  ASSERT_TRUE(a && b);
  // The paths are cut by the reported length, not by the terminator; the strlen check further down
  // then proves that both agree.
  const std::string pa(a->cache_path, static_cast<size_t>(a->cache_length));
  const std::string pb(b->cache_path, static_cast<size_t>(b->cache_length));
  EXPECT_NE(pa, pb);
  // A search with rfind from position 0 can match only at the start, so 0 means the path begins
  // with the cache folder and npos means it does not.
  EXPECT_EQ(pa.rfind(cache_.path() + "/", 0), 0u) << pa;
  EXPECT_EQ(strlen(a->cache_path), static_cast<size_t>(a->cache_length));
  struct stat st;
  ASSERT_EQ(stat(pa.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(a->flags & WEBCOLL_LIBRARY_IN_USE);
  // Released with no copies left, the folder goes.
  a->flags &= ~WEBCOLL_LIBRARY_IN_USE;
  // The fixture's list holds libraries in order of creation, so the first entry is a. It has to
  // leave the list because TearDown releases whatever is still there, and a is released by hand
  // here.
  libraries_.erase(libraries_.begin());
  EXPECT_EQ(a->release_library(a, pool_), TK_OK);
  EXPECT_NE(stat(pa.c_str(), &st), 0);
}

TEST_F(WebcollLibraries, WithoutLocalCacheTheFolderGoesUnderWork) {
  zyntest::ScratchDir work;
  // WORK is set only around the one creation and unset before the first assertion, since a failing
  // ASSERT returns at once and would leave the variable set for later tests.
  setenv("WORK", work.path().c_str(), 1);
  TKStatus status = 0;
  WebcollLibrary *lib = library(good(), &status, 0, false);
  unsetenv("WORK");
  ASSERT_NE(lib, nullptr) << std::hex << status;
  const std::string expected = work.path() + "/" + WEBCOLL_CACHE_FOLDER + "/";
  EXPECT_EQ(std::string(lib->cache_path).rfind(expected, 0), 0u) << lib->cache_path;
  // A directory stream's library makes no folder.
  WebcollLibrary *bare = library(good(), nullptr, WEBCOLL_NO_LOCAL_CACHE);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->cache_length, 0);
}

// Without LOCALCACHE and WORK the cache root is "webcoll-cache-<uid>" in
// the temporary folder, where anyone may make a name first: a link there
// (to a folder of root's or not), another user's folder, file or FIFO is
// never taken as the root. Nothing is made in or through what was planted;
// the library gets a fresh private folder beside it instead, and names the
// root it refused. A root of the user's own serves.
TEST_F(WebcollLibraries, ACacheRootAnotherUserPlantedGivesWayToAFreshPrivateFolder) {
  zyntest::SharedFolder shared;
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string root_name = std::string(WEBCOLL_CACHE_FOLDER) + "-" + std::to_string(getuid());
  // The environment change lives only as long as this lambda's call, so the checks afterwards and
  // the fixture's own work run with the usual variables.
  auto create = [&](TKStatus *status) {
    zyntest::ScopedEnv env({{"TMPDIR", shared.path()}, {"WORK", std::nullopt}});
    return library(good(), status, 0, false);
  };
  // The plants are functions, not values, because all of them use the same name: each may run only
  // after the loop has cleared away the one before.
  struct Case {
    const char *what;
    std::function<bool()> plant;
  } cases[] = {
      {"a link to root's folder", [&] { return shared.link(root_name, shared.private_folder()); }},
      {"a dangling link", [&] { return shared.link(root_name, shared.mine("made")); }},
      {"another user's folder", [&] { return shared.folder(root_name, 0777); }},
      {"another user's file", [&] { return shared.file(root_name, "", 0666); }},
      {"another user's FIFO", [&] { return shared.fifo(root_name); }},
  };
  for (const Case &c : cases) {
    // remove_all deletes a link itself and does not follow it, so clearing the first plant leaves
    // the private folder it points to untouched.
    std::filesystem::remove_all(shared / root_name);
    ASSERT_TRUE(c.plant()) << c.what;
    // Both snapshots are taken after planting and before creation, so any later difference is the
    // library's doing, including something made through the planted link.
    const auto planted = zyntest::entries_below(shared.path());
    const auto mine = zyntest::entries_below(shared.private_folder());
    TKStatus status = 0;
    WebcollLibrary *lib = create(&status);
    ASSERT_NE(nullptr, lib) << c.what << std::hex << " 0x" << status;
    ASSERT_NE(nullptr, lib->refused_cache) << c.what;
    EXPECT_EQ(shared / root_name, std::string(lib->refused_cache, static_cast<size_t>(lib->refused_length)));
    const std::string folder(lib->cache_path, static_cast<size_t>(lib->cache_length));
    // The fresh folder is a sibling of the refused root: the root's path is followed by "-", where
    // a folder inside an accepted root has "/".
    EXPECT_EQ(0u, folder.rfind(shared / root_name + "-", 0)) << folder;
    struct stat st;
    // lstat does not follow links, so a link standing in the folder's place would fail the
    // directory check instead of passing for its target.
    ASSERT_EQ(0, lstat(folder.c_str(), &st)) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700) << c.what;
    // What was planted is as it was; the one new name is the library's.
    auto now = zyntest::entries_below(shared.path());
    // The snapshot names are relative to the shared folder. With a shared path of "/tmp/s", 6
    // characters, substr(7) also drops the slash and leaves the bare folder name.
    now.erase(folder.substr(shared.path().size() + 1));
    EXPECT_EQ(planted, now) << c.what;
    EXPECT_EQ(mine, zyntest::entries_below(shared.private_folder())) << c.what;
    // Released, its empty folder goes.
    lib->flags &= ~WEBCOLL_LIBRARY_IN_USE;
    // The library just made is the last in the list; it is taken out so that TearDown does not
    // release it a second time.
    libraries_.pop_back();
    EXPECT_EQ(TK_OK, lib->release_library(lib, pool_));
    EXPECT_NE(0, lstat(folder.c_str(), &st)) << c.what;
  }
  // With the last plant gone the name is free, so this creation refuses nothing and puts its
  // folder inside the root.
  std::filesystem::remove_all(shared / root_name);
  TKStatus status = 0;
  WebcollLibrary *lib = create(&status);
  ASSERT_NE(nullptr, lib) << std::hex << status;
  EXPECT_EQ(nullptr, lib->refused_cache);
  EXPECT_EQ(0u, std::string(lib->cache_path).rfind(shared / root_name + "/", 0)) << lib->cache_path;
}

TEST_F(WebcollLibraries, DigestAuthenticationWorksAndRefusesAWrongPassword) {
  const std::string digest_dir = env_["WEBDAV_DIGEST_ROOT"] + "/" + name_;
  ASSERT_EQ(mkdir(digest_dir.c_str(), 0777), 0);
  // The mode given to mkdir is cut by the umask, for example to 0755 under 022; chmod sets it in
  // full so that a server running as another user can write here.
  chmod(digest_dir.c_str(), 0777);
  Texts t = good();
  t.url = env_["WEBDAV_DIGEST_URL"] + name_ + "/";
  TKStatus st = 0;
  WebcollLibrary *lib = library(t, &st);
  ASSERT_NE(lib, nullptr) << std::hex << st;
  WebcollFile *f = file(lib, "d.txt");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(lock(f, WEBCOLL_LOCK_NEW), TK_OK);
  {
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are in the
    // file before upload reads it.
    std::ofstream(f->local_path) << "digest";
  }
  EXPECT_EQ(upload(f), TK_OK);
  EXPECT_EQ(zyntest::read_file(digest_dir + "/d.txt"), "digest");
  EXPECT_EQ(f->release_file(f, pool_), TK_OK);
  t.password += "x";
  EXPECT_EQ(library(t, &st), nullptr);
  EXPECT_EQ(st, TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED);
  std::error_code ec;
  // TearDown removes only the collection below WEBDAV_ROOT, so this one is removed here; the error
  // code keeps a failed removal from throwing.
  std::filesystem::remove_all(digest_dir, ec);
}

// A server on the loopback address that answers every connection with the
// same bytes until it is destroyed.
class CannedServer {
 public:
  // The thread starts only with a valid listener, and in the constructor's body, when all members
  // it uses are initialised. Callers check listening() before using the URL.
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = zyntest::loopback_listener(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the thread must have ended before the listener closes, or it could poll a
  // descriptor number already reused for something else.
  ~CannedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav/"; }
  bool listening() const { return listener_ >= 0; }

 private:
  // Connections are served one at a time, and the answer goes out without waiting for the request.
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit lets an idle server notice stop_ soon, so the destructor's join does not
      // hang.
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      // MSG_NOSIGNAL turns a client that has already hung up into an error return instead of a
      // SIGPIPE that would end the test program.
      send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      shutdown(c, SHUT_WR);
      char sink[4096];
      pollfd r{c, POLLIN, 0};
      // The request is read and dropped before closing, because closing a socket with unread input
      // can reset the connection and cost the client the answer. It ends on end of stream, an
      // error, a second of silence or stop_.
      while (!stop_ && poll(&r, 1, 1000) > 0 && recv(c, sink, sizeof sink, 0) > 0) {
      }
      close(c);
    }
  }
  std::string answer_;
  int port_ = 0;
  int listener_ = -1;
  // Atomic because the destructor writes it while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Repeated challenge headers reach the client joined by ", "; an empty
// last one leaves blanks at the end of the joined text, which must be
// refused as any bad challenge is, never followed into the parser's null.
TEST_F(WebcollLibraries, AChallengeThatEndsInBlanksIsRefused) {
  // The first row joins to a Basic challenge followed by a comma and a blank. The second does the
  // same for Digest with a value of blanks only, and the third puts another header between the
  // two.
  const char *const answers[] = {
      "WWW-Authenticate: Basic realm=\"dav\"\r\nWWW-Authenticate:\r\n",
      "WWW-Authenticate: Digest realm=\"dav\", nonce=\"n1\", qop=\"auth\"\r\nWWW-Authenticate: \t\r\n",
      "WWW-Authenticate: Basic realm=\"dav\"\r\nX-Between: 1\r\nWWW-Authenticate:\r\n",
  };
  for (const char *challenge : answers) {
    CannedServer server(std::string("HTTP/1.1 401 Unauthorized\r\n") + challenge +
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(server.listening());
    TKStatus st = 0;
    EXPECT_EQ(library({server.url(), "user", "password", ""}, &st), nullptr) << challenge;
    EXPECT_EQ(st, TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED) << challenge;
  }
}

TEST_F(WebcollLibraries, AProxyCarriesEveryRequest) {
  // The responder takes requests in proxy form and passes them on.
  const std::string responder = env_["RESPONDER_URL"];
  ASSERT_FALSE(responder.empty());
  const std::string hostport = responder.substr(7, responder.find('/', 7) - 7);
  Texts t = good();
  t.proxy = "http://" + hostport;
  TKStatus st = 0;
  WebcollLibrary *lib = library(t, &st);
  ASSERT_NE(lib, nullptr) << std::hex << st;
  put_on_server("via-proxy.txt", "p");
  WebcollFile *f = file(lib, "via-proxy.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->state & WEBCOLL_FILE_EXISTS, WEBCOLL_FILE_EXISTS);
  f->release_file(f, pool_);
  const std::string log = zyntest::read_file(env_["RESPONDER_LOG"]);
  // A client that ignored the proxy would find the file just as well, so only the responder's log
  // shows that the request went through it.
  EXPECT_NE(log.find("PROPFIND /dav/" + name_ + "/via-proxy.txt 207"), std::string::npos) << log;
}

// The length is passed both ways: the room on the way in, the bytes used on the way out. The third
// row fills its 5 bytes exactly, so no room for a terminator may be demanded.
TEST_F(WebcollLibraries, PasswordNormalisationFitsTheCallersBufferOrSaysSo) {
  struct Case {
    std::string password;
    uint64_t room;
    TKStatus expected;
  } cases[] = {
      {"secret", 4 * 6 + 32, TK_OK},
      {"", 32, TK_OK},
      {"\xc3\xa9t\xc3\xa9", 5, TK_OK},
      {"toolong", 3, TK_E_ROOM},
  };
  for (const Case &c : cases) {
    // Eight marker bytes lie beyond the room the callee is told of; they must survive in every
    // row, the refused one included.
    std::string buffer(static_cast<size_t>(c.room) + 8, '#');
    uint64_t length = c.room;
    WebcollPasswordParams p{};
    p.password = c.password.data(), p.password_length = static_cast<int64_t>(c.password.size());
    p.buffer = buffer.data(), p.length = &length;
    EXPECT_EQ(wc_->normalize_password(wc_, &p, pool_), c.expected) << c.password;
    if (c.expected == TK_OK) {
      EXPECT_EQ(length, c.password.size());
      EXPECT_EQ(buffer.substr(0, length), c.password);
    }
    EXPECT_EQ(buffer.substr(static_cast<size_t>(c.room)), std::string(8, '#')) << "nothing past the room";
  }
}

TEST_F(WebcollLibraries, AListingWalksTheFilesInNameOrderWithSizesAndDates) {
  const std::string long_name(50, 'n');
  put_on_server("b.dat", "bbbb");
  put_on_server("a.dat", "a");
  // An empty file must still be listed, with size 0, and under its full 50-character name.
  put_on_server(long_name, "");
  put_on_server("sp ace%.dat", "xy");
  // The subfolder is missing from the expected list on purpose: a listing gives files only.
  ASSERT_EQ(mkdir(on_server("sub").c_str(), 0777), 0);
  struct stat st;
  ASSERT_EQ(stat(on_server("b.dat").c_str(), &st), 0);
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  WebcollListing *l = lib->open_listing(lib, nullptr, 0, pool_);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->cursor, &l->head);
  std::vector<std::pair<std::string, int64_t>> seen;
  double b_modified = 0;
  // The cursor starts on the head, which stands for no file, so it moves on before the first read;
  // a null next ends the walk.
  while ((l->cursor = l->cursor->next)) {
    seen.emplace_back(std::string(l->cursor->name, static_cast<size_t>(l->cursor->name_length)), l->cursor->size);
    if (seen.back().first == "b.dat") b_modified = l->cursor->modified;
  }
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"a.dat", 1}, {"b.dat", 4}, {long_name, 0}, {"sp ace%.dat", 2}};
  EXPECT_EQ(seen, expected);
  // The listing's date is the file's modification time in seconds plus a fixed offset, compared
  // with the stat taken before the listing was opened.
  EXPECT_DOUBLE_EQ(b_modified, static_cast<double>(st.st_mtime) + 315619200.0);
  EXPECT_EQ(l->release_listing(l, pool_), TK_OK);
  // An empty collection lists nothing.
  std::error_code ec;
  // The subfolder stays behind, so the second listing also shows that a collection holding only a
  // folder gives no entries.
  for (const char *n : {"a.dat", "b.dat", "sp ace%.dat"}) std::filesystem::remove(on_server(n), ec);
  std::filesystem::remove(on_server(long_name), ec);
  l = lib->open_listing(lib, nullptr, 0, pool_);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->head.next, nullptr);
  l->release_listing(l, pool_);
}

}  // namespace
}  // namespace webcolltest
