// Library options in a booted supervisor: keyword lists cut by the main
// image's tokenizer parsed one option at a time into the options record,
// its copy kept equal, the refusals, and the copy an assignment takes over
// living on after the caller frees its record.
#include <cstring>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "libio_host.h"
#include "option_tokens.h"
#include "rc_libio.h"

namespace {

using libiotest::Libraries;
using libiotest::substitution;
using zyn::zyncorva::OptionTokenSource;

// Carries an option text from its cutting to the release of the record. cut() tokenizes it into
// `tokens` and points `bag` at the first one, parse() hands the bag to wclpars option by option,
// and the results gather in `options` over several calls until TearDown frees it.
class LibraryOptions : public Libraries {
 protected:
  // A member rather than a local, so that the characters handed to the tokenizer outlive cut() and
  // are still there while parse() steps through the tokens.
  std::string text;
  std::vector<StatementToken> tokens;
  OptionTokenSource source{};
  LibraryOptionBag bag{};
  // Null until wclpars makes a record. Later calls get the same address and add to that record, so
  // a test that frees it must also set it back to null, or TearDown would free it twice.
  vc_libopts *options = nullptr;
  int32_t saved_mode = 0;

  void SetUp() override {
    Libraries::SetUp();
    // One test changes the host's lock mode. The value is kept here and put back in TearDown so
    // the next test starts from the mode it expects.
    saved_mode = hc_host_state()->filelocks_mode;
  }
  void TearDown() override {
    wclpfre(options);
    hc_host_state()->filelocks_mode = saved_mode;
    Libraries::TearDown();
  }
  // Cuts the text into the bag, its first token current.
  void cut(const std::string &t) {
    text = t;
    // Clears the 64 slots before each cut, so that nothing from an earlier text, such as an error
    // mark, is left in them. The same 64 is passed to the tokenizer as its limit.
    tokens.assign(64, StatementToken{});
    ASSERT_TRUE(zyn::zyncorva::option_tokens(text.data(), static_cast<int32_t>(text.size()), tokens.data(), 64,
                                             &source));
    bag.source = &source;
    bag.current = zyn::zyncorva::option_first(&source);
  }
  // Parses every option of the text in turn; the first failure's code.
  int32_t parse(const std::string &t, LibraryNameEntry *e = nullptr) {
    cut(t);
    // At most 32 options are tried, which ends the loop even if the parser never reached the
    // end-of-input token.
    for (int i = 0; i < 32 && bag.current && bag.current->kind != kTokenEndOfInput; ++i) {
      int32_t count = 0;
      if (const int32_t rc = wclpars(e, &bag, &count, &options)) return rc;
      // A count of zero means the parser consumed nothing, as it does at a ';'. The bag would stay
      // on that token, so the loop has to end here.
      if (count == 0) return 0;
      StatementToken *t2 = bag.current;
      // wclpars reports how many tokens the option took, and the caller moves the bag past them. A
      // null from option_next ends the walk early.
      for (int k = 0; k < count && t2; ++k) t2 = zyn::zyncorva::option_next(&source, t2, 0);
      bag.current = t2;
    }
    return 0;
  }
};

TEST_F(LibraryOptions, ValuesLandInTheRecordAndItsCopy) {
  LibraryNameEntry *e = entry("OPTS");
  // MINPAGESIZE=8K has to arrive as 8 * 1024 = 8192, the quotes around USER and PROXY must not
  // reach the stored text, and LOCKDURATION=10080 is the highest value accepted.
  ASSERT_EQ(0, parse("BLKSIZE=4096 MINPAGESIZE=8K OFFSET=4096 LOCKDURATION=10080 WEBDAV WEBDAVTIMEOUT=90 "
                     "USER='me' PASSWORD=secret PROXY=\"http://p:8080\" LOCALCACHE=/tmp/c FILELOCKS=CONTINUE "
                     "MVSDATALIB=DIRECTIFS",
                     e));
  ASSERT_NE(nullptr, options);
  EXPECT_EQ(4096, options->blksize);
  EXPECT_EQ(8192, options->minpagesize);
  EXPECT_EQ(4096, options->offset);
  EXPECT_EQ(10080, options->lockduration);
  EXPECT_EQ(1, options->webdav);
  EXPECT_EQ(90, options->webdavtimeout);
  EXPECT_EQ(4, options->filelocks);
  EXPECT_EQ(4, options->mvsdatalib);
  // The texts are read by pointer and length, so nothing here depends on a terminating null.
  EXPECT_EQ("me", std::string(options->user, static_cast<size_t>(options->user_len)));
  EXPECT_EQ("secret", std::string(options->password, static_cast<size_t>(options->password_len)));
  EXPECT_EQ("http://p:8080", std::string(options->proxy, static_cast<size_t>(options->proxy_len)));
  EXPECT_EQ("/tmp/c", std::string(options->localcache, static_cast<size_t>(options->localcache_len)));
  EXPECT_EQ(0, memcmp("OPTS    ", options->lib_name, 8));
  EXPECT_EQ(e->owner, options->owner);
  const vc_libopts *copy = options->copy;
  ASSERT_NE(nullptr, copy);
  // The copy ends the chain: it has no copy of its own.
  EXPECT_EQ(nullptr, copy->copy);
  EXPECT_EQ(options->blksize, copy->blksize);
  EXPECT_EQ(options->filelocks, copy->filelocks);
  ASSERT_NE(nullptr, copy->password);
  EXPECT_NE(options->password, copy->password) << "the copy owns its texts";
  EXPECT_EQ("secret", std::string(copy->password, static_cast<size_t>(copy->password_len)));
}

TEST_F(LibraryOptions, EdgesOfTheValues) {
  // Pairs values on both sides of each limit: 1 to 10080 for LOCKDURATION, 1 to 3600 for
  // WEBDAVTIMEOUT. WEBDAV=NO is valid, while PW without a value is refused.
  struct Case {
    const char *text;
    int32_t rc;
  } cases[] = {
      {"LOCKDURATION=0", RC_LIB_BAD_OPTION_VALUE},     {"LOCKDURATION=10081", RC_LIB_BAD_OPTION_VALUE},
      {"LOCKDURATION=1", 0},                           {"BLKSIZE=512", RC_LIB_BAD_OPTION_VALUE},
      {"BLK=1024", 0},                                 {"BLKSZ=abc", RC_LIB_BAD_OPTION_VALUE},
      {"FILELOCKS=SOMETIMES", RC_LIB_BAD_OPTION_VALUE}, {"MVSDATALIB=OTHER", RC_LIB_BAD_OPTION_VALUE},
      {"NOSUCH=1", RC_LIB_UNKNOWN_OPTION},             {"PW", RC_LIB_BAD_OPTION_VALUE},
      {"WEBDAV=NO", 0},                                {"WEBDAVTIMEOUT=0", RC_LIB_BAD_OPTION_VALUE},
      {"WEBDAVTIMEOUT=3601", RC_LIB_BAD_OPTION_VALUE}, {"WEBDAVTIMEOUT=1", 0},
      {"WEBDAVTIMEOUT=3600", 0},                       {"WEBDAVTIMEOUT=soon", RC_LIB_BAD_OPTION_VALUE},
  };
  for (const Case &c : cases) {
    // Each case starts without a record. Otherwise the null check after a refusal would see the
    // record of an earlier case, which a failing call leaves alone.
    wclpfre(options);
    options = nullptr;
    EXPECT_EQ(c.rc, parse(c.text)) << c.text;
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, options) << c.text << ": a record made by the failing call is freed";
    }
  }
  wclpfre(options);
  options = nullptr;
  // UID fills the same user field as USER. 256 characters fit, 257 are refused, and the length
  // then still reads 256 because the record came from the earlier, successful call.
  EXPECT_EQ(0, parse("UID=" + std::string(256, 'u')));
  EXPECT_EQ(256, options->user_len);
  EXPECT_EQ(RC_LIB_BAD_OPTION_VALUE, parse("UID=" + std::string(257, 'u'))) << "256 characters at most";
  EXPECT_EQ(256, options->user_len) << "the record made before stays";
  EXPECT_EQ("UID", substitution(1).substr(0, 3));
}

TEST_F(LibraryOptions, TheLastBlockSizeWinsAndAFailureKeepsTheRecord) {
  // BLKSIZE and BLK set one field, so 4096 is replaced by 8192, in the copy as well.
  ASSERT_EQ(0, parse("BLKSIZE=4096 BLK=8192"));
  EXPECT_EQ(8192, options->blksize);
  EXPECT_EQ(8192, options->copy->blksize);
  // The address is compared as well as the value: a refused option must neither free nor replace a
  // record that existed before the call.
  vc_libopts *before = options;
  EXPECT_EQ(RC_LIB_BAD_OPTION_VALUE, parse("BLK=10"));
  EXPECT_EQ(before, options);
  EXPECT_EQ(8192, options->blksize);
}

TEST_F(LibraryOptions, FailIsRefusedUnderASystemNone) {
  // Under mode 1 FAIL is refused but CONTINUE (4) and NONE (1) still pass; under mode 2 FAIL is
  // stored as 2. The lower-case "none" shows that case does not matter.
  hc_host_state()->filelocks_mode = 1;
  EXPECT_EQ(RC_LIB_BAD_OPTION_VALUE, parse("FILELOCKS=FAIL"));
  EXPECT_EQ(0, parse("FILELOCKS=CONTINUE"));
  EXPECT_EQ(4, options->filelocks);
  EXPECT_EQ(0, parse("FILELOCKS=none"));
  EXPECT_EQ(1, options->filelocks);
  hc_host_state()->filelocks_mode = 2;
  EXPECT_EQ(0, parse("FILELOCKS=FAIL"));
  EXPECT_EQ(2, options->filelocks);
}

// Member-open options go through the same bag into their own record.
TEST_F(LibraryOptions, MemberOpenOptions) {
  // A blksize of -1 says that no record may exist afterwards. PKT_DEBUG=NO, by contrast, does make
  // a record, with both fields 0.
  const struct {
    const char *text;
    int32_t rc;
    int64_t blksize;
    int32_t pkt_debug;
  } cases[] = {
      {"BLKSIZE=8192 PKT_DEBUG", 0, 8192, 1}, {"BLK=1024 BLKSZ=4096", 0, 4096, 0}, {"PKT_DEBUG=NO", 0, 0, 0},
      {"; BLK=4096", 0, -1, 0},              {"MINPAGESIZE=8K", RC_LIB_UNKNOWN_OPTION, -1, 0},
      {"BLK=10", RC_LIB_BAD_OPTION_VALUE, -1, 0},
  };
  for (const auto &c : cases) {
    cut(c.text);
    vc_memopts *m = nullptr;
    int32_t rc = 0;
    for (int i = 0; i < 8 && rc == 0 && bag.current && bag.current->kind != kTokenEndOfInput; ++i) {
      int32_t used = -1;
      rc = wcparse(nullptr, nullptr, nullptr, &bag, &used, &m);
      if (rc || used == 0) break;
      for (int k = 0; k < used && bag.current; ++k) bag.current = zyn::zyncorva::option_next(&source, bag.current, 0);
    }
    EXPECT_EQ(c.rc, rc) << c.text;
    if (c.blksize < 0) {
      EXPECT_EQ(nullptr, m) << c.text << ": no record is left behind";
    } else if (m) {
      EXPECT_EQ(c.blksize, m->blksize) << c.text;
      EXPECT_EQ(c.pkt_debug, m->pkt_debug) << c.text;
    } else {
      ADD_FAILURE() << c.text << ": no record";
    }
    // On a refusal the bag has not been moved, so its current token is the one that wcparse marked
    // as unknown.
    if (rc_same(c.rc, RC_LIB_UNKNOWN_OPTION)) {
      EXPECT_EQ(1, bag.current->error_mark);
    }
    EXPECT_EQ(0, wcpfre(m));
  }
  // Starts at 5 so that the 0 expected below can only come from the call. With no bag, wcparse
  // also accepts a null place for the record.
  int32_t status = 5;
  EXPECT_EQ(0, wcparse(nullptr, nullptr, nullptr, nullptr, &status, nullptr));
  EXPECT_EQ(0, status);
}

TEST_F(LibraryOptions, NothingToParse) {
  int32_t count = 7;
  EXPECT_EQ(0, wclpars(nullptr, nullptr, &count, &options));
  EXPECT_EQ(0, count);
  cut("; BLK=4096");
  EXPECT_EQ(0, wclpars(nullptr, &bag, &count, &options));
  EXPECT_EQ(nullptr, options) << "a bag at ';' makes no record";
  EXPECT_EQ(0, wclpfre(nullptr));
  // 1024 is the smallest valid block size; 1023 is already refused.
  EXPECT_EQ(0, hc_tape_valid_blksz(1024));
  EXPECT_EQ(RC_LIB_BAD_OPTION_VALUE, hc_tape_valid_blksz(1023));
}

TEST_F(LibraryOptions, TheAssignedCopyOutlivesTheCallersRecord) {
  const std::string lib = dir.mkdir("lib");
  LibraryNameEntry *e = entry("HELD");
  ASSERT_EQ(0, parse("PASSWORD=hunter2 USER=me FILELOCKS=CONTINUE", e));
  const char *p = lib.c_str();
  int32_t n = static_cast<int32_t>(lib.size());
  uint32_t flags = 0;
  ASSERT_EQ(0, wclasgn(e, "ZYNE7   ", &p, &n, options, &flags));
  EXPECT_EQ(nullptr, options->copy) << "the assignment took the copy over";
  // The caller frees its record at once; the library's copy stays whole.
  wclpfre(options);
  options = nullptr;
  const vc_libopts *held = e->pdi->libopts_list;
  ASSERT_NE(nullptr, held);
  EXPECT_EQ("hunter2", std::string(held->password, static_cast<size_t>(held->password_len)));
  EXPECT_EQ("me", std::string(held->user, static_cast<size_t>(held->user_len)));
  EXPECT_EQ(4, held->filelocks);
  // Deassigning sets the entry's pdi to null, which is also what keeps the fixture's TearDown from
  // deassigning it a second time.
  EXPECT_EQ(0, wcldasn(e));
  EXPECT_EQ(nullptr, e->pdi);
}

}  // namespace
