// The pipe back end's transfers: writes in pieces and complete reads, each
// host call outside the scheduler unless synchronous I/O was asked for (a
// pipe can wait for ever, however few tasks run), and a peer that went away
// never ends the process with SIGPIPE. Host reads and writes go through the
// host layer's call table, so tests can make them fail.
#include <cerrno>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "disk_internal.h"
#include "host/host_calls.h"
#include "host/pipe_peers.h"
#include "libio_headers.h"
#include "libio_host.h"
#include "libio_datarep.h"
#include "options_services.h"
#include "pipe_internal.h"
#include "rc_libio.h"

using namespace zyn::libio;
using zyn::extio::hx_host_calls;

namespace {

constexpr char kZeros[kPipePiece] = {};

int32_t failed_member(const HC_FCB *fcb, int32_t number) {
  static const MemberRef kNone{};
  return pipe_failure(number, fcb && fcb->owner ? &fcb->owner->member_ref : &kNone, nullptr);
}

uint32_t big_endian_32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

namespace zyn::libio {

bool pipe_io_split() {
  const VC_GCB *g = vc_gcb();
  return g && !g->sync_io;
}

const char *pipe_zeros() { return kZeros; }

int32_t pipe_failure(int32_t number, const void *first, const void *second) {
  char text[200] = {};
  const GCB *g = v_global_gcb_anchor;
  const MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvMessageString]) {
    const int32_t n = reinterpret_cast<vy_msg_str_fn>(mv->slot[kMvMessageString])(
        text, static_cast<int32_t>(sizeof text) - 1, kLibMessageSet, number, first, second);
    if (n < 0) text[sizeof text - 1] = '\0';
  }
  wrmksub(1, text, static_cast<uint64_t>(strlen(text) + 1));
  return RC_INTERNAL;
}

int64_t stream_header_length(const void *header, int32_t size) {
  const auto *bytes = static_cast<const uint8_t *>(header);
  if (size == static_cast<int32_t>(sizeof(vcuhb))) return big_endian_32(bytes + offsetof(vcuhb, v6_header_length));
  if (size != static_cast<int32_t>(sizeof(wcuhb))) return -1;
  const uint8_t order = bytes[offsetof(wcuhb, data_rep) + kDataRepByteOrder];
  const uint8_t *field = bytes + offsetof(wcuhb, header_length);
  if (order == kDataRepBigEndian) return static_cast<int32_t>(big_endian_32(field));
  if (order == kDataRepLittleEndian)
    return static_cast<int32_t>(static_cast<uint32_t>(field[3]) << 24 | static_cast<uint32_t>(field[2]) << 16 |
                                static_cast<uint32_t>(field[1]) << 8 | field[0]);
  int32_t native;  // a header of no given representation is this host's
  memcpy(&native, field, sizeof native);
  return native;
}

}  // namespace zyn::libio

extern "C" {

int32_t pipe_write(HC_FCB *fcb, const void *data, int64_t length) {
  if (!fcb || length < 0 || (length > 0 && !data)) return RC_LIB_HOST_FAILURE;
  const char *bytes = static_cast<const char *>(data);
  const bool split = pipe_io_split();
  int64_t done = 0;
  bool failed = false;
  {
    zyn::extio::SigpipeHeld held;
    while (done < length && !failed) {
      const int64_t piece = length - done < kPipePiece ? length - done : kPipePiece;
      // A write a signal cut short after some bytes went goes on with the
      // rest; only one that moved nothing ends the transfer.
      const ssize_t n = zyn::extio::host_call_split_if(
          split, [&] { return hx_host_calls().write(fcb->fd, bytes + done, static_cast<size_t>(piece)); });
      if (n > 0) {
        done += n;
        continue;
      }
      held.write_failed(n < 0 ? errno : 0);
      failed = true;
    }
  }
  return failed ? failed_member(fcb, kPipeWriteMessage) : 0;
}

int32_t pipe_read(HC_FCB *fcb, void *buffer, int64_t length) {
  if (!fcb || length < 0 || (length > 0 && !buffer)) return RC_LIB_HOST_FAILURE;
  char *bytes = static_cast<char *>(buffer);
  const bool split = pipe_io_split();
  int64_t done = 0;
  while (done < length) {
    const ssize_t n = zyn::extio::host_call_split_if(
        split, [&] { return hx_host_calls().read(fcb->fd, bytes + done, static_cast<size_t>(length - done)); });
    if (n > 0) {
      done += n;
      continue;
    }
    if (done == 0) return n == 0 ? RC_LIB_END_OF_DATA : RC_LIB_HEADER_SHORT;
    // A peer that ends the stream inside a transfer has lost data: never
    // the clean end of the member.
    return failed_member(fcb, kPipeReadMessage);
  }
  return 0;
}

}  // extern "C"
