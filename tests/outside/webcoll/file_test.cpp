// File objects of the WebDAV client stand-in: download, upload, locks and
// their timeouts, server-side delete and rename with the datetime check,
// allowed methods, what each HTTP answer becomes, and the local copies'
// safety.
#include <fcntl.h>
#include <sys/stat.h>

#include "webcoll_fixture.h"

namespace webcolltest {
namespace {

using WebcollFiles = WebcollTest;

// Follows one file through two clients. The steps build on each other: g can lock only after f
// unlocks, and f can lock again only after g is released.
TEST_F(WebcollFiles, AnUpdateOpenLocksDownloadsUploadsAndUnlocks) {
  put_on_server("m.dat", "server text");
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  WebcollFile *f = file(lib, "m.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->state, WEBCOLL_FILE_EXISTS);
  // "server text" is 11 characters; the size is known before any download.
  EXPECT_EQ(f->properties.size, 11);
  for (uint32_t bit : {WEBCOLL_ALLOW_GET, WEBCOLL_ALLOW_PUT, WEBCOLL_ALLOW_LOCK, WEBCOLL_ALLOW_UNLOCK,
                       WEBCOLL_ALLOW_PROPFIND, WEBCOLL_ALLOW_DELETE, WEBCOLL_ALLOW_MOVE, WEBCOLL_ALLOW_OPTIONS})
    EXPECT_TRUE(f->allowed & bit) << std::hex << bit << " in " << f->allowed;
  EXPECT_FALSE(f->allowed & WEBCOLL_ALLOW_VERSION_CONTROL);
  EXPECT_EQ(std::string(f->local_path), std::string(lib->cache_path) + "/m.dat");
  ASSERT_EQ(lock(f, WEBCOLL_LOCK_UPDATE, 600), TK_OK);
  // The same object asking twice is told that it holds the lock itself, while g, from another
  // library, gets TK_WEBCOLL_FILE_LOCKED below.
  EXPECT_EQ(lock(f, WEBCOLL_LOCK_UPDATE, 600), TK_WEBCOLL_FILE_LOCKED_BY_SELF);
  ASSERT_EQ(f->download(f, 0, pool_), TK_OK);
  EXPECT_EQ(zyntest::read_file(f->local_path), "server text");
  // While the lock is held nobody else writes or locks.
  auto put = curl({"-o", "/dev/null", "-w", "%{http_code}", "-T", "/dev/null", url_ + "m.dat"});
  // 423 is WebDAV's "Locked". The request carries no lock token; had it been accepted, the empty
  // body would have replaced the file.
  EXPECT_EQ(put.out, "423");
  WebcollLibrary *other = library();
  WebcollFile *g = file(other, "m.dat");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(lock(g, WEBCOLL_LOCK_UPDATE), TK_WEBCOLL_FILE_LOCKED);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // upload reads it. At 16 characters against 11, the new text also makes a stale size visible.
  std::ofstream(f->local_path, std::ios::trunc) << "new text, longer";
  EXPECT_EQ(upload(f), TK_OK);
  EXPECT_EQ(zyntest::read_file(on_server("m.dat")), "new text, longer");
  EXPECT_EQ(f->unlock(f, pool_), TK_OK);
  EXPECT_EQ(f->unlock(f, pool_), TK_OK) << "nothing left to unlock";
  // Success here proves that f's unlock reached the server and did not just clear the object's own
  // state.
  EXPECT_EQ(lock(g, WEBCOLL_LOCK_UPDATE), TK_OK);
  // Fetches the properties again; the size checked next is that of the uploaded text.
  EXPECT_EQ(f->query_properties(f, nullptr, pool_), TK_OK);
  EXPECT_EQ(f->properties.size, 16);
  // g is released without an unlock, and the lock f takes next shows that the server no longer
  // holds g's.
  EXPECT_EQ(g->release_file(g, pool_), TK_OK) << "releases its lock too";
  EXPECT_EQ(lock(f, WEBCOLL_LOCK_INPUT), TK_OK);
  EXPECT_EQ(f->release_file(f, pool_), TK_OK);
  // The timeouts asked for reach the server.
  const std::string log = zyntest::read_file(env_["WEBDAV_ACCESS_LOG"]);
  // 600 is the timeout given to f's first lock, as the server's log recorded it.
  EXPECT_NE(log.find("\"LOCK /dav/" + name_ + "/m.dat HTTP/1.1\" 200 \"Second-600\""), std::string::npos);
}

TEST_F(WebcollFiles, ANewFileIsLockedIntoBeingAndUploaded) {
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  WebcollFile *f = file(lib, "new.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->state & WEBCOLL_FILE_EXISTS, 0u);
  // Update and input locks need an existing file. Both must fail without creating one, which the
  // check on the server confirms before WEBCOLL_LOCK_NEW is tried.
  EXPECT_EQ(lock(f, WEBCOLL_LOCK_UPDATE), TK_WEBCOLL_FILE_NOT_FOUND) << "only kind 10 makes a file";
  EXPECT_EQ(lock(f, WEBCOLL_LOCK_INPUT), TK_WEBCOLL_FILE_NOT_FOUND);
  EXPECT_FALSE(exists_on_server("new.dat"));
  EXPECT_EQ(f->download(f, 0, pool_), TK_WEBCOLL_FILE_NOT_FOUND);
  EXPECT_NE(access(f->local_path, F_OK), 0) << "a failed download leaves no copy";
  // The timeout of 0 is sent as a request for 1,800 seconds, which the log check at the end looks
  // for.
  ASSERT_EQ(lock(f, WEBCOLL_LOCK_NEW, 0), TK_OK);
  // The name is held: another client can neither write it nor lock it.
  auto put = curl({"-o", "/dev/null", "-w", "%{http_code}", "-T", "/dev/null", url_ + "new.dat"});
  EXPECT_EQ(put.out, "423");
  auto found = curl({"-X", "PROPFIND", "-H", "Depth: 0", url_ + "new.dat"});
  // A lock token in the property answer shows that the server really holds a lock on the new name.
  EXPECT_NE(found.out.find("opaquelocktoken:"), std::string::npos) << found.out;
  // The lock is held, so the failure comes from the missing local copy alone; writing that copy is
  // all it takes for the next upload to succeed.
  EXPECT_EQ(upload(f), TK_WEBCOLL_PUT_FILE_LOST) << "no local copy yet";
  std::ofstream(f->local_path) << "made here";
  EXPECT_EQ(upload(f), TK_OK);
  EXPECT_EQ(zyntest::read_file(on_server("new.dat")), "made here");
  // The bit was clear when the object was made, so the object has to update its state as the file
  // comes into being.
  EXPECT_TRUE(f->state & WEBCOLL_FILE_EXISTS);
  f->release_file(f, pool_);
  const std::string log = zyntest::read_file(env_["WEBDAV_ACCESS_LOG"]);
  EXPECT_NE(log.find("\"LOCK /dav/" + name_ + "/new.dat HTTP/1.1\" 200 \"Second-1800\""), std::string::npos)
      << "timeout 0 asks for the default";
}

TEST_F(WebcollFiles, ALockHeldByAnotherClientRefusesLockAndDelete) {
  put_on_server("held.dat", "h");
  lock_elsewhere("held.dat");
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  WebcollFile *f = file(lib, "held.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lock(f, WEBCOLL_LOCK_UPDATE), TK_WEBCOLL_FILE_LOCKED);
  EXPECT_EQ(lock(f, WEBCOLL_LOCK_INPUT), TK_WEBCOLL_FILE_LOCKED);
  EXPECT_EQ(f->download(f, 0, pool_), TK_OK) << "reading needs no lock";
  f->release_file(f, pool_);
  // The same foreign lock is reported in two ways: a delete fails to acquire its handle, while a
  // move says that the file is locked.
  EXPECT_EQ(remove(lib, "held.dat"), TK_WEBCOLL_HANDLE_ACQUIRE_FAILED);
  EXPECT_EQ(move(lib, "held.dat", "moved.dat"), TK_WEBCOLL_FILE_LOCKED);
  EXPECT_TRUE(exists_on_server("held.dat"));
}

TEST_F(WebcollFiles, DeleteAndMoveAnswerForEachCase) {
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  put_on_server("gone.dat", "g");
  put_on_server("from.dat", "f");
  put_on_server("taken.dat", "t");
  put_on_server("dated.dat", "d");
  // The server's creationdate is about now; datetimes are seconds since 1960.
  const double now = static_cast<double>(time(nullptr)) + 315619200.0;
  // The offset added above is the 3,653 days from 1960 to 1970, at 86,400 seconds each. Dates an
  // hour before or after now leave room for the time between creating a file and checking it.
  struct Case {
    const char *what;
    // Each operation is stored and runs only in the loop, in table order. "delete again" depends
    // on the delete before it, from.dat must survive two refused moves before it is moved, and
    // dated.dat stays until the last row deletes it.
    std::function<TKStatus()> run;
    TKStatus expected;
  } cases[] = {
      {"delete", [&] { return remove(lib, "gone.dat"); }, TK_OK},
      {"delete again", [&] { return remove(lib, "gone.dat"); }, TK_WEBCOLL_FILE_NOT_FOUND},
      {"delete a file made after the date", [&] { return remove(lib, "dated.dat", now - 3600); }, TK_WEBCOLL_NEW_FILE},
      {"move a file made after the date", [&] { return move(lib, "dated.dat", "x.dat", now - 3600); },
       TK_WEBCOLL_NEW_FILE},
      {"move onto an existing name", [&] { return move(lib, "from.dat", "taken.dat"); },
       TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS},
      {"move a missing file", [&] { return move(lib, "none.dat", "x.dat"); }, TK_WEBCOLL_FILE_NOT_FOUND},
      {"move to a path", [&] { return move(lib, "from.dat", "../x.dat"); }, TK_WEBCOLL_METHOD_NOT_ALLOWED},
      {"move", [&] { return move(lib, "from.dat", "to.dat", now + 3600); }, TK_OK},
      {"delete a file made before the date", [&] { return remove(lib, "dated.dat", now + 3600); }, TK_OK},
  };
  for (const Case &c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
  EXPECT_FALSE(exists_on_server("from.dat"));
  EXPECT_EQ(zyntest::read_file(on_server("to.dat")), "f");
  // The refused move must not have overwritten the file that already had the name.
  EXPECT_EQ(zyntest::read_file(on_server("taken.dat")), "t");
  EXPECT_FALSE(exists_on_server("dated.dat"));
}

TEST_F(WebcollFiles, ServerAnswersBecomeTheirStatuses) {
  // The responder answers PUT 507 or 500 and anything but its queries 405
  // for the names so marked, and passes the rest to Apache.
  Texts t = good();
  // Only the library goes through the responder; put_on_server and on_server still work on the
  // files behind it.
  t.url = env_["RESPONDER_URL"] + name_ + "/";
  TKStatus st = 0;
  WebcollLibrary *lib = library(t, &st);
  ASSERT_NE(lib, nullptr) << std::hex << st;
  struct Case {
    const char *name;
    // Kept apart because the 500 and 507 answers apply to PUT alone, so those files still
    // download, while any405.dat refuses both transfers.
    TKStatus upload, download;
  } cases[] = {
      {"put507.dat", TK_WEBCOLL_SPACE_INSUFFICIENT, TK_OK},
      {"put500.dat", TK_WEBCOLL_SERVICE_FAILED, TK_OK},
      {"any405.dat", TK_WEBCOLL_METHOD_NOT_ALLOWED, TK_WEBCOLL_METHOD_NOT_ALLOWED},
  };
  for (const Case &c : cases) {
    put_on_server(c.name, "kept");
    WebcollFile *f = file(lib, c.name);
    // Works for any405.dat too, since the responder lets the queries through.
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->download(f, 0, pool_), c.download) << c.name;
    // Overwrites the downloaded copy or, for any405.dat, whose download failed, creates it.
    std::ofstream(f->local_path) << "changed";
    EXPECT_EQ(upload(f), c.upload) << c.name;
    EXPECT_EQ(zyntest::read_file(on_server(c.name)), "kept");
    EXPECT_EQ(zyntest::read_file(f->local_path), "changed") << "the local copy stays";
    // The path is read from f, so the copy is removed before the object is released.
    unlink(f->local_path);
    f->release_file(f, pool_);
  }
}

TEST_F(WebcollFiles, NamesThatAreNoFileNamesGetNoFileObject) {
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  // The last name is built with an explicit length of 5. Without it the string would end at the
  // zero and become "nul", an acceptable name.
  for (const std::string &name : std::vector<std::string>{"", ".", "..", "../escape.dat", "a/b.dat", "/abs.dat",
                                                           std::string("nul\0x", 5)})
    EXPECT_EQ(file(lib, name), nullptr) << name;
  // A bad name to delete counts as not found, whereas a path as the new name of a move gives
  // TK_WEBCOLL_METHOD_NOT_ALLOWED.
  EXPECT_EQ(remove(lib, "../x.dat"), TK_WEBCOLL_FILE_NOT_FOUND);
}

TEST_F(WebcollFiles, ADownloadNeverWritesThroughALinkInTheCache) {
  put_on_server("victim.dat", "from the server");
  WebcollLibrary *lib = library();
  ASSERT_NE(lib, nullptr);
  zyntest::ScratchDir elsewhere;
  const std::string target = elsewhere.write("target", "untouched");
  WebcollFile *f = file(lib, "victim.dat");
  ASSERT_NE(f, nullptr);
  // Puts a link where the download will store its copy. Opening that path for writing in the
  // ordinary way would overwrite the target.
  ASSERT_EQ(symlink(target.c_str(), f->local_path), 0);
  ASSERT_EQ(f->download(f, 0, pool_), TK_OK);
  EXPECT_EQ(zyntest::read_file(target), "untouched");
  struct stat st;
  // lstat looks at the entry itself. With stat, a link left in place would pass as a regular file
  // through its target.
  ASSERT_EQ(lstat(f->local_path, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The copy is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(zyntest::read_file(f->local_path), "from the server");
  // An upload does not follow a link either.
  unlink(f->local_path);
  // The target exists and can be read, so an upload that followed the link would succeed and leave
  // "untouched" on the server.
  ASSERT_EQ(symlink(target.c_str(), f->local_path), 0);
  EXPECT_EQ(upload(f), TK_WEBCOLL_PUT_FILE_LOST);
  EXPECT_EQ(zyntest::read_file(on_server("victim.dat")), "from the server");
  unlink(f->local_path);
  f->release_file(f, pool_);
}

}  // namespace
}  // namespace webcolltest
