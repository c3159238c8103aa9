// Enumeration of logical names with cursor nodes (wxnext, wxnextr). A
// cursor lies in a REB's list of names, right after the name it returned
// last; names are returned from the oldest to the newest, one call per path,
// and then the names of the ancestors' lists.
#include <cstring>

#include "extio_names.h"
#include "host/host_internal.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "system_storage.h"
#include "xio_internal.h"

namespace zyn::extio {
namespace {

constexpr char kCursorMemberName[8] = {'-', 'C', 'U', 'R', 'S', 'O', 'R', '-'};

LogicalName *as_node(CursorNode *c) { return reinterpret_cast<LogicalName *>(c); }
CursorNode *as_cursor(LogicalName *e) { return reinterpret_cast<CursorNode *>(e); }

REB *holder(const LogicalName *node) { return is_cursor(node) ? reinterpret_cast<const CursorNode *>(node)->reb : node->reb; }

// The first name (not cursor) before a node, towards the head.
LogicalName *name_before(const LogicalName *node) {
  for (LogicalName *p = node->prev; p; p = p->prev)
    if (!is_cursor(p)) return p;
  return nullptr;
}

bool has_names(REB *reb) {
  const XioAnchor *a = anchor_of(reb, false);
  if (!a) return false;
  for (const LogicalName *e = a->names; e; e = e->next)
    if (!is_cursor(e)) return true;
  return false;
}

void append_tail(XioAnchor *a, LogicalName *node) {
  LogicalName *tail = a->names;
  while (tail && tail->next) tail = tail->next;
  node->next = nullptr;
  node->prev = tail;
  if (tail)
    tail->next = node;
  else
    a->names = node;
}

void insert_after(LogicalName *after, LogicalName *node) {
  node->prev = after;
  node->next = after->next;
  if (after->next) after->next->prev = node;
  after->next = node;
}

void insert_before(XioAnchor *a, LogicalName *before, LogicalName *node) {
  node->next = before;
  node->prev = before->prev;
  if (before->prev)
    before->prev->next = node;
  else
    a->names = node;
  before->prev = node;
}

void put_at_tail(CursorNode *c, REB *reb) {
  append_tail(anchor_of(reb, false), as_node(c));
  c->reb = reb;
  c->index = -1;
}

// Moves a cursor past its current name (vx_move_cltp): right after the next
// newer name, or up to an ancestor's list.
void move_past_current(CursorNode *c) {
  LogicalName *current = name_before(as_node(c));
  LogicalName *newer = current ? name_before(current) : nullptr;
  unlink_node(as_node(c));
  if (newer) {
    insert_after(newer, as_node(c));
    c->index = -1;
    return;
  }
  cursor_climb(c, c->reb);
}

void free_cursor(CursorNode *c) {
  unlink_node(as_node(c));
  memset(c->name, 0, sizeof c->name);
  system_free(c, sizeof *c);
}

void clear(void **cursor, char *name, REB **reb, char **path, int32_t *path_len) {
  *cursor = nullptr;
  if (name) memset(name, ' ', 8);
  *reb = nullptr;
  if (path) *path = nullptr;
  if (path_len) *path_len = 0;
}

}  // namespace

void unlink_node(LogicalName *node) {
  REB *reb = holder(node);
  XioAnchor *a = anchor_of(reb, false);
  if (!is_cursor(node)) {
    if (a) unlink_name(a, node);
    return;
  }
  if (a) list_unlink(a, node);
}

void cursor_climb(CursorNode *c, REB *from) {
  unlink_node(as_node(c));
  for (REB *r = from ? from->parent : nullptr; r; r = r->parent) {
    if (has_names(r)) {
      put_at_tail(c, r);
      return;
    }
  }
  c->reb = nullptr;
  c->index = -1;
}

void move_cursors_off(LogicalName *e) {
  while (e->next && is_cursor(e->next)) move_past_current(as_cursor(e->next));
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t wxnext(void **cursor, char *name, REB **reb, char **path, int32_t *path_len) {
  if (!cursor || !reb) return RC_XIO_NULL_ARGUMENT;
  auto *c = static_cast<CursorNode *>(*cursor);
  if (!c) {
    // The first REB with names: the given one, then the parents' governing
    // REBs.
    REB *start = *reb;
    if (!start) {
      TCB *t = task_of(nullptr);
      start = t ? t->current_reb : nullptr;
    }
    REB *r = start;
    while (r && !has_names(r)) r = r->parent ? r->parent->governor : nullptr;
    if (!r) {
      clear(cursor, name, reb, path, path_len);
      return RC_XIO_END_OF_LIST;
    }
    c = static_cast<CursorNode *>(system_alloc(sizeof(CursorNode)));
    if (!c) return RC_NOMEM;
    memcpy(c->name, kCursorMemberName, 8);
    put_at_tail(c, r);
    *cursor = c;
  } else if (!is_cursor(as_node(c))) {
    return RC_XIO_NOT_CURSOR;
  }
  for (;;) {
    LogicalName *current = c->reb ? name_before(as_node(c)) : nullptr;
    if (!current) {
      if (c->reb) cursor_climb(c, c->reb);
      if (!c->reb) {
        free_cursor(c);
        clear(cursor, name, reb, path, path_len);
        return RC_XIO_END_OF_LIST;
      }
      continue;
    }
    ++c->index;
    const int32_t paths = current->pfi ? current->pfi->count : 0;
    if (c->index >= paths) {
      // Past the name's last path: the next newer name becomes current.
      unlink_node(as_node(c));
      insert_before(anchor_of(c->reb, false), current, as_node(c));
      c->index = -1;
      continue;
    }
    if (name) memcpy(name, current->name, 8);
    if (path) *path = current->pfi->paths[c->index];
    if (path_len) *path_len = current->pfi->lengths[c->index];
    *reb = c->reb;
    *cursor = c;
    return current->name[0] == '#' ? RC_XIO_GENERATED_NAME : 0;
  }
}

int32_t wxnextr(void *cursor) {
  if (!cursor) return 0;
  auto *c = static_cast<CursorNode *>(cursor);
  if (!is_cursor(as_node(c))) return RC_XIO_NOT_CURSOR;
  free_cursor(c);
  return 0;
}

}  // extern "C"
