// The age list of a member file's buffer blocks. Blocks are reused from the
// head; `age_mark` is where a page read at random goes, `age_mid` where a
// page leaves the sequential look-ahead, so pages read ahead and not yet
// used stay between `age_mid` and the tail.
#include "libio_buffers.h"
#include "options_services.h"

namespace {

void require(const WCBC *block, const char *step) {
  if (!block) wynever(0, step, "BCB pointer NULL.");
}

void make_only(WCPF *f, WCBC *b) {
  b->age_next = b->age_prev = nullptr;
  f->age_head = f->age_tail = b;
}

void insert_after(WCPF *f, WCBC *at, WCBC *b) {
  b->age_prev = at;
  b->age_next = at->age_next;
  if (at->age_next)
    at->age_next->age_prev = b;
  else
    f->age_tail = b;
  at->age_next = b;
}

void insert_before(WCPF *f, WCBC *at, WCBC *b) {
  b->age_next = at;
  b->age_prev = at->age_prev;
  if (at->age_prev)
    at->age_prev->age_next = b;
  else
    f->age_head = b;
  at->age_prev = b;
}

}  // namespace

extern "C" {

void vc_age_add_head(WCPF *f, WCBC *b) {
  require(b, "WCAGENEW");
  if (!f->age_head) {
    make_only(f, b);
    f->age_mark = b;
    f->age_mid = nullptr;
    return;
  }
  insert_before(f, f->age_head, b);
  if (!f->age_mark) f->age_mark = f->age_mid;
}

void vc_age_unlink(WCPF *f, WCBC *b) {
  require(b, "WCUNLINK");
  // A block that is on no list (its links were cleared) is left alone:
  // unlinking it would cut the list at its head or tail.
  if (!b->age_prev && f->age_head != b) return;
  if (!b->age_next && f->age_tail != b) return;
  if (f->age_mid == b) f->age_mid = b->age_next;
  if (f->age_mark == b) f->age_mark = b->age_prev;
  if (b->age_prev)
    b->age_prev->age_next = b->age_next;
  else
    f->age_head = b->age_next;
  if (b->age_next)
    b->age_next->age_prev = b->age_prev;
  else
    f->age_tail = b->age_prev;
  b->age_next = b->age_prev = nullptr;
  if (!f->age_head) f->age_tail = f->age_mid = f->age_mark = nullptr;
}

void vc_age_after_mark(WCPF *f, WCBC *b) {
  require(b, "WCAGERAND");
  if (!f->age_head) {
    make_only(f, b);
    f->age_mid = f->age_mark = b;
  } else if (f->age_mark == f->age_tail) {
    insert_after(f, f->age_tail, b);
    f->age_mark = b;
    if (!f->age_mid) f->age_mid = b;
  } else if (f->age_mark) {
    if (f->age_mid == f->age_mark->age_next) f->age_mid = b;
    insert_after(f, f->age_mark, b);
    f->age_mark = b;
  } else if (f->age_mid) {
    insert_before(f, f->age_mid, b);
    f->age_mid = f->age_mark = b;
  } else {
    // Neither pointer is set on a list that is not empty: the look-ahead
    // was used up to the tail, so the page goes to the tail.
    insert_after(f, f->age_tail, b);
    f->age_mid = f->age_mark = b;
  }
}

void vc_age_append(WCPF *f, WCBC *b) {
  require(b, "WCAGELAR");
  if (!f->age_head) {
    make_only(f, b);
    f->age_mid = b;
    return;
  }
  insert_after(f, f->age_tail, b);
  if (!f->age_mid) f->age_mid = b;
}

void vc_age_before_mid(WCPF *f, WCBC *b) {
  require(b, "WCAGESEQCLEAN");
  if (!f->age_head) {
    make_only(f, b);
    f->age_mid = f->age_mark = b;
  } else if (f->age_mid) {
    if (f->age_mid->age_prev && f->age_mark == f->age_mid->age_prev) f->age_mark = b;
    insert_before(f, f->age_mid, b);
    f->age_mid = b;
  } else {
    insert_after(f, f->age_tail, b);
    f->age_mid = f->age_mark = b;
  }
}

}  // extern "C"
