// Byte files: a stream of bytes over a page file of their own, one page
// held at a time. A fetch brings the page of the byte position into the
// held buffer: by reading it (wmread) or, for writes, by having the page
// file hand it out for filling (wmwrite), which makes a new page when the
// stream grows.
#include <cstring>

#include "memfile_internal.h"

namespace zyn::memfiles {

namespace {

// The member buffer that holds a spilled page, marked modified after a write.
void mark_modified(MemFile *f) {
  MemFile *pf = f->page_file;
  if (f->held_page <= kMemFileBlocks || !pf->spill) return;
  if (WCBC *b = spill_block_of(pf->spill, f->held_page - kMemFileBlocks)) b->flags |= WCBC_DIRTY;
}

int32_t fetch(MemFile *f, bool write) {
  const int64_t page = f->byte_position / f->page_length + 1;
  const bool read_needed = (f->state & MEMFILE_FETCH_READ) || !f->page_buffer || f->held_page != page;
  if (read_needed) {
    MemFile *pf = f->page_file;
    if (int32_t rc = page_point(pf, page)) return rc;
    void *buffer = nullptr;
    if (int32_t rc = page_transfer(pf, &buffer, 1, write)) return rc;
    f->page_buffer = static_cast<char *>(buffer);
    f->held_page = page;
  }
  f->page_offset = f->byte_position % f->page_length;
  f->state = 0;
  return 0;
}

}  // namespace

int32_t byte_transfer(MemFile *f, char *data, int64_t count, bool write) {
  if (f->page_length <= 0) return WM_RC_BADCOUNT;
  if (!write && f->byte_position >= f->byte_size) return WM_RC_EOF;
  if (count < 1) return 0;
  if (!data) return WM_RC_BADCOUNT;
  if (count > INT64_MAX - f->byte_position) return WM_RC_BADCOUNT;
  while (count > 0) {
    if ((f->state & MEMFILE_FETCH_DUE) || f->page_offset >= f->page_length) {
      if (!(f->state & MEMFILE_FETCH_DUE)) f->state = MEMFILE_FETCH_DUE | MEMFILE_FETCH_READ;
      if (int32_t rc = fetch(f, write)) return rc;
    }
    const int64_t room = f->page_length - f->page_offset;
    const int64_t piece = count < room ? count : room;
    if (write) {
      memcpy(f->page_buffer + f->page_offset, data, static_cast<size_t>(piece));
      mark_modified(f);
    } else {
      memcpy(data, f->page_buffer + f->page_offset, static_cast<size_t>(piece));
    }
    data += piece;
    count -= piece;
    f->page_offset += piece;
    f->byte_position += piece;
    if (f->byte_position > f->byte_size) f->byte_size = f->byte_position;
  }
  return 0;
}

int32_t byte_point(MemFile *f, int64_t position) {
  if (position == -2) {
    const int32_t rc = page_point(f->page_file, -2);
    f->byte_position = 0;
    f->byte_size = 0;
    f->page_buffer = nullptr;
    f->held_page = 0;
    f->page_offset = f->page_length;
    f->state = 0;
    return rc;
  }
  if (position == -1) position = f->byte_size;
  if (position < 0) return WM_RC_BADPOS;
  if (f->page_length <= 0) return WM_RC_BADCOUNT;
  const int64_t page = position / f->page_length + 1;
  if (int32_t rc = page_point(f->page_file, page)) return rc;
  f->byte_position = position;
  f->page_offset = position % f->page_length;
  f->state = MEMFILE_FETCH_DUE | (page != f->held_page ? MEMFILE_FETCH_READ : 0);
  return 0;
}

}  // namespace zyn::memfiles
