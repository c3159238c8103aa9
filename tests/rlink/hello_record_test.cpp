// The hello record, the host identity and the exchange vector on the wire:
// every field at its offset, big-endian on both targets; the bounds a
// partner's vector is held to and the alignment the link takes from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hello_record.h"
#include "libio_datarep.h"
#include "supervisor_harness.h"

namespace rlinkhellotest {
namespace {

using namespace zyn::rlink;

// Builds the record the wire tests share. Multi-byte fields such as the status 0x11223344 hold
// differing bytes, so a field written little-endian or at a neighbour's offset does not match the
// expected table.
LinkHello sample_hello() {
  LinkHello h;
  // The blanking has to come first: what the assignments below leave alone keeps its fill, and the
  // table expects those spaces at offsets 168 to 183.
  blank_hello(&h);
  h.magic = kHelloMagic;
  memcpy(h.tag, kHelloTag, 8);
  h.version = kHelloVersion;
  h.header_length = kHelloHeaderLength;
  h.status = 0x11223344;
  h.max_message = 0x7fffffff;
  for (int i = 0; i < 56; i++) h.identity.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  h.client_flags = 0x0401;
  h.server_flags = 0x40000201;
  for (int i = 0; i < kCredentialBytes; i++) h.credentials[i] = static_cast<uint8_t>(i + 1);
  h.address_family = 2;
  h.address_length = 4;
  h.listen_port = 0x0000fedc;
  memset(h.address, 0, sizeof h.address);
  h.address[0] = 127;
  h.address[3] = 1;
  // The index fits in the low three bits, so the bytes run from 0xF0 to 0xF7.
  for (int i = 0; i < 8; i++) h.correlator[i] = static_cast<uint8_t>(0xF0 | i);
  return h;
}

TEST(HelloRecord, FieldsSitBigEndianAtTheirOffsets) {
  uint8_t wire[kHelloBytes];
  // 0xEE is in none of the expected lists, so a listed byte that put_hello left unwritten would
  // fail its comparison.
  memset(wire, 0xEE, sizeof wire);
  put_hello(sample_hello(), wire);
  const struct Field {
    int offset;
    std::vector<uint8_t> bytes;
  } fields[] = {
      {0, {0x03, 0x57, 0xab, 0xcd}},
      {4, {'v', 'q', 'n', '-', 'Q', 'T', 'C', 'P'}},
      {12, {0, 0, 0, 3}},
      {16, {0, 0, 0, 48}},
      {20, {0x11, 0x22, 0x33, 0x44}},
      {24, {0x7f, 0xff, 0xff, 0xff}},
      {28, {0xA0, 0xA1}},
      {83, {0xA0 + 55}},
      {84, {0, 0, 0x04, 0x01}},
      {88, {0x40, 0, 0x02, 0x01}},
      {92, {1, 2, 3}},
      {127, {36}},
      {128, {0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0xfe, 0xdc}},
      {140, {127, 0, 0, 1, 0}},
      {159, {0}},
      {160, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}},
      {168, {' ', ' '}},
      {183, {' '}},
  };
  // The length of each expected list decides how much is compared. Long fields are sampled at
  // their ends: the 56 identity bytes start at 28 with 0xA0 and end at 83 with 0xA0 + 55.
  for (const Field &f : fields)
    EXPECT_EQ(f.bytes, std::vector<uint8_t>(wire + f.offset, wire + f.offset + f.bytes.size())) << "offset " << f.offset;

  // Reading the record and writing it again must give the same bytes, which also covers the
  // offsets that the table does not list.
  LinkHello back;
  memset(&back, 0, sizeof back);
  get_hello(wire, &back);
  uint8_t again[kHelloBytes];
  put_hello(back, again);
  EXPECT_EQ(0, memcmp(wire, again, sizeof wire));
  EXPECT_EQ(0x11223344u, back.status);
  EXPECT_EQ(0xfedcu, back.listen_port);
  EXPECT_TRUE(hello_recognised(back));
}

TEST(HelloRecord, OnlyOurMagicTagAndVersionAreRecognised) {
  const struct Case {
    const char *what;
    int offset;
    uint8_t value;
  } cases[] = {{"magic", 3, 0xce}, {"magic high byte", 0, 0x04}, {"tag", 4, 'V'},
               {"tag last", 11, 'p'}, {"version", 15, 2}, {"version high byte", 12, 1}};
  for (const Case &c : cases) {
    uint8_t wire[kHelloBytes];
    put_hello(sample_hello(), wire);
    // One byte differs from a good record in each case. A 1 at offset 12 makes the version
    // 0x01000003, whose low byte is still 3, so a check of that byte alone would accept it; the
    // tag cases change only the letter's case.
    wire[c.offset] = c.value;
    LinkHello h;
    get_hello(wire, &h);
    EXPECT_FALSE(hello_recognised(h)) << c.what;
  }
}

TEST(HelloRecord, ABlankHelloKeepsOnlyTheCredentialsZero) {
  LinkHello h;
  blank_hello(&h);
  uint8_t wire[kHelloBytes];
  put_hello(h, wire);
  // The 36 credential bytes, offsets 92 to 127, are zero; the rest are spaces, not NULs.
  for (int i = 0; i < kHelloBytes; i++)
    EXPECT_EQ(i >= 92 && i < 128 ? 0 : ' ', wire[i]) << "offset " << i;
}

TEST(HostIdentity, FieldsAreCutAndZeroPadded) {
  HostInfoVector info{};
  info.os_name = "LongOperatingSystem";
  info.os_name_length = 19;
  info.platform = "x64";
  info.platform_length = 3;
  info.os_release = "6.1";
  info.os_release_length = 3;
  memcpy(info.short_release, "9.4M8P0123456789", 16);
  HostIdentity id;
  // The 0x55 fill shows that the padding zeros are written by build_identity and were not there
  // before.
  memset(id.bytes, 0x55, sizeof id.bytes);
  const std::string user = "a-user-name-longer-than-sixteen";
  build_identity(&id, info, user.data(), static_cast<int64_t>(user.size()));
  // The explicit size matters, since the identity holds NULs that would end a C string early.
  const std::string bytes(reinterpret_cast<const char *>(id.bytes), sizeof id.bytes);
  EXPECT_EQ(std::string("LongOper"), bytes.substr(0, 8));
  EXPECT_EQ(std::string("x64\0\0\0\0\0", 8), bytes.substr(8, 8));
  EXPECT_EQ(std::string("6.1\0\0\0\0\0", 8), bytes.substr(16, 8));
  EXPECT_EQ(user.substr(0, 16), bytes.substr(24, 16));
  EXPECT_EQ(std::string("9.4M8P0123456789"), bytes.substr(40, 16));
  // The release comes from byte 40, the first of the short release: '9' gives 900.
  EXPECT_EQ(900, partner_release(id));

  // A length of 0 has the text measured up to its NUL. The same identity is used again, so the
  // twelve zeros after 4242 also show that the longer name from the first call is cleared.
  build_identity(&id, info, "4242\0junk", 0);  // the host's texts end at their NUL
  EXPECT_EQ(std::string("4242", 4) + std::string(12, '\0'), std::string(reinterpret_cast<const char *>(id.bytes + 24), 16));
  build_identity(&id, info, nullptr, -5);  // nothing to name: zeros
  EXPECT_EQ(std::string(16, '\0'), std::string(reinterpret_cast<const char *>(id.bytes + 24), 16));
}

TEST(HostIdentity, PartnerReleaseFromTheFirstCharacter) {
  const struct Case {
    uint8_t first;
    int32_t release;
  } cases[] = {{'6', 600}, {'7', 700}, {'8', 800}, {'9', 900}, {'5', -1}, {'0', -1}, {'A', -1}, {0, -1}, {0xF9, -1}};
  for (const Case &c : cases) {
    HostIdentity id{};
    // Only byte 40 is set. 0xF9 has the same low four bits as the character '9' and must still
    // give -1, so masking the digit out would be wrong.
    id.bytes[40] = c.first;
    EXPECT_EQ(c.release, partner_release(id)) << int{c.first};
  }
}

// Makes a descriptor with its length in byte 0, a marker in byte 20 and its alignment exponent in
// byte 22. The other bytes count up from 0x30, so a shifted copy is noticed; the three special
// bytes are set after that fill, which would otherwise overwrite them.
DataRepBytes rep_with(uint8_t length, uint8_t exponent, uint8_t marker) {
  DataRepBytes r{};
  for (int i = 0; i < 24; i++) r.bytes[i] = static_cast<uint8_t>(0x30 + i);
  r.bytes[0] = length;
  r.bytes[22] = exponent;
  r.bytes[20] = marker;
  return r;
}

TEST(ExchangeVector, LongFormPlacesBothDescriptorsAndReadsBack) {
  // The second descriptor has length 0 and must still travel whole. In the long form the
  // descriptors start at 8 and 64.
  ExchangeVector x{kHelloMagic, kXvecLong, {rep_with(24, 3, 1), rep_with(0, 4, 2)}};
  uint8_t wire[kXvecLong];
  ASSERT_EQ(0, put_xvec(x, wire));
  EXPECT_EQ(0x03, wire[0]);
  EXPECT_EQ(0xcd, wire[3]);
  EXPECT_EQ(120, wire[7]);
  EXPECT_EQ(0, memcmp(wire + 8, x.reps[0].bytes, 24));
  EXPECT_EQ(0, memcmp(wire + 64, x.reps[1].bytes, 24));
  ExchangeVector back{};
  ASSERT_TRUE(get_xvec(wire, kXvecLong, &back));
  EXPECT_EQ(0, memcmp(back.reps, x.reps, sizeof x.reps));
}

TEST(ExchangeVector, ShortFormGoesThroughTheRepresentationServices) {
  ASSERT_TRUE(zyntest::in_supervisor());
  ExchangeVector x{kHelloMagic, kXvecShort, {rep_with(24, 2, 7), rep_with(24, 5, 9)}};
  uint8_t wire[kXvecLong];
  // The buffer is larger than the short form, and the fill lets byte 56 reveal a write past its
  // end.
  memset(wire, 0xEE, sizeof wire);
  ASSERT_EQ(0, put_xvec(x, wire));
  EXPECT_EQ(56, wire[7]);
  EXPECT_EQ(0xEE, wire[56]) << "the short form writes 56 bytes only";
  wire[28] = 0x42;  // byte 20 of the first descriptor comes from byte 28
  ExchangeVector back{};
  ASSERT_TRUE(get_xvec(wire, kXvecShort, &back));
  EXPECT_EQ(0x42, back.reps[0].bytes[20]);
  EXPECT_EQ(2, back.reps[0].bytes[22]);
  EXPECT_EQ(0, memcmp(back.reps[1].bytes, x.reps[1].bytes, 24));
}

// Each case spoils a copy of one good vector. The length in the vector must be a known form and
// also agree with the number of bytes that arrived: 56 is refused when 120 came, and 120 when 56
// came.
TEST(ExchangeVector, MalformedVectorsAreRefused) {
  uint8_t good[kXvecLong];
  ExchangeVector x{kHelloMagic, kXvecLong, {rep_with(24, 3, 0), rep_with(24, 3, 0)}};
  ASSERT_EQ(0, put_xvec(x, good));
  const struct Case {
    const char *what;
    int64_t received;
    uint32_t magic, length;
    int exponent_at;
    uint8_t exponent;
  } cases[] = {
      {"well formed", 120, kHelloMagic, 120, 0, 0},
      {"wrong magic", 120, 0x0357abce, 120, 0, 0},
      {"length 0", 120, kHelloMagic, 0, 0, 0},
      {"length 119", 120, kHelloMagic, 119, 0, 0},
      {"length 2^31 - 1", 120, kHelloMagic, 0x7fffffff, 0, 0},
      {"length -1", 120, kHelloMagic, 0xffffffff, 0, 0},
      {"short length with long bytes", 120, kHelloMagic, 56, 0, 0},
      {"long length, 56 bytes arrived", 56, kHelloMagic, 120, 0, 0},
      {"nothing arrived", 0, kHelloMagic, 120, 0, 0},
      {"first alignment beyond 4096", 120, kHelloMagic, 120, 8 + 22, 13},
      {"second alignment 2^255", 120, kHelloMagic, 120, 64 + 22, 255},
      {"alignment 4096", 120, kHelloMagic, 120, 8 + 22, 12},
  };
  for (const Case &c : cases) {
    uint8_t wire[kXvecLong];
    memcpy(wire, good, sizeof wire);
    put_be32(wire, c.magic);
    put_be32(wire + 4, c.length);
    // Position 0 means that the exponent stays as it is. Exponent 12 stands for 4096, the largest
    // alignment accepted; 13 would be 8192.
    if (c.exponent_at) wire[c.exponent_at] = c.exponent;
    ExchangeVector back{};
    // The expected result is chosen by the case's name, so renaming either of these two cases, or
    // adding another valid one, needs a change here.
    const bool want = strcmp(c.what, "well formed") == 0 || strcmp(c.what, "alignment 4096") == 0;
    EXPECT_EQ(want, get_xvec(wire, c.received, &back)) << c.what;
  }
}

TEST(ExchangeVector, AlignmentMaskTakesTheLargerExponent) {
  const struct Case {
    uint8_t local_length, local_k, peer_length, peer_k;
    uint64_t mask;
  } cases[] = {
      {24, 0, 24, 0, 0},          {24, 3, 24, 0, 7},      {24, 1, 24, 4, 15},
      {0, 5, 24, 2, 31},          {24, 2, 0, 6, 63},      {22, 9, 24, 1, 1},   // a 22-byte descriptor has no byte 22
      {23, 9, 24, 1, 511},        {24, 12, 24, 12, 4095}, {24, 13, 24, 0, 0},  // refused exponents give no padding
  };
  // The mask is two to the larger exponent, less one: 1 and 4 give 15. A descriptor of length 0
  // still counts, so exponent 5 against 2 gives 31, while one of length 22 has its 9 ignored and
  // the partner's 1 gives 1.
  for (const Case &c : cases)
    EXPECT_EQ(c.mask, alignment_mask(rep_with(c.local_length, c.local_k, 0), rep_with(c.peer_length, c.peer_k, 0)))
        << int{c.local_length} << "/" << int{c.local_k} << " " << int{c.peer_length} << "/" << int{c.peer_k};
}

}  // namespace
}  // namespace rlinkhellotest
