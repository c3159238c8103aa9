// Code streams: vgopen, vgbind (the data layout, the prolog, generation and
// sealing), vgexec and vgclose.
#include <cstdio>
#include <cstring>

#include "code_memory.h"
#include "constants.h"
#include "register_cache.h"
#include "control.h"
#include "host/run_stream.h"
#include "icode_table.h"
#include "item_index.h"
#include "listings.h"
#include "memory_pool.h"
#include "options_services.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "rc_common.h"
#include "streams.h"
#include "tasks_reb.h"
#include "tasks_services.h"
#include "tasks_signals.h"
#include "tasks_tcb.h"
#include "util_strings.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

// Carries a code stream from opening to closing. vgopen allocates the context that the later calls
// reach through h->context. vgbind sizes the segments, takes memory for the statement table, data
// and constants, lays out the items, has the code generated and sets h->entry last; vgexec refuses
// a handle without that entry. Layout runs from pointer slots to variables, derived items and
// address requests, since later steps read addresses stored by earlier ones. Those addresses are
// tagged, a segment number with an offset, and resolve turns them into pointers after a bounds
// check.
int32_t opt_reg_list[6] = {};

// Sizes and counts from the bind block are checked against this before
// they size anything: far beyond any real stream, far below overflow.
constexpr int64_t kLargest = int64_t{1} << 36;
bool sane(int64_t n) { return n >= 0 && n <= kLargest; }
// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// Indexed by bit number: vgopen prints entry k when bit k of the open flags is set, so the order
// here must follow the bits.
const char *const kOpenFlagNames[] = {"WGEXCP ",   "WGMISS ", "WGXGOTO ", "WGXLINK ", "WGLNKRET ",
                                      "WGSTMTLC ", "WGOVFL ", "WGXSTOP ", "WGSTKENV "};

template <typename F>
void (*routine(F *f))(void) {
  return reinterpret_cast<void (*)(void)>(f);
}

// Calls `visit(item)` for each item of `list` (items of `stride` bytes);
// false when a node's count is negative or the nodes hold more than the
// list's count.
template <typename Visit>
bool for_items(const WgList *list, size_t stride, Visit visit) {
  if (!list) return true;
  // Counting and visiting happen in the same pass, so items of earlier nodes have already been
  // changed when a later node makes the walk fail. Fewer items than the list's count is accepted.
  int64_t seen = 0;
  for (const WgListNode *n = list->first; n; n = n->next) {
    if (n->count < 0 || (n->count > 0 && !n->items)) return false;
    seen += n->count;
    if (seen > list->items) return false;
    auto *p = static_cast<uint8_t *>(n->items);
    for (int32_t k = 0; k < n->count; ++k)
      if (!visit(reinterpret_cast<WgItem *>(p + stride * static_cast<size_t>(k)))) return false;
  }
  return true;
}

// A null list passes here; size_segments refuses it separately where a list is required. Each of
// the seven parts is at most 2^36, so their sum cannot overflow. It may fall short of data_size,
// and what remains is the room for bytes and characters, which have no count of their own.
bool list_sane(const WgList *l) {
  if (!l) return true;
  if (!sane(l->items) || !sane(l->data_size)) return false;
  const int64_t parts[] = {l->areas, l->doubles, l->labels, l->pointers, l->longs, l->ints, l->shorts};
  int64_t sum = 0;
  for (int64_t p : parts) {
    if (!sane(p)) return false;
    sum += p;
  }
  return sum <= l->data_size;
}

// The address of the bytes a tagged address designates, null when it
// lies outside its segment or `bytes` do not fit there.
uint8_t *resolve(WgContext *c, uint64_t tagged, uint64_t bytes) {
  const uint32_t s = wg_segment_of(tagged);
  const uint64_t off = wg_offset_of(tagged);
  if (static_cast<int32_t>(s) >= c->segment_count) return nullptr;
  const WgSegment &seg = c->segments[s];
  // Testing the offset first keeps the subtraction from wrapping below zero. With bytes of 0, an
  // offset equal to the segment's size still passes.
  if (off > seg.size || bytes > seg.size - off) return nullptr;
  return seg.base + off;
}

// Bytes one element takes in a numeric segment. Areas are padded to keep what follows on an 8-byte
// boundary, so a length of 13 takes 16; a negative length gives -1, which the caller must refuse.
int64_t element_size(const WgItem &item) {
  switch (item.type) {
    case WG_PTR: case WG_DOUBLE: case WG_LABEL: case WG_LONG: return 8;
    case WG_INT: return 4;
    case WG_SHORT: return 2;
    case WG_BYTE: return 1;
    case WG_AREA: return item.length < 0 ? -1 : static_cast<int64_t>(round8(static_cast<uint64_t>(item.length)));
    default: wynever(RC_CG_BIND_BLOCK, "vgbind", "Unsupported WG data type");
  }
}

// Sub-area of a type in a numeric list: index into the cursors.
int sub_area(int32_t type) {
  // These indexes must match the order of the starts table in lay_out_variable, where labels come
  // before pointers.
  switch (type) {
    case WG_AREA: return 0;
    case WG_DOUBLE: return 1;
    case WG_LABEL: return 2;
    case WG_PTR: return 3;
    case WG_LONG: return 4;
    case WG_INT: return 5;
    case WG_SHORT: return 6;
    default: return 7;  // bytes
  }
}

// Copies of the value at *cell into `count` elements of `size` bytes.
void fill(uint8_t *at, void **cell, int64_t size, int64_t count) {
  for (int64_t k = 0; k < count; ++k) memcpy(at + size * k, *cell, static_cast<size_t>(size));
}

// A string field: the source's bytes moved to `capacity` bytes with blank
// padding or truncation; the length the source's, at most the capacity.
void set_string(WgString &d, const WgString *source) {
  if (!source) return;
  // A negative source length counts as an empty string. With a source of 10 and a capacity of 8,
  // the length stored below is 8.
  const int32_t n = source->length < 0 ? 0 : source->length;
  vzmp(source->bytes, n, d.bytes, d.capacity);
  d.length = static_cast<int16_t>(n < d.capacity ? n : d.capacity);
}

// Places the items of one variable list and stores their tagged addresses. Numeric items go into
// the sub-area of their type. Character items put their text in this segment and their descriptors
// in the next one, which size_segments reserved right behind it.
int32_t lay_out_variable(WgContext *c, int i) {
  const int s = c->list_segment[i];
  WgSegment &seg = c->segments[s];
  const WgList *l = seg.list;
  const bool chars = seg.kind == WG_V_CHAR;
  WgSegment *desc = chars ? &c->segments[s + 1] : nullptr;
  // Each sub-area starts where the ones before it end. With 16 bytes of areas, 8 of doubles, no
  // labels and 24 of pointers, doubles start at 16, labels and pointers both at 24, and longs at
  // 48.
  const int64_t starts[8] = {0,
                             l->areas,
                             l->areas + l->doubles,
                             l->areas + l->doubles + l->labels,
                             l->areas + l->doubles + l->labels + l->pointers,
                             l->areas + l->doubles + l->labels + l->pointers + l->longs,
                             l->areas + l->doubles + l->labels + l->pointers + l->longs + l->ints,
                             l->areas + l->doubles + l->labels + l->pointers + l->longs + l->ints + l->shorts};
  int64_t cursor[8];
  memcpy(cursor, starts, sizeof cursor);
  if (chars) memset(seg.base, ' ', seg.size);
  const bool ok = for_items(l, sizeof(WgItem), [&](WgItem *item) {
    if (item->flags & WG_ITEM_SKIP) return true;
    if (item->count < 0 || item->count > kLargest) return false;
    if (item->type == WG_CHAR || item->type == WG_CHARV) {
      // The upper limit exists because a descriptor holds its capacity in a signed 16-bit field.
      if (!chars || item->length <= 0 || item->length > INT16_MAX) {
        if (!chars) wynever(RC_CG_BIND_BLOCK, "vgbind", "Unsupported WG data type");
        return false;
      }
      const uint64_t doff = static_cast<uint64_t>(desc->cursor);
      // A descriptor takes 16 bytes. Dividing the room left, here and for the text below, rather
      // than multiplying the count keeps a huge count from overflowing the test.
      if (item->count > static_cast<int64_t>((desc->size - doff) / 16)) return false;
      if (item->count > (static_cast<int64_t>(seg.size) - cursor[7]) / item->length) return false;
      // The item's address is that of its first descriptor, not of its text, so a derived string
      // item resolves to a descriptor as well.
      item->address = wg_tagged_address(static_cast<uint32_t>(s + 1), doff);
      auto *d = reinterpret_cast<WgString *>(desc->base + doff);
      auto *sources = item->initial ? static_cast<const WgString *>(*item->initial) : nullptr;
      for (int64_t k = 0; k < item->count; ++k) {
        d[k] = WgString{static_cast<int16_t>(item->length), 0, 0, reinterpret_cast<char *>(seg.base + cursor[7])};
        if (sources) set_string(d[k], &sources[k]);
        // A fixed-length string spans its whole capacity, blanks included. A varying one keeps the
        // length of its initial value, or 0 when it has none.
        if (item->type == WG_CHAR) d[k].length = d[k].capacity;
        cursor[7] += item->length;
      }
      desc->cursor += static_cast<int32_t>(16 * item->count);
      return true;
    }
    const int64_t size = element_size(*item);
    if (size < 0) return false;
    int64_t &at = cursor[sub_area(item->type)];
    // The size test avoids a division by zero for an area of length 0. With 96 bytes in the
    // segment and the cursor at 80, two 8-byte elements fit and a third is refused.
    if (item->count > 0 && size > 0 && item->count > (static_cast<int64_t>(seg.size) - at) / size) return false;
    item->address = wg_tagged_address(static_cast<uint32_t>(s), static_cast<uint64_t>(at));
    if (item->initial) fill(seg.base + at, item->initial, size, item->count);
    at += size * item->count;
    return true;
  });
  return ok ? 0 : RC_CG_BIND_BLOCK;
}

// Gives each derived item an address count bytes past its target. The target's address must
// already be set, so this runs after the pointer slots and variables are laid out; a target that
// is itself derived has to come earlier in the list.
int32_t lay_out_derived(WgContext *c, const WgList *list3) {
  WgSegment &seg0 = c->segments[0];
  const bool ok = for_items(list3, sizeof(WgDerivedItem), [&](WgItem *raw) {
    auto *d = reinterpret_cast<WgDerivedItem *>(raw);
    WgItem &item = d->item;
    // A skipped item passes even without a target; an item that is not skipped fails without one.
    if ((item.flags & WG_ITEM_SKIP) || !d->target) return !!d->target || (item.flags & WG_ITEM_SKIP);
    const uint64_t target = d->target->address;
    const uint32_t s = wg_segment_of(target);
    const bool string = item.type == WG_CHAR || item.type == WG_CHARV;
    if (s <= 1 && string) vy_crash_path();
    // A target in segment 0 is a slot holding a pointer, so the displacement applies to that
    // pointer and the result needs a slot of its own. A slot holding 0x5000 with a count of 12
    // yields a new slot holding 0x500C. In other segments the tagged address itself moves, offset
    // 40 becoming 52.
    if (s == 0) {
      if (static_cast<uint64_t>(seg0.cursor) + 8 > seg0.size) return false;
      const uint8_t *slot = resolve(c, target, 8);
      if (!slot) return false;
      uint64_t object;
      memcpy(&object, slot, 8);
      object += static_cast<uint64_t>(item.count);
      memcpy(seg0.base + seg0.cursor, &object, 8);
      item.address = static_cast<uint64_t>(seg0.cursor);
      seg0.cursor += 8;
    } else {
      item.address = target + static_cast<uint64_t>(item.count);
    }
    if (!item.initial) return true;
    if (string) {
      auto *desc = reinterpret_cast<WgString *>(resolve(c, item.address, sizeof(WgString)));
      if (!desc) return false;
      set_string(*desc, static_cast<const WgString *>(*item.initial));
      return true;
    }
    if (item.length < 0) return false;
    uint8_t *at;
    // For segment 0 the initial value goes to the object the new slot points to, not into the
    // slot. The item's address serves directly as the offset, since segment 0 addresses carry no
    // other tag.
    if (s == 0) {
      uint64_t object;
      memcpy(&object, seg0.base + item.address, 8);
      at = reinterpret_cast<uint8_t *>(object);
    } else {
      at = resolve(c, item.address, static_cast<uint64_t>(item.length));
    }
    if (!at) return false;
    memcpy(at, *item.initial, static_cast<size_t>(item.length));
    return true;
  });
  return ok ? 0 : RC_CG_BIND_BLOCK;
}

// Hands the client real pointers for items it asked about. For segment 0 the answer is the pointer
// stored in the slot; from segment 2 on it is the place of the item itself. Derived items must be
// laid out first, as their addresses can be requested too.
int32_t answer_requests(WgContext *c, const WgList *list1) {
  if (!list1) return 0;
  const bool ok = for_items(list1, sizeof(WgAddressRequest), [&](WgItem *raw) {
    auto *r = reinterpret_cast<WgAddressRequest *>(raw);
    if (!r->item || !r->result) return false;
    const uint64_t a = r->item->address;
    if (wg_segment_of(a) <= 1) {
      const uint8_t *slot = resolve(c, a, 8);
      if (!slot) return false;
      memcpy(r->result, slot, 8);
    } else {
      uint8_t *p = resolve(c, a, 0);
      if (!p) return false;
      *r->result = p;
    }
    return true;
  });
  return ok ? 0 : RC_CG_BIND_BLOCK;
}

// Steps 1 and 2 of the layout: the segments' sizes; refuses what cannot be laid out.
int32_t size_segments(WgContext *c, const WgBindBlock *b) {
  if (b->list_count < 0 || b->list_count > kWgLists || !sane(b->extra_slots)) return RC_CG_BIND_BLOCK;
  for (int i = 0; i < b->list_count; ++i)
    if (!list_sane(b->lists[i])) return RC_CG_BIND_BLOCK;
  const int64_t e = b->list_count > 2 && b->lists[2] ? b->lists[2]->items : 0;
  const int64_t x = b->list_count > 0 && b->lists[0] ? b->lists[0]->items : 0;
  c->segment_count = 3;
  // One slot per pointer item, the extra slots, and one more because the cursor starts at 8 and
  // leaves the first slot free. Five items with two extra slots give 64 bytes, with usable slots
  // from 8 to 56. Derived items draw on the same slots.
  c->segments[0] = WgSegment{static_cast<uint64_t>((e + b->extra_slots + 1) * 8), nullptr, WG_V_NUM, {},
                             b->list_count > 2 ? b->lists[2] : nullptr, 8, 0};
  // Segment 1 stays empty, so resolve refuses to read a slot from it and it takes no room in the
  // data area.
  c->segments[1] = WgSegment{};
  c->segments[2] = WgSegment{static_cast<uint64_t>(x * 8), nullptr, WG_V_NUM, {},
                             b->list_count > 0 ? b->lists[0] : nullptr, 0, 0};
  for (int i = kWgFirstVariableList; i < b->list_count; ++i) {
    WgList *l = b->lists[i];
    if (!l) return RC_CG_BIND_BLOCK;
    const bool chars = (l->kind & 0xFF) == WG_V_CHAR;
    // A character list needs two consecutive segments, one for text and one for descriptors, so
    // both must fit before either is numbered.
    if (c->segment_count + (chars ? 2 : 1) > kWgSegments) return RC_CG_BIND_BLOCK;
    const int s = c->segment_count++;
    c->list_segment[i] = static_cast<uint8_t>(s);
    c->segments[s] = WgSegment{round8(static_cast<uint64_t>(l->data_size) + 80), nullptr,
                               static_cast<uint8_t>(l->kind & 0xFF), {}, l, 0, 0};
    if (chars) c->segments[c->segment_count++] = WgSegment{round8(static_cast<uint64_t>(l->items) * 16)};
  }
  return 0;
}

}  // namespace

// The statement table comes first in the stream's memory, at 16 bytes an entry. Ten instructions
// give 12 entries, so the data starts at 192. The two added entries must agree with
// statement_capacity in vgbind.
uint8_t *data_area(WgContext *c) { return c->front + round8(static_cast<uint64_t>(c->instructions + 2) * 16); }

}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

// Stands in as the callback when the client supplies none, and answers -1 whatever it is passed.
int64_t vvgdefexcept(int64_t, double *, void *, void **, int64_t, int64_t) { return -1; }

// Creates the context for a handle. Without an owner in the handle, the running task's current one
// is used; when neither yields a pool, the result is RC_NOMEM and the handle's context is left as
// it was.
int32_t vgopen(codeparm *h) {
  REB *owner = h->owner;
  if (!owner) {
    TCB *me = ht_get_thread_tcb();
    owner = me ? me->current_reb : nullptr;
  }
  MemoryPool *pool = owner ? reb_pool(owner) : nullptr;
  void *block = pool ? pool->allocate(pool, sizeof(WgContext), WM_ZERO) : nullptr;
  if (!block || block == WM_EMPTY_BLOCK) return RC_NOMEM;
  auto *c = static_cast<WgContext *>(block);
  memset(c, 0, sizeof *c);
  const WgControl *control_block = control();
  c->open_flags = h->open_flags & 0xFFFFFFFF;
  c->owner = owner;
  c->callback = &vvgdefexcept;
  c->statement_count = 2;
  c->wg_flags = control_block ? control_block->flags : 0;
  c->wg_flag8 = c->wg_flags & WG_NOTRACK;
  reset_cache(c);
  c->pa = &c->a;
  c->pb = &c->b;
  c->pr = &c->r;
  // This choice does not affect the context block, which came from the owner's pool above and goes
  // back there in vgclose.
  c->pool = (c->wg_flags & WG_MMAP) && control_block && control_block->pool ? control_block->pool : pool;
  h->context = c;
  h->exec = control_block ? control_block->exec : nullptr;
  h->go_to = control_block ? control_block->go_to : nullptr;
  h->link = control_block ? control_block->link : nullptr;
  h->statement = control_block ? control_block->statement : nullptr;
  h->stop = control_block ? control_block->stop : nullptr;
  h->reg_list = opt_reg_list;
  h->reg_count = 0;
  h->size_table = icsizet;
  h->eight = 8;
  if ((c->wg_flags & WG_VERBOSE)) {
    if (OwnerLog log = owner_log()) {
      char names[256] = "";
      size_t used = 0;
      for (int k = 0; k < 9; ++k)
        if (c->open_flags & (int64_t{1} << k))
          used += static_cast<size_t>(snprintf(names + used, sizeof names - used, "%s", kOpenFlagNames[k]));
      log(owner, "WGOPEN on codeparm %8X", static_cast<int64_t>(reinterpret_cast<uintptr_t>(c) & 0xFFFFFFFF));
      log(owner, "Open flags: %s", names);
    }
  }
  return 0;
}

// Binds a stream once: a context that already has its memory is refused. Sizes are checked and
// stored in the context before hggtmem runs, because that call receives nothing but the context.
int32_t vgbind(codeparm *h, WgBindBlock *b) {
  WgContext *c = h ? h->context : nullptr;
  if (!c || !b || c->front || !sane(b->instructions) || b->instructions > INT32_MAX || !sane(b->code_estimate))
    return RC_CG_BIND_BLOCK;
  if (int32_t rc = size_segments(c, b)) return rc;
  uint64_t d = 0;
  for (int s = 0; s < c->segment_count; ++s) d += c->segments[s].size;
  c->instructions = b->instructions;
  c->data_size = static_cast<int64_t>(d);
  c->code_estimate = b->code_estimate;
  // Room for entry 0, the bound entry and one entry per instruction.
  c->statement_capacity = b->instructions + 2;
  if (int32_t rc = hggtmem(c)) return rc;
  c->statements = reinterpret_cast<WgStatement *>(c->front);
  c->statements[0] = WgStatement{0, 0};
  c->statements[1] = WgStatement{uint64_t{1} << 53, 0};
  c->statement_count = 1;
  uint8_t *data = data_area(c);
  start_pool(c, reinterpret_cast<uint64_t *>(data + d), kWgConstantPoolEntries);
  c->constant_base = data + d + WGC_BASE_BIAS;
  // Segments 0 and 2, the data base, then the variable segments in order.
  uint8_t *next = data;
  for (int s = 0; s < c->segment_count; ++s) {
    // Segment 1 has size 0, so giving it no base leaves the positions of the others unchanged.
    c->segments[s].base = s == 1 ? nullptr : next;
    next += c->segments[s].size;
  }
  WgSegment &seg0 = c->segments[0];
  bool ok = for_items(seg0.list, sizeof(WgItem), [&](WgItem *item) {
    if (item->flags & WG_ITEM_SKIP) return true;
    if (static_cast<uint64_t>(seg0.cursor) + 8 > seg0.size) return false;
    item->address = static_cast<uint64_t>(seg0.cursor);
    // The slot receives the client's pointer itself, not a copy of what it points to; without an
    // initial value it holds null.
    const uint64_t value = item->initial ? reinterpret_cast<uint64_t>(*item->initial) : 0;
    memcpy(seg0.base + seg0.cursor, &value, 8);
    seg0.cursor += 8;
    return true;
  });
  WgSegment &seg2 = c->segments[2];
  ok = ok && for_items(seg2.list, sizeof(WgItem), [&](WgItem *item) {
    if (item->flags & WG_ITEM_SKIP) return true;
    if (static_cast<uint64_t>(seg2.cursor) + 8 > seg2.size) return false;
    item->address = wg_tagged_address(2, static_cast<uint64_t>(seg2.cursor));
    const uint64_t value = item->initial ? reinterpret_cast<uint64_t>(*item->initial) : 0;
    memcpy(seg2.base + seg2.cursor, &value, 8);
    seg2.cursor += 8;
    return true;
  });
  if (!ok) return RC_CG_BIND_BLOCK;
  // Segment 1 adds nothing, so the sizes of segments 0 and 2 alone lead to the first variable
  // segment.
  c->data_base = data + seg0.size + seg2.size;
  for (int i = kWgFirstVariableList; i < b->list_count; ++i)
    if (int32_t rc = lay_out_variable(c, i)) return rc;
  c->callback = b->callback ? b->callback : &vvgdefexcept;
  c->user_data = b->user_data;
  if (int32_t rc = lay_out_derived(c, b->list_count > 3 ? b->lists[3] : nullptr)) return rc;
  if (int32_t rc = answer_requests(c, b->list_count > 1 ? b->lists[1] : nullptr)) return rc;
  if (c->wg_flags & WG_VERBOSE) vgprseg(c);
  if (int32_t rc = vvgprolog(c)) return rc;
  if (int32_t rc = index_items(c, b)) return rc;
  // A stream without instructions reads no icode file.
  if (b->instructions > 0) {
    if (int32_t rc = start_icode(c, b->icode, b->instructions, b->page_size)) return rc;
    if (int32_t rc = vvgcodegen(c)) return rc;
  }
  // Whatever the instructions left, the stream ends in a fixed stop with
  // result 0 rather than running on into unwritten memory.
  if (!emit_words(c, {alu(sparc::Alu::or_, sparc::g0, 0, sparc::i0), jmpl(sparc::i7, 8, sparc::g0),
                      restore(sparc::i0, 0, sparc::o0)}))
    return RC_NOMEM;
  c->buffer.first = c->statements;
  // last points at the final entry in use, not past it, as the search in vgstmt expects. A count
  // of 0 would otherwise put it before the table.
  c->buffer.last = c->statements + (c->statement_count > 0 ? c->statement_count - 1 : 0);
  if (int32_t rc = vvgstartup(c)) return rc;
  if (int32_t rc = hgrlsmem(c)) return rc;
  // Set after every step has succeeded, so a bind that fails partway leaves no entry for vgexec to
  // run.
  h->entry = reinterpret_cast<WgEntry>(c->entry_address);
  return 0;
}

int32_t vgexec(codeparm *h, void *, int32_t *result) {
  *result = 0;
  WgContext *c = h ? h->context : nullptr;
  if (!c || !h->entry) return RC_INVALID_VALUE;
  c->handler_pushed = 0;
  // Each run starts with no link open, whatever ended the one before.
  c->link_depth = 0;
  c->link_pointer = c->link_base;
  TCB *me = ht_get_thread_tcb();
  if (me) {
    // While the stream runs, vgstmt with a null handle and zyn_running_stream find it through the
    // task. The former value is put back afterwards, so a stream that started this one is current
    // again.
    c->previous_stream = static_cast<WgContext *>(me->codegen_state);
    me->codegen_state = c;
  }
  const int32_t rc = run_entry(h, result);
  if (me) me->codegen_state = c->previous_stream;
  if (c->handler_pushed) wtspop(reinterpret_cast<void *>(1), 3);
  return rc;
}

// Releases in dependency order: the item index and the stream's memory are reached through the
// context, so the context goes last. Its owner is read before that. Clearing the handle makes a
// second close return 0 without doing anything.
int32_t vgclose(codeparm *h) {
  WgContext *c = h ? h->context : nullptr;
  if (!c) return 0;
  drop_item_index(c);
  hgfrmem(c);
  MemoryPool *pool = c->owner ? reb_pool(c->owner) : nullptr;
  h->context = nullptr;
  h->entry = nullptr;
  if (pool) pool->free(pool, c, sizeof *c, 0);
  return 0;
}

}  // extern "C"
