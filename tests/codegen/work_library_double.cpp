// The work library's member routines over real files (see
// work_library_double.h). Buffers are taken least recently used first
// among the unpinned ones and written back when modified.
#include "work_library_double.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "libio_buffers.h"
#include "libio_records.h"
#include "rc_common.h"
#include "rc_libio.h"

namespace cgtest {

WorkLibraryDouble *work_library = nullptr;

namespace {

// The open block first: callers are handed its address. Its file block
// keeps the buffers on its age list, as the library does.
struct Member {
  WCLF open{};
  WCPF file{};
  int fd = -1;
  int64_t page_length = 0;
  int64_t pages = 0;
  WCBC *&head() { return file.age_head; }
};

Member *of(WCLF *m) { return reinterpret_cast<Member *>(m); }

void write_back(Member *m, WCBC *b) {
  if (!(b->flags & WCBC_DIRTY) || b->page <= 0) return;
  const off_t at = static_cast<off_t>((b->page - 1) * m->page_length);
  if (pwrite(m->fd, b->data, static_cast<size_t>(m->page_length), at) != m->page_length) return;
  b->flags &= ~WCBC_DIRTY;
}

// The least recently used unpinned buffer: the last unpinned on the chain.
// The one handed out moves to the front.
WCBC *take_buffer(Member *m) {
  WCBC *pick = nullptr;
  for (WCBC *b = m->head(); b; b = b->age_next)
    if (!b->pins) pick = b;
  if (!pick) return nullptr;
  write_back(m, pick);
  // Its page leaves the page tree, where callers find held pages.
  if (pick->page > 0) wcbdel(&m->open, pick);
  if (pick != m->head()) {
    pick->age_prev->age_next = pick->age_next;
    if (pick->age_next) pick->age_next->age_prev = pick->age_prev;
    pick->age_prev = nullptr;
    pick->age_next = m->head();
    m->head()->age_prev = pick;
    m->head() = pick;
  }
  return pick;
}

}  // namespace

}  // namespace cgtest

using namespace cgtest;

extern "C" {

int32_t wcvfout(MemberRef *member, MemberPageSizes *out) {
  if (!member || memcmp(member->entry.lib_name, "WORK    ", 8) != 0) return RC_NOT_AVAILABLE;
  *out = work_library->sizes;
  return 0;
}

int32_t wcopen(WCLF **out, MemberOpenRequest *request) {
  *out = nullptr;
  if (work_library->fail_open) return work_library->fail_open;
  if (request->open_flags != MEMBER_OPEN_OUTPUT || request->member->name_len != 0) return RC_NOT_AVAILABLE;
  auto *m = new Member;
  m->open.wcpf = &m->file;
  // An unnamed output gets a generated name, written back to the caller.
  const std::string generated = "#TF" + std::to_string(work_library->opens);
  memcpy(request->member->name, generated.data(), generated.size());
  request->member->name_len = static_cast<int16_t>(generated.size());
  std::string type(request->member->type, 8);
  type.erase(type.find_last_not_of(' ') + 1);
  const std::string path = work_library->directory + "/" + type + "." + std::to_string(work_library->opens);
  m->fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  m->page_length = request->page_size;
  ++work_library->opens;
  *out = &m->open;
  return 0;
}

int32_t wcreopn(WCLF *, int32_t mode) {
  if (mode != MEMBER_REOPEN_UPDATE) return RC_NOT_AVAILABLE;
  return 0;
}

int32_t wccnob(WCLF *om, int64_t count, int64_t *out) {
  Member *m = of(om);
  for (; count > 0; --count) {
    auto *b = new WCBC{};
    memcpy(b->eye_catcher, "WCBC", 4);
    b->data = new char[static_cast<size_t>(m->page_length)]();
    b->age_next = m->head();
    if (b->age_next) b->age_next->age_prev = b;
    m->head() = b;
    ++m->open.buffers;
  }
  for (; count < 0; ++count) {
    WCBC *b = m->head();
    while (b && b->pins) b = b->age_next;
    if (!b) break;
    write_back(m, b);
    if (b->page > 0) wcbdel(&m->open, b);
    if (b->age_prev) b->age_prev->age_next = b->age_next; else m->head() = b->age_next;
    if (b->age_next) b->age_next->age_prev = b->age_prev;
    delete[] b->data;
    delete b;
    --m->open.buffers;
  }
  if (out) *out = 0;  // every block asked for was made
  return 0;
}

// Both hand the block back pinned, as the library does.
int32_t wcrsrv(WCLF *om, WCBC **out, int32_t) {
  Member *m = of(om);
  WCBC *b = take_buffer(m);
  if (!b) return RC_LIB_ALL_PINNED;
  b->page = ++m->pages;
  wcbadd(&m->open, b);
  b->flags = WCBC_DIRTY;
  b->pins = 1;
  if (ftruncate(m->fd, static_cast<off_t>(m->pages * m->page_length)) != 0) return RC_NOT_AVAILABLE;
  *out = b;
  return 0;
}

int32_t wcread(WCLF *om, WCBC **out, int64_t page, int32_t) {
  Member *m = of(om);
  if (page < 1 || page > m->pages) return RC_LIB_PAST_END;
  for (WCBC *b = m->head(); b; b = b->age_next)
    if (b->page == page) {
      ++b->pins;
      *out = b;
      return 0;
    }
  WCBC *b = take_buffer(m);
  if (!b) return RC_LIB_ALL_PINNED;
  const off_t at = static_cast<off_t>((page - 1) * m->page_length);
  if (pread(m->fd, b->data, static_cast<size_t>(m->page_length), at) != m->page_length) return RC_NOT_AVAILABLE;
  b->page = page;
  wcbadd(&m->open, b);
  b->flags = 0;
  b->pins = 1;
  *out = b;
  return 0;
}

int32_t wcclose(WCLF *om, int32_t) {
  Member *m = of(om);
  for (WCBC *b = m->head(); b;) {
    write_back(m, b);
    WCBC *next = b->age_next;
    delete[] b->data;
    delete b;
    b = next;
  }
  close(m->fd);
  delete m;
  return 0;
}

}  // extern "C"
