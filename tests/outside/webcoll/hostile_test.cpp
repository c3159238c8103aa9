// The WebDAV client stand-in against a server that lies, floods and
// stalls (tests/support/webdav_server.py's hostile server, started for
// each test): challenges in chunked trailers, listings that name what is
// not in the collection, exchanges that trickle or are never read, and
// answers too large or too deep.
#include <time.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "hostile_webdav.h"
#include "webcoll_fixture.h"

namespace webcolltest {
namespace {

class HostileServers : public WebcollTest {
 protected:
  void SetUp() override {
    WebcollTest::SetUp();
    ASSERT_TRUE(server_.running()) << "the hostile server did not start";
  }
  WebcollLibrary *library_at(const std::string &kind, TKStatus *status = nullptr) {
    return library({server_.url(kind), "user", "secret", ""}, status);
  }
  // The names a listing shows, or {"<none>"} with the reason in *status.
  std::vector<std::string> names_of(WebcollLibrary *lib, TKStatus *status = nullptr) {
    WebcollListing *l = lib->open_listing(lib, nullptr, 0, pool_);
    if (status) *status = l ? 0 : static_cast<TKStatus>(lib->last_status);
    if (!l) return {"<none>"};
    std::vector<std::string> names;
    for (const WebcollEntry *e = l->head.next; e; e = e->next)
      names.emplace_back(e->name, static_cast<size_t>(e->name_length));
    l->release_listing(l, pool_);
    return names;
  }
  zyntest::HostileWebdav server_;
};

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident size, in KiB, since the last reset.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A challenge arrives in the trailer fields of a chunked 401, the last one
// empty: whichever request gets it, the answer is a refusal, never a read
// through neon's null.
TEST_F(HostileServers, ChallengesInChunkedTrailersAreRefusedNotFollowed) {
  for (const char *which : {"propfind0", "options"}) {
    TKStatus st = 0;
    EXPECT_EQ(nullptr, library_at(std::string("trailer-") + which, &st)) << which;
    EXPECT_EQ(TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED, st) << which;
  }
  WebcollLibrary *lib = library_at("trailer-propfind1");
  ASSERT_NE(nullptr, lib);
  TKStatus st = 0;
  EXPECT_EQ(std::vector<std::string>{"<none>"}, names_of(lib, &st));
  EXPECT_EQ(TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED, st);
  // The Digest answer's Authentication-Info goes through the same parser:
  // one that ends in blanks does not verify, and is no read of a null.
  EXPECT_EQ(nullptr, library_at("authinfo", &st));
  EXPECT_EQ(TK_WEBCOLL_SERVICE_FAILED, st);
}

// Only what lies exactly one segment below the collection on the same
// server is a member, each name once: not another host, scheme, port or
// folder, not what dot segments lead out to, not a name with a NUL, a
// slash, a query or a user.
TEST_F(HostileServers, AListingKeepsOnlyTheCollectionsOwnFilesEachOnce) {
  WebcollLibrary *lib = library_at("foreign");
  ASSERT_NE(nullptr, lib);
  TKStatus st = 0;
  EXPECT_EQ((std::vector<std::string>{"other.zyn7bdat", "sales.zyn7bdat"}), names_of(lib, &st));
  EXPECT_EQ(0, st);
}

// neon keeps an href's first 2 KB and drops the pieces that do not fit,
// which leaves a short name the server never sent: an answer with an href
// that long is refused whole.
TEST_F(HostileServers, AnHrefLongerThanTheParserKeepsRefusesTheListing) {
  WebcollLibrary *lib = library_at("longhref");
  ASSERT_NE(nullptr, lib);
  TKStatus st = 0;
  EXPECT_EQ(std::vector<std::string>{"<none>"}, names_of(lib, &st));
  EXPECT_EQ(TK_WEBCOLL_XML_RESPONSE_UNEXPECTED, st);
}

// Each exchange has its deadline (2 s here): a listing trickled a byte at
// a time, a download trickled likewise, an upload the server never reads.
// Each would hold the session for minutes or for ever.
TEST_F(HostileServers, EveryExchangeEndsAtItsDeadline) {
  timeout_ = 2;
  WebcollLibrary *trickled = library_at("trickle-200");
  WebcollLibrary *slow = library_at("slowget-200");
  WebcollLibrary *stalled = library_at("stallput");
  ASSERT_TRUE(trickled && slow && stalled);
  struct Case {
    const char *what, *kind;  // the kind the server names when it sees the cut; none for the upload,
                              // whose end waits behind the body the server never reads
    std::function<TKStatus()> run;
  } cases[] = {
      {"listing", "trickle", [&] {
         TKStatus st = 0;
         names_of(trickled, &st);
         return st;
       }},
      {"download", "slowget", [&] {
         WebcollFile *f = file(slow, "slow.zyn7bdat");
         if (!f) return static_cast<TKStatus>(slow->last_status);
         const TKStatus st = f->download(f, 0, pool_);
         f->release_file(f, pool_);
         return st;
       }},
      {"upload", nullptr, [&] {
         WebcollFile *f = file(stalled, "big.zyn7bdat");
         if (!f) return static_cast<TKStatus>(stalled->last_status);
         {
           // More than the socket buffers on both sides hold.
           std::ofstream out(f->local_path, std::ios::binary);
           const std::string block(1 << 20, 'u');
           for (int i = 0; i < 32; ++i) out << block;
         }
         const TKStatus st = upload(f);
         unlink(f->local_path);
         f->release_file(f, pool_);
         return st;
       }},
  };
  for (const Case &c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TK_WEBCOLL_SERVER_TIMEOUT, c.run()) << c.what;
    // A margin no trickle reaches: the listing's 900 bytes take 3 minutes,
    // the download's megabyte days.
    EXPECT_LT(seconds_since(start), 60.0) << c.what;
    if (c.kind) {
      EXPECT_NE("", server_.wait_for(std::string("CUT ") + c.kind)) << c.what;
    }
  }
}

// The caller's stop word ends an exchange under way at once, whatever its
// deadline; exchanges that begin while it is set run under their deadline.
TEST_F(HostileServers, TheStopWordEndsAnExchangeUnderWay) {
  int64_t word = 0;
  stop_ = &word;
  timeout_ = 3600;
  WebcollLibrary *lib = library_at("trickle-200");
  ASSERT_NE(nullptr, lib);
  TKStatus st = 0;
  std::atomic<bool> done{false};
  std::thread listing([&] {
    names_of(lib, &st);
    done = true;
  });
  const bool asked = server_.wait_for("REQUEST PROPFIND /dav/trickle-200/ 1") != "";
  __atomic_store_n(&word, 1, __ATOMIC_SEQ_CST);
  const auto stopped = std::chrono::steady_clock::now();
  listing.join();
  EXPECT_TRUE(asked);
  EXPECT_EQ(TK_WEBCOLL_SERVICE_FAILED, st);
  EXPECT_LT(seconds_since(stopped), 30.0);
  WebcollLibrary *later = library_at("foreign");
  ASSERT_NE(nullptr, later) << "an exchange begun while the word is set";
  EXPECT_NE(std::vector<std::string>{}, names_of(later));
}

// 200,000 levels cost neon's parser the square of that; the answer is
// refused at the tenth level, before the parser sees it.
TEST_F(HostileServers, AnAnswerNestedTooDeepIsRefusedBeforeItIsParsed) {
  WebcollLibrary *lib = library_at("deep-200000");
  ASSERT_NE(nullptr, lib);
  const double before = thread_seconds();
  TKStatus st = 0;
  EXPECT_EQ(std::vector<std::string>{"<none>"}, names_of(lib, &st));
  EXPECT_EQ(TK_WEBCOLL_XML_RESPONSE_UNEXPECTED, st);
  // 38 s of processor time before; a few milliseconds now.
  EXPECT_LT(thread_seconds() - before, 2.0);
}

// An answer past 64 MiB ends the exchange, where a server that never ends
// one held the session for good.
TEST_F(HostileServers, AnAnswerPastItsLimitIsCut) {
  WebcollLibrary *lib = library_at("flood");
  ASSERT_NE(nullptr, lib);
  TKStatus st = 0;
  EXPECT_EQ(std::vector<std::string>{"<none>"}, names_of(lib, &st));
  EXPECT_EQ(TK_WEBCOLL_XML_RESPONSE_UNEXPECTED, st);
  const std::string cut = server_.wait_for("CUT flood");
  ASSERT_NE("", cut);
  // What the connection held when it was cut comes on top of the limit.
  EXPECT_LT(std::stoll(cut.substr(10)), 80ll << 20) << cut;
}

// 60,000 responses for other folders cost no memory of their own: they are
// dropped as they are read (kept, they took some 15 MB).
TEST_F(HostileServers, ResponsesForOthersAreDroppedAsTheyAreRead) {
  // Under the emulator, which cannot tell (below), fewer do.
  WebcollLibrary *lib = library_at(zyntest::emulated() ? "many-5000" : "many-60000");
  ASSERT_NE(nullptr, lib);
  // A short one first: what the first listing costs once (an emulator's
  // translated code among it) is not counted.
  WebcollLibrary *short_one = library_at("many-1000");
  ASSERT_NE(nullptr, short_one);
  EXPECT_EQ(std::vector<std::string>{"sales.zyn7bdat"}, names_of(short_one));
  ASSERT_TRUE(reset_peak());
  const long before = peak_kib();
  ASSERT_GT(before, 0);
  TKStatus st = 0;
  EXPECT_EQ(std::vector<std::string>{"sales.zyn7bdat"}, names_of(lib, &st));
  // Under the emulator the test's allocator keeps up to 65,535 freed blocks
  // of each size (its tunables, for speed): what neon frees for each
  // response stays resident there, so only the native run can tell.
  if (!zyntest::emulated()) {
    EXPECT_LT(peak_kib() - before, 4 * 1024);
  }
}

}  // namespace
}  // namespace webcolltest
