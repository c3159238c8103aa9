// Member headers in a booted supervisor (the conversions are the services
// of destination 2): version-7 headers written and read in big-endian,
// little-endian, EBCDIC and 4-byte-aligned representations byte for byte
// against a Python struct writer, the older packed form, the headers each
// target wrote, damaged headers inside guarded memory, version 6 to 7 and
// back, password codes, and the local offset against Python's datetime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "guarded_bytes.h"
#include "libio_datarep.h"
#include "libio_headers.h"
#include "libio_services.h"
#include "log_lines.h"
#include "process.h"
#include "python_oracle.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "rc_util.h"
#include "scoped_env.h"
#include "supervisor_harness.h"

namespace {

// The device: read_uhb hands out `stored`, write_uhb keeps what it is given.
std::vector<uint8_t> g_stored;
// When non-zero, both device functions return it at once, before they touch the buffer or
// g_stored.
int32_t g_device_rc = 0;

// Zero-fills the whole request and then copies the shorter of the two lengths, so a stored header
// of 3 bytes read as 512 gives 3 bytes and 509 zeros. The file block is not used, which is why the
// tests can pass null for it.
int32_t read_stored(HC_FCB *, void *buffer, int32_t length) {
  if (g_device_rc) return g_device_rc;
  memset(buffer, 0, static_cast<size_t>(length));
  memcpy(buffer, g_stored.data(), g_stored.size() < static_cast<size_t>(length) ? g_stored.size() : length);
  return 0;
}
// Replaces the stored bytes as a whole. The size of g_stored therefore tells how much was written,
// and unchanged contents show that no write got this far.
int32_t write_stored(HC_FCB *, const void *header, int32_t length) {
  if (g_device_rc) return g_device_rc;
  g_stored.assign(static_cast<const uint8_t *>(header), static_cast<const uint8_t *>(header) + length);
  return 0;
}

// A library block whose device row leads to the two functions above. The block points into this
// same object, so a Device has to stay where it was built: a copy would still point at the row of
// the first. Building one also clears a failure code left by an earlier test.
struct Device {
  Device() {
    row.read_uhb = read_stored;
    row.write_uhb = write_stored;
    pdi.device_vector = &row;
    g_device_rc = 0;
  }
  HcDeviceRow row{};
  VC_PDI pdi{};
};

// Starts from this host's representation and changes just the byte order, the character set and,
// for "be4", the alignment. Kinds other than "le" and "old-le" are big-endian, so "ebcdic" is
// big-endian too.
DataRep rep_of(const std::string &kind) {
  DataRep r = native_data_rep();
  const bool little = kind == "le" || kind == "old-le";
  r.bytes[kDataRepByteOrder] = little ? kDataRepLittleEndian : kDataRepBigEndian;
  r.bytes[kDataRepCharset] = kind == "ebcdic" ? kDataRepEbcdic : kDataRepAscii;
  if (kind == "be4") r.bytes[kDataRepAlignment] = 2;
  return r;
}

// Two lower-case digits for each byte, so 0xDE becomes "de". The tests compare headers as hex text
// so that a mismatch prints readable bytes.
std::string hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The reverse of hex(). It takes whole pairs, so a single trailing character such as a newline is
// dropped: 1025 characters give 512 bytes. Text that does not start with a hex digit makes
// std::stoi throw, for instance when a script printed an error.
std::vector<uint8_t> unhex(const std::string &text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The header every case writes, native, in representation `rep`.
wcuhb sample(const DataRep &rep, const char *host0 = "Linux") {
  // Zeroes the fields not set below, so that whole headers can be compared over their 512 bytes.
  wcuhb h{};
  memcpy(h.data_rep, rep.bytes, sizeof h.data_rep);
  const uint8_t guid[16] = {0xA1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0};
  memcpy(h.file_guid, guid, 16);
  memcpy(h.magic, "ZYN FILE", 8);
  memset(h.mem_name, ' ', sizeof h.mem_name);
  memcpy(h.mem_name, "PAYROLL_2026", 12);
  memset(h.spare_text, ' ', 32);
  memcpy(h.mem_type, "DATA    ", 8);
  // The fractions .25 here and .5 below are exact in binary, so the times can be compared for
  // equality after a conversion.
  h.create_time = 2081376000.25;  // 2025-12-16
  h.modify_time = 2081379600.5;
  h.create_tz = 3600;
  h.modify_tz = -34200;
  h.header_length = 8192;
  h.page_size = 4096;
  // Needs more than 32 bits, so a conversion that cut the count or swapped it as two separate
  // halves would show.
  h.page_count = 0x123456789LL;
  h.hdr_flags = 1;
  memcpy(h.release, "9.40M8P2", 8);
  // snprintf writes 16 characters and a null, and that null lands on the first byte of the next
  // text. The copy on the following line overwrites it, so the two must stay in this order.
  snprintf(h.host_text, 17, "%-16s", host0);
  memcpy(h.host_text + 16, "6.1.0-amd64     ", 16);
  // Here and in the next text a null stands in the middle, followed by blanks. The copy takes 16
  // bytes by count, so a conversion that stopped at the null would be noticed.
  memcpy(h.host_text + 32, "Maker\0          ", 16);
  memcpy(h.host_text + 48, "x86_64\0         ", 16);
  // The salt is the end of the creation time as its writer stored it; the
  // same bytes on every target keep the fixtures comparable.
  const uint8_t salt[4] = {0x41, 0xDF, 0x03, 0xD1};
  memcpy(h.salt, salt, 4);
  // Mixes zero bytes and bytes with the high bit set, which text translation or sign extension
  // would change.
  const uint8_t pw[12] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 0x80, 0, 0, 0x7F};
  memcpy(h.pw_word, pw, 12);
  h.attr_word1 = -2;
  // Four different bytes: in the wrong order the value would read 0x04030201. The negative numbers
  // around it check that the sign survives.
  h.attr_word2 = 0x01020304;
  memcpy(h.enc_marker, "YZBENC01", 8);
  h.attr_word3 = 77;
  h.attr_word4 = INT32_MIN;
  return h;
}

// The sample as JSON for the Python writer, with the older form's
// representation where the file gives it.
std::string json_of(const wcuhb &h) {
  auto t = [](const char *p, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(p[i]));
      s += buf;
    }
    return s + "\"";
  };
  auto b = [](const uint8_t *p, size_t n) { return "\"" + hex(p, n) + "\""; };
  // 17 significant digits are enough for a double to be read back as the same value.
  auto d = [](double v) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  // The keys are the contract with header_writer.py: a field renamed or added here has to change
  // there as well.
  std::string j = "{";
  j += "\"reserved0\":" + b(h.reserved0, 8) + ",\"cap0\":" + b(h.capability, 1) + ",\"cap1\":" + b(h.capability + 1, 1) +
       ",\"cap2\":" + b(h.capability + 2, 1) + ",\"cap3\":" + b(h.capability + 3, 1);
  j += ",\"guid\":" + b(h.file_guid, 16) + ",\"rep_old\":" + b(h.data_rep_old, 24) + ",\"rep\":" + b(h.data_rep, 24) +
       ",\"reserved76\":" + b(h.reserved76, 8);
  j += ",\"magic\":" + t(h.magic, 8) + ",\"name\":" + t(h.mem_name, 32) + ",\"spare\":" + t(h.spare_text, 32) +
       ",\"type\":" + t(h.mem_type, 8);
  j += ",\"create\":" + d(h.create_time) + ",\"modify\":" + d(h.modify_time) + ",\"create_tz\":" + d(h.create_tz) +
       ",\"modify_tz\":" + d(h.modify_tz);
  j += ",\"header_length\":" + std::to_string(h.header_length) + ",\"page_size\":" + std::to_string(h.page_size) +
       ",\"page_count\":" + std::to_string(h.page_count) + ",\"flags\":" + std::to_string(h.hdr_flags) +
       ",\"flags2\":" + std::to_string(h.hdr_flags2);
  j += ",\"release\":" + t(h.release, 8);
  for (int i = 0; i < 4; ++i) j += ",\"host" + std::to_string(i) + "\":" + t(h.host_text + 16 * i, 16);
  j += ",\"salt\":" + b(h.salt, 4);
  for (int i = 0; i < 3; ++i) j += ",\"pw" + std::to_string(i) + "\":" + b(h.pw_word + 4 * i, 4);
  j += ",\"attr1\":" + std::to_string(h.attr_word1) + ",\"attr2\":" + std::to_string(h.attr_word2) +
       ",\"marker\":" + t(h.enc_marker, 8) + ",\"attr3\":" + std::to_string(h.attr_word3) +
       ",\"attr4\":" + std::to_string(h.attr_word4) + ",\"raw\":" + b(h.create_time_raw, 8) + "}";
  return j;
}

// Gives the expected bytes from a writer that shares no code with the services under test. The
// script prints hex; a failure is recorded without ending the test, and the caller gets whatever
// could be decoded.
std::vector<uint8_t> python_header(const std::string &kind, const wcuhb &h) {
  bool ok = false;
  const std::string out = zyntest::run_python_file("tests/libio/header_writer.py", {kind, json_of(h)}, &ok);
  EXPECT_TRUE(ok) << out;
  std::vector<uint8_t> bytes = unhex(out);
  EXPECT_EQ(512u, bytes.size());
  return bytes;
}

// Skips the tests where Python is missing, since their expected values come from it. googletest
// builds a new fixture for each test, so each gets a fresh Device, while g_stored keeps its bytes
// until a test sets them.
class MemberHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    const std::string missing = zyntest::python_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  Device device;
};

TEST_F(MemberHeader, EachRepresentationIsWrittenAndReadByteForByte) {
  for (const std::string kind : {"be", "le", "ebcdic", "be4"}) {
    SCOPED_TRACE(kind);
    const DataRep rep = rep_of(kind);
    wcuhb h = sample(rep);
    // What Python should write differs from the header as passed in: the service also fills the
    // older representation field, so that field is set in a separate copy and `h` stays as the
    // caller would have it.
    wcuhb file_form = h;
    memcpy(file_form.data_rep_old, rep.bytes, 24);  // the write fills the older field
    const std::vector<uint8_t> golden = python_header(kind, file_form);
    ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
    ASSERT_EQ(512u, g_stored.size());
    EXPECT_EQ(hex(golden.data(), 512), hex(g_stored.data(), 512));
    // The stored bytes of the creation time, wherever the alignment put them.
    const size_t at = kind == "be4" ? 164 : 168;
    // The write also leaves the stored form of the time in the caller's header. The fields before
    // it end at 84 + 8 + 32 + 32 + 8 = 164; 8-byte alignment moves the double to 168, 4-byte
    // alignment leaves it at 164.
    EXPECT_EQ(0, memcmp(h.create_time_raw, golden.data() + at, 8));
    // Taken after the write, when the older representation and the raw time have been filled in,
    // because the read has to produce those too.
    const wcuhb memory = h;
    wcuhb back{};
    // The read gets the Python bytes rather than the service's own output, so an error made the
    // same way in both directions cannot cancel out.
    g_stored = golden;
    ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t *>(&memory), 512), hex(reinterpret_cast<const uint8_t *>(&back), 512));
    EXPECT_EQ(0, memcmp(back.magic, "ZYN FILE", 8));
    EXPECT_EQ(0x123456789LL, back.page_count);
    EXPECT_EQ(0, vc_check_uhb(&back));
  }
}

TEST_F(MemberHeader, TheEbcdicMagicReadsAsZynFileThroughIconv) {
  // The magic stands at offset 84: 8 reserved bytes, 4 capability bytes, 16 of GUID, two
  // representations of 24 and 8 more reserved bytes. The newline expected at the end comes from
  // Python's print.
  wcuhb h = sample(rep_of("ebcdic"));
  ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
  bool ok = false;
  const std::string out = zyntest::run_python(
      "import subprocess,sys\n"
      "print(subprocess.run(['iconv','-f','IBM1047','-t','ISO-8859-1'],input=bytes.fromhex(sys.argv[1]),"
      "capture_output=True,check=True).stdout.decode('latin-1'))",
      {hex(g_stored.data() + 84, 8)}, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ("ZYN FILE\n", out);
}

// Zeros and blanks both count as unset. The numbers are then stored just as they lie in memory,
// and the representation must still be unset after the read, so that a later write does not start
// converting.
TEST_F(MemberHeader, AnUnsetRepresentationIsNeverConverted) {
  for (const uint8_t fill : {uint8_t{0}, uint8_t{' '}}) {
    DataRep unset{};
    memset(unset.bytes, fill, 24);
    wcuhb h = sample(unset);
    ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
    wcuhb plain = h;
    // The write changed the raw time in `h` after the bytes were stored. Taking that field back
    // from its place at offset 336 lets the remaining bytes be compared in one go.
    memcpy(plain.create_time_raw, g_stored.data() + 336, 8);  // as it was before the write
    EXPECT_EQ(0, memcmp(&plain, g_stored.data(), 512)) << int{fill};
    wcuhb back{};
    ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
    EXPECT_EQ(h.page_count, back.page_count);
    EXPECT_EQ(0, memcmp(back.create_time_raw, &h.create_time, 8));
    // What was read is written back as it came.
    EXPECT_EQ(0, memcmp(back.data_rep, unset.bytes, 24)) << int{fill};
    EXPECT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7)) << int{fill};
  }
}

TEST_F(MemberHeader, TheCallersRepresentationOverridesTheFilesWhereTheNumbersFitIt) {
  const DataRep native = native_data_rep();
  // Picks the order that is foreign to the host running the test, so the same test works on either
  // kind of machine.
  const DataRep other = rep_of(native.bytes[kDataRepByteOrder] == kDataRepBigEndian ? "le" : "be");
  // A header written natively whose stored representation names the other
  // byte order: the caller's word (this host's) is taken.
  wcuhb h = sample(native);
  ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
  // Changes only the label at offset 52; the numbers behind it stay native. Reading by the label
  // would swap them wrongly.
  memcpy(g_stored.data() + 52, other.bytes, 24);
  wcuhb back{};
  // The representation already in the output header when the read starts is the caller's request,
  // so it must be set before the call.
  memcpy(back.data_rep, native.bytes, 24);
  ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
  EXPECT_EQ(h.page_size, back.page_size);
  EXPECT_EQ(h.page_count, back.page_count);
  EXPECT_EQ(0, memcmp(back.data_rep, native.bytes, 20));
  // A header of the other byte order read under this host's word: its
  // numbers make no sense that way, and it is read in its own order, which
  // it keeps for its next write.
  h = sample(other);
  ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
  // Clears the results of the first read, so that the checks below cannot pass on old values, and
  // then names this host's representation again.
  back = wcuhb{};
  memcpy(back.data_rep, native.bytes, 24);
  ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
  EXPECT_EQ(h.page_size, back.page_size);
  EXPECT_EQ(h.page_count, back.page_count);
  EXPECT_EQ(h.create_time, back.create_time);
  EXPECT_EQ(0, memcmp(back.data_rep, other.bytes, 20));
  // The raw time keeps the file's byte order even though create_time itself has been converted.
  EXPECT_EQ(0, memcmp(back.create_time_raw, g_stored.data() + 168, 8));
}

// Sizes alone do not settle the order: a page size of 4096 (0x1000) swapped is 1048576, also a
// power of two, and a page count of 0 is the same both ways. 256 pages swapped is 2^48, still
// positive. The cases therefore vary the times and offsets as well as the count.
TEST_F(MemberHeader, AHeaderWithoutARepresentationIsReadInTheByteOrderItsNumbersFit) {
  const DataRep native = native_data_rep();
  const bool big = native.bytes[kDataRepByteOrder] == kDataRepBigEndian;
  const DataRep other = rep_of(big ? "le" : "be");
  struct Case {
    const char *what;
    int64_t page_count;
    double create_time;
    double create_tz;
  };
  // Whole and fractional times, no pages and many, offsets east, west and
  // none: every header of the other byte order is told from a native one.
  const Case cases[] = {
      {"no pages, UTC", 0, 2081376000, 0},
      {"no pages, fractional time", 0, 2081376000.25, 3600},
      {"one page", 1, 2081376000, -34200},
      {"256 pages", 256, 1.5e9, 0},
      {"2^24 + 1 pages", (int64_t{1} << 24) + 1, 2081376000, 19800},
  };
  for (const Case &c : cases) {
    for (bool written_natively : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (written_natively ? ", written natively" : ", written on the other order"));
      wcuhb h = sample(written_natively ? native : other);
      h.page_count = c.page_count;
      h.create_time = c.create_time;
      h.create_tz = c.create_tz;
      ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
      // Clears 48 bytes from offset 28, which are the older and the current representation, 24
      // bytes each.
      memset(g_stored.data() + 28, 0, 48);  // the file says nothing of its representation
      wcuhb back{};
      ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
      EXPECT_EQ(h.page_size, back.page_size);
      EXPECT_EQ(h.header_length, back.header_length);
      EXPECT_EQ(h.page_count, back.page_count);
      EXPECT_EQ(h.create_time, back.create_time);
      // A native header stays unset, as it came. A foreign one takes on the order that was found,
      // which its next write needs to keep the file in that order.
      if (written_natively) {
        EXPECT_TRUE(data_rep_unset(back.data_rep));
      } else {
        EXPECT_EQ(0, memcmp(back.data_rep, other.bytes, 20));
      }
    }
  }
  // A header whose numbers fit neither order is read as it stands, for the
  // open's checks to refuse.
  wcuhb h = sample(native);
  // 100 is below the 1024 bytes that vc_check_uhb demands. The read still returns 0 and hands the
  // value on, and the refusal comes from the check.
  h.page_size = 100;
  ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
  memset(g_stored.data() + 28, 0, 48);
  wcuhb back{};
  ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
  EXPECT_EQ(100, back.page_size);
  EXPECT_EQ(RC_LIB_HEADER_SHORT, vc_check_uhb(&back));
}

// The three host names lead to the same expected header apart from the host text itself. The
// password words in particular must come out alike, whichever way round the older writer stored
// them.
TEST_F(MemberHeader, OlderPackedHeadersAreWidenedAndWindowsPasswordWordsTurned) {
  for (const char *host : {"WIN32", "OS2", "SunOS"}) {
    SCOPED_TRACE(host);
    const DataRep rep = rep_of("le");
    wcuhb h = sample(rep, host);
    g_stored = python_header("old-le", h);
    wcuhb back{};
    ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
    wcuhb expected = h;
    // The packed form has no alignment gap and lacks some of the later fields, so the creation
    // time starts at 160 there instead of 168.
    memcpy(expected.create_time_raw, g_stored.data() + 160, 8);
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t *>(&expected), 512), hex(reinterpret_cast<const uint8_t *>(&back), 512));
  }
}

TEST_F(MemberHeader, HeadersWrittenByEachTargetReadOnBoth) {
  // The fixtures are this sample as each target writes it in its own
  // representation; ZYN_WRITE_HEADER_FIXTURE=<path> writes this target's.
  const DataRep native = native_data_rep();
  // Writing comes first and does not replace the check: the fixtures in the source tree are still
  // read afterwards, so new ones take part only once they have been copied there.
  if (const char *path = getenv("ZYN_WRITE_HEADER_FIXTURE")) {
    wcuhb h = sample(native);
    ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(g_stored.data()), 512);
  }
  for (const char *target : {"x86_64", "sparc64"}) {
    SCOPED_TRACE(target);
    std::ifstream in(zyntest::source_dir() + "/tests/libio/fixtures/member_header_" + target + ".bin", std::ios::binary);
    g_stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ(512u, g_stored.size());
    wcuhb back{};
    ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back, 512, kHeaderTypeV7));
    const bool big = std::string(target) == "sparc64";
    // The numbers come back native, but the representation still names the target that wrote the
    // file. The expected header is therefore built for that target and not for this host.
    wcuhb expected = sample(rep_of(big ? "be" : "le"));
    memcpy(expected.data_rep_old, expected.data_rep, 24);
    memcpy(expected.create_time_raw, g_stored.data() + 168, 8);
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t *>(&expected), 512), hex(reinterpret_cast<const uint8_t *>(&back), 512));
  }
}

// Each case changes one stored byte of a header that was sound before, so the code returned can be
// traced to that byte.
TEST_F(MemberHeader, DamagedHeadersAreRefusedWithoutTouchingMemoryBeyondThem) {
  struct Case {
    const char *what;
    int at;
    uint8_t value;
    int32_t rc;
  };
  // Of the capability bytes, 8 and 10 may be set without harm while 9 and 11 refuse the file. The
  // offsets from 52 on lie in the representation, whose lengths and alignment steer the
  // conversion.
  const Case cases[] = {
      {"capability byte 8", 8, 1, 0},
      {"capability byte 9", 9, 1, RC_LIB_REP_NOT_SUPPORTED},
      {"capability byte 10", 10, 1, 0},
      {"capability byte 11", 11, 0x80, RC_LIB_REP_NOT_SUPPORTED},
      {"unknown byte order", 52 + kDataRepByteOrder, 3, RC_LIB_HEADER_SHORT},
      {"length byte above 24", 52, 25, RC_LIB_HEADER_SHORT},
      {"float length above 8", 52 + 17, 16, RC_LIB_HEADER_SHORT},
      {"alignment past the header", 52 + kDataRepAlignment, 9, RC_LIB_REP_NOT_SUPPORTED},
      {"alignment beyond any", 52 + kDataRepAlignment, 250, RC_LIB_REP_NOT_SUPPORTED},
      {"unknown character set", 52 + kDataRepCharset, 7, RC_LIB_HEADER_SHORT},
  };
  const bool big = native_data_rep().bytes[kDataRepByteOrder] == kDataRepBigEndian;
  zyntest::GuardedBytes guarded(512);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Uses the foreign byte order so that the read has to convert and does not merely copy the
    // bytes through.
    wcuhb h = sample(rep_of(big ? "le" : "be"));
    ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
    g_stored[static_cast<size_t>(c.at)] = c.value;
    const std::vector<uint8_t> zero(512, 0);
    // The buffer is exactly 512 bytes, so a field placed too far by a damaged alignment would fall
    // outside it. Its zeros leave the caller's representation unset, which makes the damaged one
    // in the file count.
    auto *buffer = static_cast<wcuhb *>(guarded.place(static_cast<const void *>(zero.data()), 512));
    EXPECT_EQ(c.rc, vc_read_uhb(&device.pdi, nullptr, buffer, 512, kHeaderTypeV7));
  }
  // A version-7 header is 512 bytes, whatever length the caller says.
  wcuhb plain = sample(native_data_rep());
  // The length must be refused before the device is called, since the device functions above copy
  // as many bytes as they are told. 144 is right for a version-6 header but wrong for this type.
  for (const int32_t length : {-1, 0, 144, 511, 513, INT32_MAX}) {
    EXPECT_EQ(RC_INVALID_VALUE, vc_read_uhb(&device.pdi, nullptr, &plain, length, kHeaderTypeV7)) << length;
    EXPECT_EQ(RC_INVALID_VALUE, vc_write_uhb(&device.pdi, nullptr, &plain, length, kHeaderTypeV7)) << length;
  }
  // A version-6 header passes through as its 144 bytes.
  vcuhb v6{};
  memcpy(v6.v6_tag, "ZYN     ", 8);
  v6.v6_pw_word[2][3] = 0x5A;
  ASSERT_EQ(0, vc_write_uhb(&device.pdi, nullptr, &v6, 144, kHeaderTypeV6));
  ASSERT_EQ(144u, g_stored.size());
  EXPECT_EQ(0, memcmp(&v6, g_stored.data(), 144));
  vcuhb back6{};
  ASSERT_EQ(0, vc_read_uhb(&device.pdi, nullptr, &back6, 144, kHeaderTypeV6));
  EXPECT_EQ(0, memcmp(&v6, &back6, 144));
  // A device failure is passed up as it is.
  g_device_rc = RC_LIB_HOST_FAILURE;
  wcuhb h{};
  EXPECT_EQ(RC_LIB_HOST_FAILURE, vc_read_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
  EXPECT_EQ(RC_LIB_HOST_FAILURE, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
}

TEST_F(MemberHeader, AFailedConversionWritesNothing) {
  DataRep bad = native_data_rep();
  bad.bytes[kDataRepByteOrder] = 9;
  wcuhb h = sample(bad);
  // Three marker bytes stand in the store. If they are still three afterwards, the conversion
  // failed before the device write.
  g_stored.assign(3, 0xEE);
  EXPECT_EQ(RC_LIB_HEADER_SHORT, vc_write_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7));
  EXPECT_EQ(3u, g_stored.size());
}

TEST_F(MemberHeader, AnInputOpenChecksWhatItRead) {
  // `damage` is a plain function pointer; the lambdas below capture nothing and so convert to it.
  struct Case {
    const char *what;
    void (*damage)(wcuhb &);
    int32_t rc;
  };
  // The limits stand one step outside what is valid: 1023 for a page of at least 1024, 511 for a
  // header of 512. A page size beyond the upper limit has its own code, RC_NOMEM.
  const Case cases[] = {
      {"sound", [](wcuhb &) {}, 0},
      {"wrong magic", [](wcuhb &h) { h.magic[0] = 'X'; }, RC_LIB_HEADER_SHORT},
      {"page size 0", [](wcuhb &h) { h.page_size = 0; }, RC_LIB_HEADER_SHORT},
      {"negative page size", [](wcuhb &h) { h.page_size = -4096; }, RC_LIB_HEADER_SHORT},
      {"page size 1023", [](wcuhb &h) { h.page_size = 1023; }, RC_LIB_HEADER_SHORT},
      {"page size past the limit", [](wcuhb &h) { h.page_size = 0x7FFFE001; }, RC_NOMEM},
      {"header length below the header", [](wcuhb &h) { h.header_length = 511; }, RC_LIB_HEADER_SHORT},
      {"negative header length", [](wcuhb &h) { h.header_length = INT32_MIN; }, RC_LIB_HEADER_SHORT},
      {"negative page count", [](wcuhb &h) { h.page_count = -1; }, RC_LIB_HEADER_SHORT},
  };
  for (const Case &c : cases) {
    wcuhb h = sample(native_data_rep());
    c.damage(h);
    EXPECT_EQ(c.rc, vc_check_uhb(&h)) << c.what;
  }
  // Random bytes are taken for an older header and then refused.
  g_stored.assign(512, 0x5C);
  wcuhb h{};
  // The result is deliberately not looked at. What counts is that the check refuses whatever the
  // read made of these bytes.
  vc_read_uhb(&device.pdi, nullptr, &h, 512, kHeaderTypeV7);
  EXPECT_EQ(RC_LIB_HEADER_SHORT, vc_check_uhb(&h));
}

// ---- Version 6 ---------------------------------------------------------------

HeaderRequest v6_request(int32_t page_size) {
  HeaderRequest r{};
  memcpy(r.name, "LEDGER", 6);
  r.name_length = 6;
  memcpy(r.type, "DATA    ", 8);
  r.page_size = page_size;
  memcpy(r.marker, "        ", 8);
  r.passwords[0] = {2, 0x12345678u, 0};
  r.passwords[1] = {0, 0x11111111u, 0};  // no password: its code is not kept
  // The versions treat kind 1 differently. A version-6 header gives it back as kind 2 with its
  // code, while creating a version-7 header leaves the code as zero.
  r.passwords[2] = {1, 0x0BADCAFEu, 0};
  return r;
}

// Version-6 numbers are byte arrays, most significant byte first, on any host: 00 00 20 00 is
// 8192. The first three bytes are widened before the shift, so a high first byte does not run into
// the sign bit of an int.
uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void put_be32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST_F(MemberHeader, NewVersion6HeadersTakeTheirHeaderLengthFromThePageSize) {
  // From 1024 to 8192 the header is as long as the page. The sizes tried outside that range, 512
  // and 16384, both give 8192.
  const std::pair<int32_t, uint32_t> cases[] = {{512, 8192}, {1024, 1024}, {4096, 4096}, {8192, 8192}, {16384, 8192}};
  for (const auto &[page_size, header_length] : cases) {
    HeaderRequest r = v6_request(page_size);
    vcuhb v6{};
    ASSERT_EQ(&v6, hc_create_v6_header(&v6, &r));
    EXPECT_EQ(header_length, be32(v6.v6_header_length)) << page_size;
    EXPECT_EQ(0, memcmp(v6.v6_tag, "ZYN     ", 8));
    EXPECT_EQ(0, memcmp(v6.v6_name, "LEDGER  ", 8));
    EXPECT_EQ(0, memcmp(v6.v6_platform, "Sun Sparc 64bit                 ", 32));
    EXPECT_EQ(0, memcmp(v6.v6_version, "\x01\x01\x02", 3));
  }
}

TEST_F(MemberHeader, Version6PasswordsScrambleAndComeBack) {
  HeaderRequest r = v6_request(4096);
  vcuhb v6{};
  hc_create_v6_header(&v6, &r);
  // The second entry has kind 0, so its code 0x11111111 must come back as 0. The third goes in as
  // kind 1 and comes back as kind 2.
  const PasswordEntry want[3] = {{2, 0x12345678u, 0}, {0, 0, 0}, {2, 0x0BADCAFEu, 0}};
  for (int i = 0; i < 3; ++i) {
    // Holds for the empty password too: a zero code must not be stored as a plain zero.
    EXPECT_NE(want[i].code, be32(v6.v6_pw_word[i]));
    PasswordEntry e{};
    EXPECT_EQ(0, vcdecrypt(&v6, &e, i));
    EXPECT_EQ(want[i].kind, e.kind) << i;
    EXPECT_EQ(want[i].code, e.code) << i;
  }
}

TEST_F(MemberHeader, Version6ToVersion7AndBackKeepsEveryField) {
  HeaderRequest r = v6_request(4096);
  memcpy(r.marker, "YZBENC01", 8);
  vcuhb v6{};
  hc_create_v6_header(&v6, &r);
  put_be32(v6.v6_page_count, 0xFFFFFFFEu);  // -2: sign-extended into the wide count
  // Creation times from 2028 on and past 2038 widen without wrapping.
  for (const uint32_t created : {0u, 1900000000u, 0xF0000000u}) {
    SCOPED_TRACE(created);
    put_be32(v6.v6_create, created);
    // Done after the new creation time is in place, so the words belong to the header that is
    // converted next.
    for (int i = 0; i < 3; ++i) vcencrypt(&v6, &r.passwords[i], i);
    wcuhb v7{};
    ASSERT_EQ(0, hc_vcuhb_to_wcuhb(&v6, &v7));
    // 0xF0000000 would be negative as a signed 32-bit number. It is widened as unsigned before the
    // epoch shift is added, so the sum stays positive.
    EXPECT_EQ(static_cast<double>(int64_t{created} + kV6EpochShift), v7.create_time);
    // The page count is signed, unlike the creation time: 0xFFFFFFFE becomes -2 and not
    // 4294967294.
    EXPECT_EQ(-2, v7.page_count);
    EXPECT_EQ(4096, v7.page_size);
    EXPECT_EQ(0, memcmp(v7.magic, "ZYN FILE", 8));
    EXPECT_EQ(0, memcmp(v7.enc_marker, "YZBENC01", 8));
    // The eight characters of the old name keep their blanks, but the bytes after them are zero. A
    // header made by vc_create_uhb is padded with blanks to its full 32.
    EXPECT_EQ(0, memcmp(v7.mem_name, "LEDGER  \0\0\0\0", 12));
    // The salt equals bytes 172 to 175, the last four of the creation time that starts at 168. It
    // depends on that time, so the two have to be set together.
    EXPECT_EQ(0, memcmp(v7.salt, reinterpret_cast<const uint8_t *>(&v7) + 172, 4));
    EXPECT_EQ(0x12345678u, vc_uhb_password(&v7, 0));
    EXPECT_EQ(0u, vc_uhb_password(&v7, 1));
    EXPECT_EQ(0x0BADCAFEu, vc_uhb_password(&v7, 2));
    EXPECT_EQ(v7.create_tz, static_cast<double>(get_offset()));
    vcuhb again{};
    hc_wcuhb_to_vcuhb(&v7, &again);
    // Goes over the whole 144 bytes, so it also covers the fields that are not checked one by one
    // above.
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t *>(&v6), 144), hex(reinterpret_cast<const uint8_t *>(&again), 144));
  }
}

TEST_F(MemberHeader, Version6HeadersThatCannotBeReadAreRefused) {
  HeaderRequest r = v6_request(4096);
  vcuhb v6{};
  hc_create_v6_header(&v6, &r);
  wcuhb v7{};
  memcpy(v6.v6_tag, "ZYX", 3);
  EXPECT_EQ(RC_LIB_HEADER_SHORT, hc_vcuhb_to_wcuhb(&v6, &v7));
  // The tag is repaired first, so that the next refusal can come only from the partition flag.
  memcpy(v6.v6_tag, "ZYN", 3);
  v6.v6_flags = kV6Partitioned;
  // Starts before the call so that both lines are caught. The whole list is compared, so an
  // additional line would fail the test as well.
  zyntest::LogLineCapture lines;
  EXPECT_EQ(RC_LIB_PARTITIONED, hc_vcuhb_to_wcuhb(&v6, &v7));
  const std::vector<std::string> want = {"ERROR: This file is part of a partitioned file.",
                                         "       You must convert this file before reading it."};
  EXPECT_EQ(want, zyntest::log_lines());
}

// ---- Version-7 creation ------------------------------------------------------

TEST_F(MemberHeader, ANewVersion7HeaderIsFilledFieldByField) {
  struct Case {
    int32_t offset, page_size, header_length, page_size_after;
  };
  // An offset of 4096 or 16384 becomes the header length as it is, while 0 and 2048 give 8192. A
  // page size of 0 or below is replaced by 8192.
  const Case cases[] = {{0, 4096, 8192, 4096}, {2048, 0, 8192, 8192}, {4096, -5, 4096, 8192}, {16384, 65536, 16384, 65536}};
  for (const Case &c : cases) {
    HeaderRequest r = v6_request(c.page_size);
    r.offset = c.offset;
    r.engine = 0;
    // The request holds 64 bits and the header 32: only the low half, 5, is kept, and the sevens
    // above it are dropped.
    r.attr_word4 = 0x7777777700000005LL;
    wcuhb h{};
    const int64_t before = time(nullptr);
    ASSERT_EQ(0, vc_create_uhb(&h, &r));
    EXPECT_EQ(c.header_length, h.header_length) << c.offset;
    EXPECT_EQ(c.page_size_after, h.page_size);
    // The size chosen is written back into the request too, so the caller goes on with the same
    // value as the header.
    EXPECT_EQ(c.page_size_after, r.page_size);
    EXPECT_EQ(0, memcmp(h.mem_name, "LEDGER                          ", 32));
    EXPECT_EQ(0, memcmp(h.release, "9.40M8P2", 8));
    EXPECT_EQ(5, h.attr_word4);
    EXPECT_EQ(0, h.hdr_flags);
    EXPECT_EQ(h.create_tz, static_cast<double>(get_offset()));
    // Header times are local: the Unix time moved to the header's epoch, plus the zone offset in
    // seconds. Five seconds of slack cover the time between the clock reading and the call.
    const double now = static_cast<double>(before + kV6EpochShift) + h.create_tz;
    EXPECT_LE(std::fabs(h.create_time - now), 5.0);
    EXPECT_EQ(0, memcmp(h.salt, reinterpret_cast<const uint8_t *>(&h) + 172, 4));
    // A zero code is stored as the salt XOR the mask.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(h.salt[j] ^ kHeaderPasswordMask[j], h.pw_word[4 + j]);
    EXPECT_EQ(0x12345678u, vc_uhb_password(&h, 0));
    EXPECT_EQ(0u, vc_uhb_password(&h, 2));  // kind 1 is not kept in a version-7 header
  }
  HeaderRequest r = v6_request(4096);
  // The name field holds 32 characters, so a length of 33 is refused and not cut off. The length
  // is set back below because the same request is used again.
  r.name_length = 33;
  wcuhb h{};
  EXPECT_EQ(WZ_TARGET_TOO_SMALL, vc_create_uhb(&h, &r));
  r.name_length = 6;
  const DataRep ebcdic = rep_of("ebcdic");
  memcpy(r.data_rep, ebcdic.bytes, 24);
  ASSERT_EQ(0, vc_create_uhb(&h, &r));
  // The flag follows the character set: the requests above named no representation and got 0, the
  // EBCDIC one gets 1.
  EXPECT_EQ(1, h.hdr_flags);
}

// ---- The local offset --------------------------------------------------------

TEST_F(MemberHeader, TheLocalOffsetAgreesWithPythonsDatetime) {
  struct Case {
    const char *zone;
    int64_t instant;
  };
  // Each zone with summer time is asked on both sides of its change. Paris moves between 3600 and
  // 7200 seconds, Lord Howe between 37800 and 39600, so a shift assumed to be a full hour would
  // fail there.
  const Case cases[] = {
      {"Europe/Paris", 1751500800},        // 2025-07-03: summer time
      {"Europe/Paris", 1767225600},        // 2026-01-01
      {"Australia/Lord_Howe", 1767225600}, // summer: half an hour ahead
      {"Australia/Lord_Howe", 1751500800},
      {"UTC", 1767225600},
  };
  for (const Case &c : cases) {
    bool ok = false;
    // Prints two offsets, one for the given instant and one for now, because vc_offset_at takes an
    // instant while get_offset works from the present time.
    const std::string out = zyntest::run_python(
        "import datetime,sys\nfrom zoneinfo import ZoneInfo\n"
        "t=datetime.datetime.fromtimestamp(int(sys.argv[2]),ZoneInfo(sys.argv[1]))\n"
        "n=datetime.datetime.now(ZoneInfo(sys.argv[1]))\n"
        "print(int(t.utcoffset().total_seconds()),int(n.utcoffset().total_seconds()))",
        {c.zone, std::to_string(c.instant)}, &ok);
    ASSERT_TRUE(ok) << out;
    int at = 0, now = 0;
    ASSERT_EQ(2, sscanf(out.c_str(), "%d %d", &at, &now));
    zyntest::ScopedEnv env({{"TZ", std::string(c.zone)}});
    // The C library keeps the zone it last loaded, so tzset has to follow the change of TZ before
    // an offset is asked for.
    tzset();
    EXPECT_EQ(at, vc_offset_at(c.instant)) << c.zone << " " << c.instant;
    EXPECT_EQ(now, get_offset()) << c.zone;
    HeaderRequest r = v6_request(4096);
    wcuhb h{};
    ASSERT_EQ(0, vc_create_uhb(&h, &r));
    EXPECT_EQ(static_cast<double>(now), h.create_tz) << c.zone;
    // The variable is put back first and tzset called after it; the other way round, this case's
    // zone would stay loaded.
    env.restore();
    tzset();
  }
}

}  // namespace
