// Header blocks of tape libraries as a reader meets them: every layout and
// both byte orders read as the same header, version-6 header blocks of
// both forms, tapes of the other header version, and damaged or absurd
// blocks refused without a read past the block.
#include <bit>
#include <cstring>

#include "tape_fixture.h"

namespace tapetest {
namespace {

using namespace zyn::libio;

// A header block and what reading it must give.
struct HeaderCase {
  const char *item;
  const char *kind;
  int32_t volume, file;
  int64_t pages;
};

class TapeHeaders : public TapeLibrary {
 protected:
  // Maps one volume written from `items` and assigns the library.
  void volume_of(const std::vector<std::string> &items, int32_t engine = kV7Engine) {
    write_image(volume(1), items);
    map(1);
    ASSERT_EQ(0, assign(engine));
    int32_t fd = -1;
    ASSERT_EQ(0, open_tape_device(&pdi, &fd, true));
    tape()->fd = fd;
  }
  std::string name_of(const HC_TPCB *t) {
    return std::string(reinterpret_cast<const char *>(t->hdr_block) + kThdrName,
                       static_cast<size_t>(thdr_name_len(t->hdr_block)));
  }
  std::string field(const HC_TPCB *t, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char *>(t->hdr_block) + at, n);
  }
  // Reads the case's block as a header and checks the numbers every case
  // has; the library stays assigned for the checks of the caller.
  HC_TPCB *read_case(const HeaderCase &c, int32_t engine) {
    volume_of({c.item}, engine);
    HC_TPCB *t = tape();
    EXPECT_EQ(0, readhdr(t));
    EXPECT_EQ(c.kind, field(t, kThdrKind, 3));
    EXPECT_EQ(c.volume, t->volume);
    EXPECT_EQ(c.file, t->file_no);
    EXPECT_EQ(c.pages, thdr_get64(t->hdr_block, kThdrPages));
    return t;
  }
};

TEST_F(TapeHeaders, EveryLayoutAndByteOrderReadsAsTheSameHeader) {
  const HeaderCase cases[] = {
      {"thdr:le:cur:SOL:ALPHA:DATA:1:0:0:1024", "SOL", 1, 0, 0},
      {"thdr:be:cur:SOL:ALPHA:DATA:1:0:0:1024", "SOL", 1, 0, 0},
      {"thdr:be:cur:COM:ALPHA:DATA:3:0:77:1024", "COM", 3, 0, 77},
      {"thdr:le:old32:SOM:ALPHA:DATA:2:5:0:1024", "SOM", 2, 5, 0},
      {"thdr:be:old32:COM:ALPHA:DATA:4:0:300:1024", "COM", 4, 0, 300},
      // 32-bit volume numbers in 64-bit places: the high halves are noise.
      {"thdr:le:vol32:SOM:ALPHA:DATA:-4294967293:7:0:1024", "SOM", 3, 7, 0},
      {"thdr:be:vol32:COM:ALPHA:DATA:-4294967294:0:9:1024", "COM", 2, 0, 9},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.item);
    HC_TPCB *t = read_case(c, kV7Engine);
    EXPECT_EQ(kPosHeader, t->position);
    EXPECT_EQ("ALPHA", name_of(t));
    EXPECT_EQ("DATA    ", field(t, kThdrType, 8));
    EXPECT_EQ("zyn7sdat", field(t, kThdrExt, 8));
    EXPECT_EQ("Sun Sparc 64bit", field(t, kThdrHost, 15));
    EXPECT_EQ(1u, thdr_get32(t->hdr_block, kThdrOrder));
    deassign();
    zyn_tape_unmap_all();
  }
}

TEST_F(TapeHeaders, EndOfLibraryHeadersInEveryLayout) {
  for (const char *item : {"thdr:le:cur:EOL::_:2:6:0:1024", "thdr:be:cur:EOL::_:2:6:0:1024",
                           "thdr:be:old32:EOL::_:2:6:0:1024", "thdr:le:old32:EOL::_:2:6:0:1024"}) {
    SCOPED_TRACE(item);
    volume_of({item});
    ASSERT_EQ(0, readhdr(tape()));
    EXPECT_EQ(kPosEnd, tape()->position);
    EXPECT_EQ(2, tape()->volume);
    EXPECT_EQ(6, tape()->file_no);
    deassign();
    zyn_tape_unmap_all();
  }
}

TEST_F(TapeHeaders, DamagedOrAbsurdBlocksAreErrors) {
  const char *cases[] = {
      "thdr:le:cur:SOL:~33:DATA:1:0:0:1024",         // name longer than a name can be
      "thdr:le:cur:SOL:ALPHA:NOTATYPE:1:0:0:1024",   // no member type anywhere: old layout, no type there either
      "thdr:be:cur:SOL:ALPHA:DATA:0:0:0:1024",       // volume 0
      "thdr:le:cur:SOM:ALPHA:DATA:1099511627776:0:0:1024",  // volume past 32 bits
      "thdr:le:cur:COM:ALPHA:DATA:2:0:-1:1024",      // negative pages
      "thdr:le:cur:XYZ:ALPHA:DATA:1:0:0:1024",       // a THDR of no kind
      "thdr:le:cur:SOL:ALPHA:DATA:1:0:0:100",        // a block shorter than a header block
      "thdr:le:cur:SOL:ALPHA:DATA:1:0:0:1500",       // longer: the read takes none of it
      "cut:1024",                                    // trailing length word missing
      "bad:1024",                                    // trailing length word different
  };
  for (const char *item : cases) {
    SCOPED_TRACE(item);
    volume_of({item});
    HC_TPCB *t = tape();
    EXPECT_EQ(RC_LIB_HOST_FAILURE, readhdr(t));
    EXPECT_EQ(kPosError, t->position);
    EXPECT_EQ(0, t->volume) << "nothing is taken from a damaged block";
    deassign();
    zyn_tape_unmap_all();
  }
}

TEST_F(TapeHeaders, VersionSixHeaderBlocksOfBothForms) {
  const HeaderCase cases[] = {
      // Before 6.07.03 with byte 104 zero: numbers at 132, flags at 144.
      {"v6:6.06.01:0:ZYN:BETA:DATA:2:3:0:1024", "SOM", 2, 3, 0},
      {"v6:6.07.03:0:ZYN:BETA:DATA:2:3:0:1024", "SOM", 2, 3, 0},
      {"v6:6.06.01:1:ZYN:BETA:DATA:2:3:0:1024", "SOM", 2, 3, 0},
      {"v6:6.07.03:0:ZYN:BETA:DATA:3:0:12:1024", "COM", 3, 0, 12},
      {"v6:6.06.01:0:ZYN:BETA:DATA:3:0:12:1024", "COM", 3, 0, 12},
      {"v6:6.07.03:0:END::_:1:4:0:1024", "EOL", 1, 4, 0},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.item);
    HC_TPCB *t = read_case(c, kV6Engine);
    EXPECT_EQ(0x40u, t->tape_flags);
    if (std::string(c.kind) != "EOL") {
      EXPECT_EQ("BETA", name_of(t));
      EXPECT_EQ("zdq01   ", field(t, kThdrExt, 8));
    }
    deassign();
    zyn_tape_unmap_all();
  }
}

TEST_F(TapeHeaders, SixZeroSixTestTellsTheOlderForm) {
  struct Case {
    const char *release;
    uint8_t b104;
    int32_t older;
  } cases[] = {{"6.06.01 ", 0, 1}, {"6.07.02 ", 0, 1}, {"6.07.03 ", 0, 0}, {"6.06.01 ", 1, 0}, {"7.00.00 ", 0, 0}};
  for (const Case &c : cases) {
    uint8_t h[176] = {};
    memcpy(h + 8, c.release, 8);
    h[104] = c.b104;
    EXPECT_EQ(c.older, hc_606_test(h)) << c.release << " " << int(c.b104);
  }
}

TEST_F(TapeHeaders, TapesOfTheOtherHeaderVersion) {
  volume_of({"v6:6.07.03:0:ZYN:BETA:DATA:1:0:0:1024"}, kV7Engine);
  EXPECT_EQ(0, readhdr(tape()));
  EXPECT_EQ(kPosNoHeader, tape()->position);
  EXPECT_TRUE(logged("other version of member headers"));
  EXPECT_TRUE(logged("are version-6 headers"));
  deassign();
  zyn_tape_unmap_all();
  zyntest::log_lines().clear();

  volume_of({"thdr:le:cur:SOL:ALPHA:DATA:1:0:0:1024"}, kV6Engine);
  EXPECT_EQ(RC_LIB_HOST_FAILURE, readhdr(tape()));
  EXPECT_EQ(kPosError, tape()->position);
  EXPECT_TRUE(logged("are version-7 headers"));
}

TEST_F(TapeHeaders, WrittenHeadersCarryThisHostsOrder) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("ALPHA", 1));
  deassign();
  zyntest::TapeItems items = zyntest::read_tape_image(volume(1));
  ASSERT_GE(items.size(), 2u);
  const std::string &h = items[0];
  ASSERT_EQ(1024u, h.size());
  EXPECT_EQ("THDRSOL ", h.substr(0, 8));
  const std::string one = std::endian::native == std::endian::little ? std::string("\1\0\0\0", 4)
                                                                     : std::string("\0\0\0\1", 4);
  EXPECT_EQ(one, h.substr(kThdrOrder, 4));
  bool ok = false;
  const std::string listing = zyntest::python_tape_check(volume(1), &ok);
  EXPECT_TRUE(ok) << listing;
}

}  // namespace
}  // namespace tapetest
