// The pipe back end's stream: the member header and its zero padding, then
// the pages strictly in order. A reader may skip forward but never back; a
// writer may not leave a gap. Any failure leaves the file position at -1,
// so the member cannot go on.
#include <cstdint>
#include <cstring>
#include <string>

#include "disk_internal.h"
#include "libio_debug.h"
#include "libio_headers.h"
#include "libio_internal.h"
#include "member_files.h"
#include "options_services.h"
#include "pipe_internal.h"
#include "rc_libio.h"
#include "system_storage.h"

using namespace zyn::libio;

namespace {

wcuhb *header_of(const HC_FCB *f) { return f && f->owner ? f->owner->header : nullptr; }

void lose_position(WCPF *w) {
  if (w) w->file_position = -1;
}

}  // namespace

namespace zyn::libio {

int32_t pipe_out_of_order(const WCPF *wcpf, int32_t number, int64_t page, int64_t expected) {
  const MemberRef &m = wcpf->member_ref;
  const int64_t name_len = m.name_len > 0 && m.name_len <= 32 ? m.name_len : 0;
  const std::string format = message_format(kLibMessageSet, number);
  if (!format.empty())
    task_log(format.c_str(), static_cast<uint64_t>(name_len), m.name, static_cast<uint64_t>(page),
             static_cast<uint64_t>(expected));
  MemberRef edited{};
  edit_member(wcpf, &edited);
  wrmksub(2, &page, uint64_t{8}, &edited, uint64_t{sizeof edited});
  return RC_LIB_PAST_END;
}

}  // namespace zyn::libio

extern "C" {

int32_t hc_pipe_write_uhb(HC_FCB *fcb, const void *header, int32_t length) {
  if (!fcb || !header || length <= 0) return RC_LIB_HOST_FAILURE;
  if (fcb->header_done) return 0;
  WCPF *w = fcb->owner;
  const int64_t padding = stream_header_length(header, length) - length;
  int32_t rc = pipe_write(fcb, header, length);
  for (int64_t left = padding; rc == 0 && left > 0; left -= kPipePiece)
    rc = pipe_write(fcb, pipe_zeros(), left < kPipePiece ? left : kPipePiece);
  if (rc != 0) {
    lose_position(w);
    return rc;
  }
  if (w) {
    w->file_position = 1;
    w->flags &= ~WCPF_HEADER_DIRTY;
  }
  fcb->header_done = 1;
  return 0;
}

int32_t hc_pipe_read_uhb(HC_FCB *fcb, void *buffer, int32_t length) {
  if (!fcb || !buffer || length <= 0) return RC_LIB_HOST_FAILURE;
  WCPF *w = fcb->owner;
  auto fail = [&](int32_t rc) {
    lose_position(w);
    return rc;
  };
  if (int32_t rc = pipe_read(fcb, buffer, length)) return fail(rc);
  if (w) w->file_position = 1;
  // The number of pages is learned by reading to the end. All ones is -1
  // in either byte order.
  if (length == static_cast<int32_t>(sizeof(wcuhb))) memset(&static_cast<wcuhb *>(buffer)->page_count, 0xff, 8);
  if (length == static_cast<int32_t>(sizeof(vcuhb))) memset(static_cast<vcuhb *>(buffer)->v6_page_count, 0xff, 4);
  const int64_t padding = stream_header_length(buffer, length) - length;
  if (padding > kPipePiece) return fail(RC_LIB_HEADER_SHORT);
  if (padding <= 0) return 0;
  void *sink = zyn::extio::system_alloc(static_cast<size_t>(padding));
  if (!sink) return fail(RC_NOMEM);
  const int32_t rc = pipe_read(fcb, sink, padding);
  zyn::extio::system_free(sink, static_cast<size_t>(padding));
  return rc ? fail(rc) : 0;
}

int32_t hc_pipe_write(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count) {
  WCPF *w = fcb ? fcb->owner : nullptr;
  const wcuhb *h = header_of(fcb);
  if (!w || !h || !data || page < 1 || count < 1 || h->page_size <= 0 || count > INT64_MAX / h->page_size)
    return RC_LIB_HOST_FAILURE;
  // After a failure the stream is broken: nothing more goes into it.
  if (w->file_position < 1) return RC_LIB_FILE_FAILED;
  if (page != w->file_position) return pipe_out_of_order(w, kPipeWriteOrderMessage, page, w->file_position);
  if (int32_t rc = pipe_write(fcb, data, count * h->page_size)) {
    lose_position(w);
    return rc;
  }
  for (WCBC *b = first; b; b = b->chain) {
    b->flags &= ~WCBC_DIRTY;
    w->file_position = b->page + 1;
  }
  if (!first) w->file_position = page + count;
  if (w->highest_page < w->file_position - 1) w->highest_page = w->file_position - 1;
  return 0;
}

int32_t hc_pipe_read_page(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                          uint32_t flags) {
  WCPF *w = fcb ? fcb->owner : nullptr;
  const wcuhb *h = header_of(fcb);
  if (!w || !h || !data || !*data || page < 1 || count < 1 || h->page_size <= 0 ||
      count > INT64_MAX / h->page_size)
    return RC_LIB_HOST_FAILURE;
  auto fail = [&](int32_t rc) {
    lose_position(w);
    for (WCBC *b = first; b; b = b->chain) {
      b->flags &= ~WCBC_BUSY;
      b->page = 0;
      b->spare1 = b->spare2 = 0;
    }
    return rc;
  };
  if (w->file_position < 1) return fail(RC_LIB_FILE_FAILED);
  if (page < w->file_position)
    return fail(pipe_out_of_order(w, kPipeReadOrderMessage, page, w->file_position));
  while (w->file_position < page) {
    if (int32_t rc = pipe_read(fcb, *data, h->page_size)) return fail(rc);
    ++w->file_position;
  }
  vc_wcio_trace(wclf, w, first, page, (flags & 0x20) ? '1' : 'R');
  // Page by page: a stream that ends between pages ends the member, one
  // that ends inside a page has lost data.
  for (int64_t i = 0; i < count; ++i)
    if (int32_t rc = pipe_read(fcb, *data + i * h->page_size, h->page_size)) return fail(rc);
  const bool enciphered = marks_enciphered(h->enc_marker);
  for (WCBC *b = first; b; b = b->chain) {
    b->flags &= ~WCBC_BUSY;
    w->file_position = b->page + 1;
    if (enciphered) b->enciphered = 1;
  }
  if (!first) w->file_position = page + count;
  const int64_t last = w->file_position - 1;
  if (last > w->page_count) w->page_count = last;
  if (last > w->highest_page) w->highest_page = last;
  return 0;
}

}  // extern "C"
