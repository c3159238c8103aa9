// File options in a booted supervisor: keywords parsed into host bags by
// kind, the merge of statement bag, name bag and open request into a
// file's attributes, stored bags and the SYSIN bag of LRECL and RECFM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extio_files.h"
#include "extio_hostbag.h"
#include "extio_services.h"
#include "name_fixture.h"
#include "option_tokens.h"
#include "rc_common.h"
#include "rc_extio.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

// Checks how option text becomes a host bag and how bags then shape a file's attributes. The
// fixture cuts text into a token stream for wxparse, and the tests compare the return code, the
// count and the bag's fields. The merge test skips the parser and hands bags built on the stack to
// vx_handle_hostbags. The storage test sends a parsed bag through wxhb2pb and wxpb2hb, then hangs
// the original on a logical name. The SYSIN test needs no fixture: its bag lives behind
// vx_sysin_bag and carries over from one option call to the next, so the order of its steps
// matters.
class Bags : public NameTest {
 protected:
  // The tokenizer is given this string's bytes and wxparse runs after cut has returned, so the
  // text has to live in the fixture and not in a local of cut.
  std::string text_;
  std::vector<StatementToken> tokens_;
  zyn::zyncorva::OptionTokenSource source_{};
  XioTokenStream stream_{};

  // Returns the fixture's single stream, so the pointer serves until the next cut overwrites text,
  // tokens and source together. A test that needs two streams at once can't get them here.
  XioTokenStream *cut(const std::string &text) {
    text_ = text;
    // Replacing all 32 tokens clears what an earlier parse wrote into them, such as an error_mark.
    tokens_.assign(32, StatementToken{});
    EXPECT_TRUE(zyn::zyncorva::option_tokens(text_.data(), static_cast<int32_t>(text_.size()), tokens_.data(), 32,
                                             &source_));
    // The stream keeps the address of source_ and starts at its first token, so it is built only
    // after option_tokens has filled the source.
    stream_ = XioTokenStream{&source_, zyn::zyncorva::option_first(&source_)};
    return &stream_;
  }
  // Takes the pointer by reference and nulls it, so a second call does nothing and the next
  // wxparse starts without a bag. The null name and owner mean that no logical name is asked to
  // let go of the bag.
  void free_bag(HostBag *&bag) {
    if (bag) wxhbfr(nullptr, nullptr, bag);
    bag = nullptr;
  }
};

// Each keyword is parsed alone into no bag. The count tells how far the parser got: LRECL=80
// counts 3 for keyword, equal sign and value, UNBUF counts 1, and a refused keyword counts 0.
TEST_F(Bags, KeywordsIntoTheBag) {
  // Refused cases carry no predicate because the loop leaves before calling it. The table pins
  // edges as well as values: BLK=0 and 1073741824 are refused while 4096 passes, a 21-letter DEST
  // is refused, and lower-case v fails for RECFM although nl is taken for TERMSTRING. RECFM=N also
  // fills in LRECL 256 and the 0x20 flag.
  struct Case {
    const char *text;
    int32_t rc;
    int32_t count;
    // Tests only the fields the keyword should touch, so a case says nothing about the rest of the
    // bag.
    std::function<bool(const HostBag &)> holds;
  } cases[] = {
      {"RECFM=N", 0, 3, [](const HostBag &b) { return b.recfm == 0x42 && (b.bflags & 0x20) && b.lrecl == 256; }},
      {"RECFM=S370VBS", 0, 3, [](const HostBag &b) { return b.recfm == 0x20000020u; }},
      {"RECFM=X", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"RECFM=v", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"TRANSLATE", RC_NOT_AVAILABLE, 0, nullptr},
      {"BLK=0", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"BLKSIZE=1073741824", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"BLK=4096", 0, 3, [](const HostBag &b) { return b.blksize == 4096; }},
      {"COPIES=2147483647", 0, 3, [](const HostBag &b) { return b.copies == 2147483647; }},
      {"COPIES=0", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"LRECL=80", 0, 3, [](const HostBag &b) { return b.lrecl == 80; }},
      {"LRECL=2000000000", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"LRECL", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"NOSUCH", RC_XIO_UNKNOWN_OPTION, 0, nullptr},
      {"TERMSTR=CRLF", 0, 3, [](const HostBag &b) { return b.line_end == 4; }},
      {"TERMSTRING=nl", 0, 3, [](const HostBag &b) { return b.line_end == 1; }},
      {"TERMSTR=CR", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"UNBUF", 0, 1, [](const HostBag &b) { return b.bflags == 0x100; }},
      {"MOD", 0, 1, [](const HostBag &b) { return b.disp == 1; }},
      {"NOBOM=NO", 0, 3, [](const HostBag &b) { return b.disp == 0; }},
      {"TRAPRC=YES", 0, 3, [](const HostBag &b) { return b.disp == 0x40; }},
      {"PC", 0, 1, [](const HostBag &b) { return b.line_end == 4; }},
      {"MAIL", 0, 1, [](const HostBag &b) { return b.mail == 1; }},
      {"ZYNTRACE=NO", 0, 3, [](const HostBag &b) { return b.trace == 0; }},
      {"DEST='queue 1'", 0, 3,
       [](const HostBag &b) { return std::string(b.dest) == "queue 1" && b.dest_len == 7; }},
      {"DEST=abcdefghijklmnopqrstu", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
      {"OPT='-o landscape'", 0, 3, [](const HostBag &b) { return b.opt_len == 12; }},
      {"ENCODING=utf8", 0, 3, [](const HostBag &b) { return b.encoding == 20; }},
      {"ENCODING='UCS2B'", 0, 3, [](const HostBag &b) { return b.encoding == 24; }},
      {"ENCODING=nonesuch", RC_XIO_BAD_OPTION_VALUE, 0, nullptr},
  };
  for (const Case &c : cases) {
    HostBag *bag = nullptr;
    // Starts at -1, which no case expects, so a refused keyword passes only if wxparse really
    // writes the 0.
    int32_t count = -1;
    EXPECT_EQ(c.rc, wxparse(0, reb, "END     ", 1, cut(c.text), &count, &bag)) << c.text;
    EXPECT_EQ(c.count, count) << c.text;
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, bag) << c.text << ": a failed first keyword leaves no bag";
      continue;
    }
    // A fatal check, because the predicate below dereferences the bag.
    ASSERT_NE(nullptr, bag) << c.text;
    EXPECT_TRUE(c.holds(*bag)) << c.text;
    // The bag remembers the kind passed to wxparse, which is 1 for the whole table.
    EXPECT_EQ(1u, bag->kind);
    free_bag(bag);
  }
  // The unknown keyword is marked at fault.
  HostBag *bag = nullptr;
  int32_t count = 0;
  EXPECT_EQ(RC_XIO_UNKNOWN_OPTION, wxparse(0, reb, "END     ", 1, cut("NOSUCH"), &count, &bag));
  // The mark lands in the fixture's own token array. NOSUCH is the first token and cut has just
  // reset the array, so the mark can only come from this call.
  EXPECT_EQ(1, tokens_[0].error_mark);
}

// Covers the ways a parse can succeed without making a bag, then which kinds are accepted and who
// owns the resulting bag.
TEST_F(Bags, EndWordNullStreamAndKinds) {
  HostBag *bag = nullptr;
  int32_t count = 0;
  // The end word is passed blank-padded to eight characters and still matches the bare text END.
  // It is counted as one token, and no bag is made for it.
  EXPECT_EQ(0, wxparse(0, reb, "END     ", 1, cut("END"), &count, &bag));
  EXPECT_EQ(1, count);
  EXPECT_EQ(nullptr, bag);
  // A null stream counts as nothing to parse and is no error.
  EXPECT_EQ(0, wxparse(0, reb, "END     ", 1, nullptr, &count, &bag));

  // Kinds 1 and 2 tie the bag to the reb, while 0x11, 4 and 8 leave the owner null. 0x11 contains
  // bit 1 and yet is not reb-owned, so the kind has to be compared as a whole value. Kinds 3 and 0
  // are refused.
  struct Kind {
    uint32_t kind;
    int32_t rc;
    bool reb_owned;
  } kinds[] = {{1, 0, true}, {2, 0, true}, {0x11, 0, false}, {4, 0, false}, {8, 0, false},
               {3, RC_XIO_HOST_FAILURE, false}, {0, RC_XIO_HOST_FAILURE, false}};
  for (const Kind &k : kinds) {
    // Needed on each round, because wxparse adds to a bag it is handed instead of making a new
    // one.
    bag = nullptr;
    EXPECT_EQ(k.rc, wxparse(0, reb, "END     ", k.kind, cut("UNIX"), &count, &bag)) << k.kind;
    if (k.rc != 0) {
      EXPECT_EQ(nullptr, bag);
      continue;
    }
    ASSERT_NE(nullptr, bag);
    EXPECT_EQ(k.reb_owned ? reb : nullptr, bag->owner) << k.kind;
    // For a bag without the reb the expected value is its own pool, so for those kinds only the
    // null check below says something.
    EXPECT_EQ(k.reb_owned ? reb_pool(reb) : bag->pool, bag->pool);
    EXPECT_NE(nullptr, bag->pool);
    free_bag(bag);
  }
}

// The bag argument works both ways: null asks for a new bag, anything else is filled further.
// Three calls in a row must therefore keep one address and add up their fields.
TEST_F(Bags, LaterKeywordsKeepTheBag) {
  HostBag *bag = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, wxparse(0, reb, "END     ", 1, cut("LRECL=132"), &count, &bag));
  // Kept to prove that the later calls, the failing one included, neither replace the bag nor null
  // the pointer.
  HostBag *first = bag;
  // A refused keyword does not free a bag an earlier call made.
  EXPECT_EQ(RC_XIO_BAD_OPTION_VALUE, wxparse(0, reb, "END     ", 1, cut("RECFM=Q"), &count, &bag));
  EXPECT_EQ(0, count);
  ASSERT_EQ(first, bag);
  ASSERT_EQ(0, wxparse(0, reb, "END     ", 1, cut("RECFM=F"), &count, &bag));
  EXPECT_EQ(first, bag);
  // LRECL from the first call stands beside RECFM from the third, so a keyword writes its own
  // field and leaves the others.
  EXPECT_EQ(132, bag->lrecl);
  EXPECT_EQ(8u, bag->recfm);
  free_bag(bag);
}

// A bag with the fields a case sets.
struct BagSpec {
  // Cases name only the fields they set. Designated initializers must follow the declaration
  // order, so a moved field breaks the constants in the merge test.
  uint32_t recfm = 0;
  int64_t lrecl = 0;
  int64_t blksize = 0;
  uint32_t bflags = 0, line_end = 0, disp = 0;
  int32_t encoding = 0;
};
// The result is a plain value on the test's stack with no pool set here. It is passed to the merge
// and never to wxhbfr.
HostBag make(const BagSpec &s) {
  HostBag b{};
  b.recfm = s.recfm;
  b.lrecl = s.lrecl;
  b.blksize = s.blksize;
  b.bflags = s.bflags;
  b.line_end = s.line_end;
  b.disp = s.disp;
  b.encoding = s.encoding;
  return b;
}

// The statement bag (s) goes before the name bag (l), and the request's format joins last. A
// request for plain D, recfm 1, gives way to a bag's format, whereas a request for V, 0x20, wins
// over a bag's F.
TEST(BagMerge, StatementBagByNameBagByRequest) {
  // A null s or l means that bag is not passed at all. The request is filled by position: open
  // mode, format, LRECL, and as the seventh value the encoding.
  struct Case {
    const char *what;
    const BagSpec *s, *l;
    XioOpenRequest request;
    bool with_request;
    // Is 1 except in the DUMMY case, where 10 turns the line end into LF.
    int32_t device;
    int32_t rc;
    // May be null where only the return code matters, as in the unbuffered 2^53 case.
    std::function<bool(const XioAttributes &)> holds;
  };
  // Format bits as the table uses them: 1 is D, 8 is F, 0x10 is P, 0x20 is V and 0x42 is N. The
  // mask 0x2B keeps D, F, V and the 2 of N, so plain D resolved to 0x21 reads as D with V. The
  // mask 0x3B keeps P as well, which makes 0x31 D, P and V.
  const BagSpec f{.recfm = 8}, v{.recfm = 0x20}, n{.recfm = 0x42, .lrecl = 256, .bflags = 0x20};
  const BagSpec l120{.lrecl = 120}, mod{.disp = 1}, nobom{.disp = 0x80}, crlf{.line_end = 4};
  const BagSpec unbuf{.bflags = 0x100}, utf8{.encoding = 20}, latin{.encoding = 29};
  // A block size of 2^53 is refused for a buffered file and accepted once UNBUF is set. p_only
  // holds a modifier with no base format, so it can't supply the format a request leaves out.
  const BagSpec huge{.blksize = int64_t{1} << 53}, blk{.blksize = 512}, p_only{.recfm = 0x10};
  // The low mode bits are 1 input, 2 output, 4 append and 8 update, and just one may be set: 0 and
  // 3 both fail. MOD turns 2 into 4 unless the request carries 0x10000. 0x80 marks a buffered file
  // and 0x100 an unbuffered one. A negative LRECL yields to a bag's value, so -80 with 120 gives
  // 120, but stays -80 when no bag has one.
  const Case cases[] = {
      {"S F, L V, request D: F", &f, &v, {1, 1, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x2B) == 8 && (a.recfm & 0x800); }},
      {"S plain D gives way to L", nullptr, &v, {1, 1, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x2B) == 0x20; }},
      {"request V over bags", &f, nullptr, {1, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x2B) == 0x20; }},
      {"plain D everywhere: delimited variable", nullptr, nullptr, {1, 1, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x2B) == 0x21; }},
      {"D with P takes a bag's F (the slots refuse it)", nullptr, &f, {2, 0x11, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x3B) == 0x19; }},
      {"D with P, no bag format: V and 8 terminator bytes", nullptr, nullptr, {2, 0x11, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x3B) == 0x31 && a.term_len == 8; }},
      {"P with only modifiers from the bag", nullptr, &p_only, {2, 0, 80}, true, 1, RC_XIO_BAD_FORMAT, nullptr},
      {"no format anywhere", nullptr, nullptr, {1, 0, 80}, true, 1, RC_XIO_BAD_FORMAT, nullptr},
      {"0x400 and 0x800", nullptr, nullptr, {1, 0xC20, 80}, true, 1, RC_XIO_BAD_FORMAT, nullptr},
      {"P without D", nullptr, nullptr, {1, 0x18, 80}, true, 1, RC_XIO_BAD_FORMAT, nullptr},
      {"N request without note and point", nullptr, nullptr, {1, 0x42, 80}, true, 1, RC_XIO_BAD_FORMAT, nullptr},
      {"N from the name bag brings note and point", nullptr, &n, {1, 1, 0}, true, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x42) == 0x42 && (a.omode & 0x20) && a.lrecl == 256; }},
      {"LRECL -80 with L 120", nullptr, &l120, {1, 0x20, -80}, true, 1, 0,
       [](const XioAttributes &a) { return a.lrecl == 120; }},
      {"LRECL -80 alone", nullptr, nullptr, {1, 0x20, -80}, true, 1, 0,
       [](const XioAttributes &a) { return a.lrecl == -80; }},
      {"LRECL default", nullptr, nullptr, {1, 0x20, 0}, true, 1, 0,
       [](const XioAttributes &a) { return a.lrecl == 256 && a.blksize == 8192; }},
      {"mode 0", nullptr, nullptr, {0, 0x20, 80}, true, 1, RC_XIO_BAD_OPEN_MODE, nullptr},
      {"two access kinds", nullptr, nullptr, {3, 0x20, 80}, true, 1, RC_XIO_BAD_OPEN_MODE, nullptr},
      {"both transcoding bits", nullptr, nullptr, {0xC001, 0x20, 80}, true, 1, RC_XIO_BAD_OPEN_MODE, nullptr},
      {"MOD makes output an append", nullptr, &mod, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.omode & 0x4F) == 4; }},
      {"0x10000 keeps output", nullptr, &mod, {0x10002, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.omode & 0x4F) == 2; }},
      {"input is shared and buffered", nullptr, nullptr, {1, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.omode & 0x20080) == 0x20080 && !(a.omode & 0x100); }},
      {"update is unbuffered", nullptr, nullptr, {8, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.omode & 0x180) == 0x100; }},
      {"UNBUF in the statement bag", &unbuf, nullptr, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.omode & 0x180) == 0x100; }},
      {"NOBOM", nullptr, &nobom, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return (a.omode & 0x1000000) != 0; }},
      {"UTF-8 asks for a mark", &utf8, &latin, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return a.encoding == 20 && (a.flags & kAttrBom); }},
      {"Latin-1: no mark", nullptr, &latin, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return a.encoding == 29 && !(a.flags & kAttrBom); }},
      {"request encoding with 0x800000", &utf8, nullptr, {0x800002, 0x20, 80, nullptr, 0, 0, 29}, true, 1, 0,
       [](const XioAttributes &a) { return a.encoding == 29; }},
      {"CRLF from the statement bag", &crlf, nullptr, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return a.line_end == 4 && a.term_len == 2; }},
      {"DUMMY: LF", nullptr, nullptr, {2, 0x20, 80}, true, 10, 0,
       [](const XioAttributes &a) { return a.line_end == 1 && a.term_len == 2; }},
      {"BLKSIZE from the name bag", nullptr, &blk, {2, 0x20, 80}, true, 1, 0,
       [](const XioAttributes &a) { return a.blksize == 512; }},
      {"BLKSIZE 2^53, buffered", nullptr, &huge, {2, 0x20, 80}, true, 1, RC_XIO_TOO_LARGE, nullptr},
      {"BLKSIZE 2^53, unbuffered", &unbuf, &huge, {2, 0x20, 80}, true, 1, 0, nullptr},
      {"no request: the bags, else D", nullptr, &f, {}, false, 1, 0,
       [](const XioAttributes &a) { return (a.recfm & 0x2B) == 8 && a.omode == 0x80 + 0x1000 + 0x8000; }},
  };
  for (const Case &c : cases) {
    // Bags and request are copied for each case, so whatever the merge writes into them can't
    // reach a later case.
    HostBag s = c.s ? make(*c.s) : HostBag{}, l = c.l ? make(*c.l) : HostBag{};
    XioOpenRequest request = c.request;
    // Zeroed first, so a bit seen by the predicate was set by this merge.
    XioAttributes a{};
    EXPECT_EQ(c.rc, vx_handle_hostbags(c.s ? &s : nullptr, c.l ? &l : nullptr, c.with_request ? &request : nullptr,
                                       c.device, &a))
        << c.what;
    // The test for an empty predicate is needed because calling an empty std::function throws.
    if (c.rc == 0 && c.holds) {
      EXPECT_TRUE(c.holds(a)) << c.what << " recfm " << std::hex << a.recfm << " mode " << a.omode;
    }
  }
}

// Takes one parsed bag through storing, restoring and naming. The original has to survive the
// first half, since the second half attaches it to a name.
TEST_F(Bags, StoredBags) {
  HostBag *bag = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, wxparse(0, reb, "END     ", 1, cut("LRECL=99"), &count, &bag));
  HostBag *stored = nullptr;
  int32_t length = 0;
  // Makes a separate copy and leaves the original usable. The length it reports is what wxpb2hb
  // must be given back.
  ASSERT_EQ(0, wxhb2pb(0, reb, bag, &stored, &length));
  EXPECT_EQ(360, length);
  EXPECT_NE(bag->pool, stored->pool) << "stored in the system pool";
  EXPECT_EQ(99, stored->lrecl);

  // Release tags are eight characters, blank-padded. Blank is accepted, and so is a leading V,
  // while 5.18 answers RC_NOT_AVAILABLE.
  struct Release {
    const char *tag;
    int32_t rc;
  } releases[] = {{"        ", 0}, {"9.4     ", 0}, {"V9.2    ", 0}, {"5.18    ", RC_NOT_AVAILABLE}};
  for (const Release &r : releases) {
    HostBag *back = nullptr;
    EXPECT_EQ(r.rc, wxpb2hb(0, reb, stored, length, &back, r.tag)) << r.tag;
    if (r.rc != 0) continue;
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(99, back->lrecl);
    EXPECT_EQ(stored->pool, back->pool) << "copied into the pool it was stored from";
    // Each restore makes a bag of its own, freed here, while the stored one stays as the source
    // for the next round.
    wxhbfr(nullptr, nullptr, back);
  }
  wxhbfr(nullptr, nullptr, stored);

  // Freeing a name's bag lets the name go of it first.
  Field name("BAGGED");
  // The name takes the bag itself and not a copy, as the pointer comparison below shows. From here
  // on a bare free would leave the name pointing at freed memory.
  ASSERT_EQ(0, wxasgn(name.bytes, reb, "DISK    ", dir.path().data(), static_cast<int32_t>(dir.path().size()), bag));
  LogicalName *e = vx_find_lname(name.bytes, reb, kFindOwnReb);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(bag, e->hostbag);
  // The lower-case name finds the entry assigned as BAGGED. Passing name and reb lets wxhbfr clear
  // the entry's pointer. The entry itself remains and is read again on the next line.
  EXPECT_EQ(0, wxhbfr("bagged  ", reb, bag));
  EXPECT_EQ(nullptr, e->hostbag);
  // With the bag already gone, a null bag is accepted and answers 0.
  EXPECT_EQ(0, wxhbfr("bagged  ", reb, nullptr));

  HostBag *unbuffered = vx_unbuflog_hbag();
  ASSERT_NE(nullptr, unbuffered);
  EXPECT_EQ(0x100u, unbuffered->bflags);
  // The caller owns the bag that vx_unbuflog_hbag returns and has to free it.
  wxhbfr(nullptr, nullptr, unbuffered);
}

// The option handlers share one bag, so the steps build on each other: LRECL 133 is set first so
// that RECFM=N can be seen to replace it with 256.
TEST(SysinBag, LreclAndRecfmOptions) {
  // Builds the callback record for a text option. It points straight at the literal, and the
  // length leaves out the terminating zero.
  auto text = [](const char *t) {
    WYR_CALLBACK r{};
    r.value.text = const_cast<char *>(t);
    r.value_length = static_cast<int32_t>(strlen(t));
    return r;
  };
  WYR_CALLBACK lrecl{};
  lrecl.value.number = 133;
  ASSERT_EQ(0, vx_lrecl(&lrecl));
  ASSERT_NE(nullptr, vx_sysin_bag());
  EXPECT_EQ(133, vx_sysin_bag()->lrecl);
  // A whole word in lower case works like its letter, so fixed gives 8. P comes back as 0x11, with
  // the D bit added.
  struct Case {
    const char *value;
    uint32_t recfm;
  } cases[] = {{"D", 1}, {"fixed", 8}, {"P", 0x11}, {"V", 0x20}, {"N", 0x42}};
  for (const Case &c : cases) {
    WYR_CALLBACK r = text(c.value);
    ASSERT_EQ(0, vx_recfm(&r));
    ASSERT_NE(nullptr, vx_sysin_bag());
    EXPECT_EQ(c.recfm, vx_sysin_bag()->recfm) << c.value;
  }
  // Relies on N being the last case of the loop. Until then the bag held the 133 set at the top.
  EXPECT_EQ(256, vx_sysin_bag()->lrecl) << "N sets 256";
  EXPECT_EQ(0x20u, vx_sysin_bag()->bflags);
  // Another letter forgets the bag.
  WYR_CALLBACK other = text("Z");
  // The handler still answers 0, so only the null bag shows that the value was not taken. It also
  // leaves no SYSIN bag behind for later tests.
  ASSERT_EQ(0, vx_recfm(&other));
  EXPECT_EQ(nullptr, vx_sysin_bag());
}

}  // namespace
