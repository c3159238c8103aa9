// Member headers and tape header blocks under fuzzing: a version-7 header
// read from a device in any representation (its data representation
// converted by the data-representation stand-in, reached through the
// destination table as a supervisor's module would be), a version-6 header
// turned into a version-7 one, a header converted between two given
// representations, a tape's header block in the current, older or
// version-6 layouts, and an emulated tape volume of any bytes read, spaced,
// written and its header blocks read as a library reads them. Layout:
// [routine][three bytes of choices] then the bytes read (for a volume: the
// count of moves, the moves, then the image).
#include <fcntl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "conversion.h"
#include "extio_tape_device.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "libio_headers.h"
#include "rc_libio.h"
#include "tape_block.h"

namespace {

using zyn::libio::HC_TPCB;

// The header block the library gives a tape without a block size of its own.
constexpr size_t kLibraryHeaderBlock = 1024;

// The data-representation services (destination 2) in their slots, and a
// use byte for every destination, as the stubs reach them.
constexpr int kRepDestination = 2;
void *g_rep_vector[14];
void *g_destinations[kRepDestination + 1];
uint8_t g_use[64];
GCB g_gcb{};

void boot_representations() {
  g_rep_vector[3] = reinterpret_cast<void *>(&zynkob::wzxopen);
  g_rep_vector[4] = reinterpret_cast<void *>(&zynkob::wzxexec);
  g_rep_vector[5] = reinterpret_cast<void *>(&zynkob::wzxclos);
  g_rep_vector[6] = reinterpret_cast<void *>(&zynkob::wzxinqt);
  g_rep_vector[11] = reinterpret_cast<void *>(&zynkob::wzxncap);
  g_rep_vector[12] = reinterpret_cast<void *>(&zynkob::wzxv829);
  g_rep_vector[13] = reinterpret_cast<void *>(&zynkob::wzxv928);
  g_destinations[kRepDestination] = g_rep_vector;
  g_gcb.dest_table = g_destinations;
  g_gcb.use_array = g_use;
  v_global_gcb_anchor = &g_gcb;
}

// The bytes the device hands back for a header, at most the length read.
struct DeviceHeader {
  const uint8_t *bytes;
  size_t size;
};
DeviceHeader g_device;

int32_t device_read_uhb(HC_FCB *, void *buffer, int32_t length) {
  if (g_device.size < static_cast<size_t>(length)) return RC_LIB_HEADER_SHORT;
  memcpy(buffer, g_device.bytes, static_cast<size_t>(length));
  return 0;
}

// A header that passed the device read is one the open can judge.
void require_judged(const wcuhb *h) {
  const int32_t rc = vc_check_uhb(h);
  REQUIRE(rc == 0 || rc == RC_NOMEM || rc == RC_LIB_HEADER_SHORT);
}

void read_v7(const uint8_t *choices, const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  HcDeviceRow row{};
  row.read_uhb = device_read_uhb;
  VC_PDI pdi{};
  pdi.device_vector = &row;
  pdi.engine = choices[0] % 5 - 1;
  g_device = {static_cast<const uint8_t *>(blocks.copy(data, size)), size};
  auto *h = reinterpret_cast<wcuhb *>(blocks.zeroed(kWcuhbBytes));
  // The representation the caller wants the header read in, when it asks.
  if (choices[1] & 1 && size >= kWcuhbBytes + sizeof h->data_rep)
    memcpy(h->data_rep, data + kWcuhbBytes, sizeof h->data_rep);
  const int32_t type = choices[1] & 2 ? kHeaderTypeV6 : kHeaderTypeV7;
  const int32_t length = type == kHeaderTypeV7 ? kWcuhbBytes : kVcuhbBytes;
  if (vc_read_uhb(&pdi, nullptr, h, length, type) != 0) return;
  if (type == kHeaderTypeV7) require_judged(h);
}

void v6_to_v7(const uint8_t *data, size_t size) {
  if (size < kVcuhbBytes) return;
  zynfuzz::Blocks blocks;
  const auto *v6 = static_cast<const vcuhb *>(blocks.copy(data, kVcuhbBytes));
  auto *v7 = reinterpret_cast<wcuhb *>(blocks.zeroed(kWcuhbBytes));
  if (hc_vcuhb_to_wcuhb(v6, v7) != 0) return;
  require_judged(v7);
  // Back to version 6 and forth again: the same member and sizes.
  auto *again6 = reinterpret_cast<vcuhb *>(blocks.zeroed(kVcuhbBytes));
  auto *again7 = reinterpret_cast<wcuhb *>(blocks.zeroed(kWcuhbBytes));
  hc_wcuhb_to_vcuhb(v7, again6);
  if (hc_vcuhb_to_wcuhb(again6, again7) != 0) return;
  REQUIRE(memcmp(again7->mem_name, v7->mem_name, sizeof v7->mem_name) == 0);
  REQUIRE(again7->page_size == v7->page_size && again7->page_count == v7->page_count);
}

void convert(const uint8_t *data, size_t size) {
  constexpr size_t kRep = 24;
  if (size < kWcuhbBytes + 2 * kRep) return;
  zynfuzz::Blocks blocks;
  auto *h = static_cast<wcuhb *>(blocks.copy(data, kWcuhbBytes));
  const auto *from = static_cast<const uint8_t *>(blocks.copy(data + kWcuhbBytes, kRep));
  const auto *to = static_cast<const uint8_t *>(blocks.copy(data + kWcuhbBytes + kRep, kRep));
  const int32_t rc = vc_convert_uhb(h, from, to);
  REQUIRE(rc == 0 || rc == RC_LIB_HEADER_SHORT);
}

// A header block as a tape delivers it, in blocks of the size the library
// reads: the current layout (and its older forms) or a version-6 header
// that becomes one.
void tape_block(const uint8_t *choices, const uint8_t *data, size_t size) {
  zynfuzz::Blocks blocks;
  const size_t block_size = choices[0] & 1 ? zyn::libio::kV6TapeBytes : zyn::libio::kThdrBytes;
  const size_t block_room = block_size + (choices[1] % 4) * 8;
  if (size < block_room) return;
  HC_TPCB t{};
  VC_PDI pdi{};
  pdi.engine = choices[2] % 5 - 1;
  t.pdi = &pdi;
  t.hdr_block = static_cast<uint8_t *>(blocks.copy(data, block_room));
  t.hdr_block_size = block_room;
  t.member_hdr = reinterpret_cast<uint8_t *>(blocks.zeroed(block_room));
  t.member_hdr_size = block_room;
  t.device_path = blocks.zeroed(1);
  zyn::libio::hc_606_test(t.hdr_block);
  const bool header = choices[0] & 1 ? zyn::libio::convert_v6_thdr_in(&t) == 0
                                     : zyn::libio::normalise_thdr(t.hdr_block, t.hdr_block_size);
  if (!header) return;
  // What passed is a header of the current layout in this host's order,
  // within the ranges the control block keeps.
  const uint8_t *b = t.hdr_block;
  REQUIRE(memcmp(b, "THDR", 4) == 0 && zyn::libio::thdr_get32(b, zyn::libio::kThdrOrder) == 1);
  const int64_t volume = zyn::libio::thdr_get64(b, zyn::libio::kThdrVolume);
  const int64_t file = zyn::libio::thdr_get64(b, zyn::libio::kThdrFile);
  REQUIRE(volume >= 1 && volume <= INT32_MAX && file >= 0 && file <= INT32_MAX);
  REQUIRE(zyn::libio::thdr_get64(b, zyn::libio::kThdrPages) >= 0);
  REQUIRE(zyn::libio::thdr_name_len(b) <= static_cast<int32_t>(zyn::libio::kThdrNameBytes));
  // A normalised header is normalised again unchanged.
  uint8_t *copy = static_cast<uint8_t *>(blocks.copy(b, zyn::libio::kThdrBytes));
  REQUIRE(zyn::libio::normalise_thdr(copy, zyn::libio::kThdrBytes));
  REQUIRE(memcmp(copy, b, zyn::libio::kThdrBytes) == 0);
}

// The image of the emulated volume, in a folder of the process's own that
// goes when it ends.
const std::string &volume_image() {
  static const std::string path = [] {
    static char folder[] = "/tmp/fuzz_member_headers.XXXXXX";
    if (!mkdtemp(folder)) abort();
    atexit([] {
      unlink((std::string(folder) + "/volume").c_str());
      rmdir(folder);
    });
    return std::string(folder) + "/volume";
  }();
  return path;
}

// What a tape call may answer: a count within the room, or -1 with the
// errors the device gives.
void require_tape_answer(ssize_t rc, size_t room) {
  REQUIRE((rc >= 0 && static_cast<size_t>(rc) <= room) ||
          (rc == -1 && (errno == EIO || errno == ENOMEM || errno == ENOSPC || errno == EBADF || errno == EINVAL)));
}

void volume(const uint8_t *choices, const uint8_t *data, size_t size) {
  if (size < 1) return;
  const size_t moves = data[0] % 17;
  if (size < 1 + moves) return;
  const uint8_t *move = data + 1;
  const std::string &image = volume_image();
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) abort();
  const size_t image_size = size - 1 - moves;
  if (image_size && write(fd, move + moves, image_size) != static_cast<ssize_t>(image_size)) abort();
  close(fd);
  const char *images[] = {image.c_str()};
  const char *device = "/fuzz/tape0";
  if (zyn_tape_map_device(device, images, 1, choices[0] & (ZYN_TAPE_READ_ONLY | ZYN_TAPE_STREAMING)) != 0) abort();
  const int td = zyn_tape_open(device, choices[0] & 4 ? O_RDWR : O_RDONLY);
  if (td < 0) return;
  zynfuzz::Blocks blocks;
  VC_PDI pdi{};
  pdi.engine = choices[1] % 5 - 1;
  for (size_t i = 0; i < moves; i++) {
    const uint8_t m = move[i];
    const int count = 1 + (m >> 6);
    switch (m & 15) {
      case 0:
      case 1: {
        const size_t room = (m >> 4) * 37u;
        char *buffer = blocks.zeroed(room);
        require_tape_answer(zyn_tape_read(td, buffer, room), room);
        break;
      }
      case 2: require_tape_answer(zyn_tape_op(td, MTFSR, count), 0); break;
      case 3: require_tape_answer(zyn_tape_op(td, MTBSR, count), 0); break;
      case 4: require_tape_answer(zyn_tape_op(td, MTFSF, count), 0); break;
      case 5: require_tape_answer(zyn_tape_op(td, MTBSF, count), 0); break;
      case 6: require_tape_answer(zyn_tape_op(td, MTREW, 1), 0); break;
      case 7: require_tape_answer(zyn_tape_op(td, MTEOM, 1), 0); break;
      case 8: require_tape_answer(zyn_tape_op(td, MTWEOF, count), 0); break;
      case 9: {
        // A block written is read back the same after one block back.
        const size_t n = 1 + (m >> 4) * 11u;
        char *block = blocks.zeroed(n);
        memset(block, m, n);
        if (zyn_tape_write(td, block, n) != static_cast<ssize_t>(n)) break;
        if (zyn_tape_op(td, MTBSR, 1) != 0) break;
        char *back = blocks.zeroed(n);
        REQUIRE(zyn_tape_read(td, back, n) == static_cast<ssize_t>(n) && memcmp(back, block, n) == 0);
        break;
      }
      default: {
        // A header block as the library reads it, in a block of a size the
        // library gives a tape (its block size or 1,024 bytes, never less
        // than a version-6 header's 176) and a member header of at least
        // the engine's header.
        zyn::libio::HC_TPCB t{};
        t.pdi = &pdi;
        t.fd = td;
        t.device_path = blocks.zeroed(1);
        t.hdr_block_size = m & 1 ? zyn::libio::kV6TapeBytes : kLibraryHeaderBlock;
        t.hdr_block = reinterpret_cast<uint8_t *>(blocks.zeroed(t.hdr_block_size));
        const size_t engine_header = zyn::libio::tape_is_v6(&t) ? zyn::libio::kV6TapeBytes : kWcuhbBytes;
        t.member_hdr_size = t.hdr_block_size > engine_header ? t.hdr_block_size : engine_header;
        t.member_hdr = reinterpret_cast<uint8_t *>(blocks.zeroed(t.member_hdr_size));
        if (zyn::libio::readhdr(&t) == 0 && (t.position == zyn::libio::kPosHeader || t.position == zyn::libio::kPosEnd))
          REQUIRE(t.volume >= 1 && t.file_no >= 0 && memcmp(t.hdr_block, "THDR", 4) == 0);
        break;
      }
    }
  }
  REQUIRE(zyn_tape_close(td) == 0 || errno == EIO || errno == ENOSPC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  if (v_global_gcb_anchor != &g_gcb) boot_representations();
  switch (data[0] % 5) {
    case 0: read_v7(data + 1, data + 4, size - 4); break;
    case 1: v6_to_v7(data + 4, size - 4); break;
    case 2: convert(data + 4, size - 4); break;
    case 3: tape_block(data + 1, data + 4, size - 4); break;
    default: volume(data + 1, data + 4, size - 4); break;
  }
  return 0;
}
