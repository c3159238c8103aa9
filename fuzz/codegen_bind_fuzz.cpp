// The code generator binding malformed icode under fuzzing. Each input is a
// stream of instructions (opcodes, types, modifiers and operands of every
// form: items of each kind of list, literals, tagged addresses, register
// operands, raw words, fields inside an item) bound against one bind block
// that has a list of every kind. The stream is served from the four pages a
// memory file keeps in memory, each an exact-size heap block, so a read
// past a page is reported. Every stream is bound or refused with one of the
// generator's codes; a bound stream's words all decode, every branch lands
// inside the routine, every label word is 0 or a code address there, and
// every label a branch, RESET_ or LINK_ names is an aligned label word that
// holds its code address. A stream whose operations that read no type
// carry something else there binds as it does with a label type.
//
// Input (read front to back; a short input reads as zeros):
//   byte 0: open flags (low 5 bits), bit 5 the far form of every branch;
//   byte 1: WG switches (DIS, ICODE, PERF, NOTRACK, ICNT, V, SIZE as bits 0-6);
//   byte 2: records per page - 1 (0-63); byte 3: bytes of slack per page (0-39);
//   then records until the input ends or four pages are full:
//     operation (1 byte), type (1 byte: below 0xF0 the code 1 << (b % 11),
//     0xF0 the type 0, above it a raw big-endian int32 follows),
//     modifiers (8 bytes, big-endian), then A, B and R, each an operand:
//     kind (1 byte, modulo 7) and its value:
//       0 zero; 1 item (1 byte: its index modulo the items);
//       2 literal (8 bytes); 3 tagged address (segment byte modulo 32,
//       16-bit offset); 4 register operand (4 bytes: the number's 27 bits);
//       5 raw word (8 bytes); 6 inside an item (item byte, offset byte
//       modulo its size).
// fuzz/codegen_bind_seeds.py writes the seed corpus in this form.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base_gcb.h"
#include "codegen_services.h"
#include "codegen_streams.h"
#include "context.h"
#include "icode_table.h"
#include "memory_files.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_message_vector.h"
#include "rc_codegen.h"
#include "rc_common.h"
#include "sparc/decoder.h"
#include "sparc/encoder.h"
#include "tasks_reb.h"

extern "C" int32_t bigmamacode;

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

namespace sp = zyn::codegen::sparc;

// Pools whose every block is a heap block of its exact size.
void *pool_allocate(MemoryPool *, uint64_t length, int32_t flags) {
  char *p = new (std::nothrow) char[length ? length : 1];
  if (p && (flags & WM_ZERO)) memset(p, 0, length);
  return p;
}
void pool_free(MemoryPool *, void *block, uint64_t, int32_t) { delete[] static_cast<char *>(block); }

// The listings are formatted, then dropped.
void discard_line(void *, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  zyn::vfmt(text, sizeof text - 1, format, static_cast<int32_t>(strlen(format)), args);
  va_end(args);
}

GCB gcb{};
VM_GCB vm{};
WgControl control{};
MessageVector messages{};
MemoryPool heap{};
REB owner{};

// Front-to-back reader; past the end it reads zeros.
struct Reader {
  const uint8_t *p;
  size_t n;
  bool empty() const { return n == 0; }
  uint64_t take(int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) {
      v = v << 8 | (n ? *p : 0);
      if (n) ++p, --n;
    }
    return v;
  }
};

// The bind block: a list of every kind, with initial values where they
// matter (constants the generator reads, externals, object slots).
struct Lists {
  static constexpr int kVars = 20;
  WgItem externals[2], objects[2], vars[kVars], labels[8], chars[4], consts[2], pointers[1];
  WgDerivedItem derived[2];
  WgAddressRequest request[1];
  WgList list[11];
  WgListNode node[11];
  WgBindBlock block;
  // The operand fields an item operand may name.
  std::vector<uint64_t> fields;
  std::vector<uint64_t> sizes;
};

uint64_t object_area[8];
void *object_value = object_area;
void *external_value = reinterpret_cast<void *>(0x2000);
int64_t const_value = 42;
void *const_cell = &const_value;
void *pointer_value = object_area;
void *pointer_cell = &pointer_value;
void *request_result = nullptr;

WgItem item(int32_t type, int64_t count = 1, void **initial = nullptr, int32_t length = 0) {
  return WgItem{0, type, 0, 0, initial, length, 0, count, 0};
}

void fill_list(Lists &l, int index, int64_t kind, void *items, int32_t count) {
  l.node[index] = WgListNode{nullptr, 0, count, 0, items};
  l.list[index].kind = kind;
  l.list[index].first = &l.node[index];
  l.list[index].items = count;
  l.block.lists[index] = &l.list[index];
}

Lists &lists() {
  static Lists *made = [] {
    auto *l = new Lists{};
    l->externals[0] = item(WG_PTR, 1, &external_value);
    l->externals[1] = item(WG_PTR);
    l->objects[0] = l->objects[1] = item(WG_PTR, 1, &object_value);
    // Numeric variables: an area, doubles, pointers, longs, ints, shorts,
    // bytes, some of them arrays.
    const int32_t types[Lists::kVars] = {WG_AREA,  WG_DOUBLE, WG_DOUBLE, WG_DOUBLE, WG_PTR,   WG_PTR,  WG_LONG,
                                         WG_LONG,  WG_LONG,   WG_LONG,   WG_INT,    WG_INT,   WG_INT,  WG_INT,
                                         WG_SHORT, WG_SHORT,  WG_BYTE,   WG_BYTE,   WG_DOUBLE, WG_LONG};
    for (int k = 0; k < Lists::kVars; ++k)
      l->vars[k] = item(types[k], k >= 18 ? 3 : 1, nullptr, types[k] == WG_AREA ? 24 : 0);
    WgList &v = l->list[6];
    v.areas = 24;
    v.doubles = 8 * 3 + 8 * 3;
    v.pointers = 16;
    v.longs = 32 + 24;
    v.ints = 16;
    v.shorts = 4;
    v.data_size = v.areas + v.doubles + v.pointers + v.longs + v.ints + v.shorts + 2;
    for (WgItem &x : l->labels) x = item(WG_LABEL);
    l->list[7].labels = l->list[7].data_size = 8 * 8;
    l->chars[0] = l->chars[1] = item(WG_CHAR, 1, nullptr, 10);
    l->chars[2] = l->chars[3] = item(WG_CHARV, 1, nullptr, 12);
    l->list[8].data_size = 44;
    l->consts[0] = l->consts[1] = item(WG_INT, 1, &const_cell);
    l->list[9].ints = l->list[9].data_size = 8;
    l->pointers[0] = item(WG_PTR, 1, &pointer_cell);
    l->list[10].pointers = l->list[10].data_size = 8;
    l->derived[0] = WgDerivedItem{item(WG_INT, 4), &l->vars[19]};
    l->derived[1] = WgDerivedItem{item(WG_PTR, 0), &l->objects[1]};
    l->request[0] = WgAddressRequest{&l->vars[6], &request_result, 0};
    fill_list(*l, 0, WG_V_NUM, l->externals, 2);
    fill_list(*l, 1, 0, l->request, 1);
    fill_list(*l, 2, WG_V_NUM, l->objects, 2);
    fill_list(*l, 3, 0, l->derived, 2);
    fill_list(*l, 6, WG_V_NUM, l->vars, Lists::kVars);
    fill_list(*l, 7, WG_C_LABEL, l->labels, 8);
    fill_list(*l, 8, WG_V_CHAR, l->chars, 4);
    fill_list(*l, 9, WG_C_INT, l->consts, 2);
    fill_list(*l, 10, WG_C_PTR, l->pointers, 1);
    l->block.lists[4] = l->block.lists[5] = nullptr;
    l->block.list_count = 11;
    l->block.extra_slots = 2;  // the slot of the derived item into segment 0
    auto add = [&](const WgItem *x, uint64_t size) {
      l->fields.push_back(reinterpret_cast<uintptr_t>(x));
      l->sizes.push_back(size);
    };
    for (const WgItem &x : l->externals) add(&x, sizeof x);
    for (const WgItem &x : l->objects) add(&x, sizeof x);
    for (const WgItem &x : l->vars) add(&x, sizeof x);
    for (const WgItem &x : l->labels) add(&x, sizeof x);
    for (const WgItem &x : l->chars) add(&x, sizeof x);
    for (const WgItem &x : l->consts) add(&x, sizeof x);
    for (const WgItem &x : l->pointers) add(&x, sizeof x);
    for (const WgDerivedItem &x : l->derived) add(&x.item, sizeof x);
    return l;
  }();
  return *made;
}

uint64_t operand(Reader &in, const Lists &l) {
  const size_t items = l.fields.size();
  switch (in.take(1) % 7) {
    case 0: return 0;
    case 1: return l.fields[in.take(1) % items];
    case 2: case 5: return in.take(8);
    case 3: {
      const auto segment = static_cast<uint32_t>(in.take(1) % 32);
      return wg_tagged_address(segment, in.take(2));
    }
    case 4: return 0xF8000000u | (in.take(4) & 0x7FFFFFF);
    default: {
      const size_t k = in.take(1) % items;
      return l.fields[k] + in.take(1) % l.sizes[k];
    }
  }
}

Icode record(Reader &in, const Lists &l) {
  Icode r{};
  r.operation = static_cast<uint32_t>(in.take(1));
  const auto t = static_cast<uint32_t>(in.take(1));
  r.type = t < 0xF0 ? 1 << (t % 11) : t == 0xF0 ? 0 : static_cast<int32_t>(in.take(4));
  r.modifiers = in.take(8);
  r.a = operand(in, l);
  r.b = operand(in, l);
  r.r = operand(in, l);
  return r;
}

// A page file whose pages are the four it keeps in memory, written with
// the stream's records: page k is block k, pinned, in an exact-size heap
// block of the page length.
struct IcodeFile {
  MemFile file{};
  MemFileBlock blocks[kMemFileBlocks]{};
  int64_t request_table[1]{};
  std::vector<char *> pages;
  IcodeFile(const std::vector<Icode> &code, int64_t per_page, int64_t page_length) {
    file.page_length = page_length;
    file.pages_per_request = 1;
    file.pages_kept = kMemFileBlocks;
    file.block_count = kMemFileBlocks;
    file.current_page = 1;
    file.owner = &owner;
    file.blocks = blocks;
    file.request_table = request_table;
    for (int64_t k = 0; k < kMemFileBlocks; ++k) {
      memcpy(blocks[k].eye_catcher, "WMBC", 4);
      blocks[k].age_next = k + 1 < kMemFileBlocks ? &blocks[k + 1] : nullptr;
      blocks[k].age_prev = k > 0 ? &blocks[k - 1] : nullptr;
    }
    for (size_t done = 0; done < code.size() || pages.empty();) {
      char *page = new char[static_cast<size_t>(page_length)]();
      MemFileBlock &b = blocks[pages.size()];
      pages.push_back(page);
      b.data = page;
      b.page = static_cast<int64_t>(pages.size());
      b.pins = 1;
      for (int64_t k = 0; k < per_page && done < code.size(); ++k, ++done)
        memcpy(page + k * kIcodeBytes, &code[done], sizeof(Icode));
    }
    file.last_page = static_cast<int64_t>(pages.size());
  }
  ~IcodeFile() {
    for (char *p : pages) delete[] p;
  }
};

// The codes a refusal may answer.
bool refusal(int32_t rc) {
  return rc == RC_CG_OPERAND || rc == RC_CG_LABEL_UNDEFINED || rc == RC_CG_NO_REGISTER || rc == RC_NOMEM ||
         rc == RC_CG_FRAME_TOO_LARGE;
}

// A bound stream: its words decode, its branches land inside it, its label
// words are 0 or inside it, and every label a branch, RESET_ or LINK_ names
// (by its item or its tagged address) is defined: far branches and LINK_
// jump through the label word at run time.
void check_bound(const WgContext *c, const std::vector<Icode> &code, const Lists &l) {
  const uint8_t *start = c->buffer.start, *end = c->next_code;
  REQUIRE(start && end > start && end <= c->buffer.end);
  const auto inside = [&](uint64_t target) {
    return target >= reinterpret_cast<uintptr_t>(start) && target < reinterpret_cast<uintptr_t>(end) &&
           target % 4 == 0;
  };
  for (const uint8_t *p = start; p < end; p += 4) {
    const uint32_t word = sp::get_word(p);
    char line[zyn::codegen::kDecodedLineBytes] = "";
    uint64_t target = 0;
    int32_t position = -1;
    zyn::codegen::dsi(line, reinterpret_cast<uintptr_t>(p), word, &target, &position);
    REQUIRE(strstr(line, "????") == nullptr);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (sp::has_disp19(word)) REQUIRE(inside(at + static_cast<uint64_t>(sp::disp19_of(word))));
    if (sp::has_disp22(word)) REQUIRE(inside(at + static_cast<uint64_t>(sp::disp22_of(word))));
    REQUIRE(sp::op_of(word) != 1);  // no pc-relative call: routines are called through %g1
  }
  for (int s = 3; s < c->segment_count; ++s) {
    const WgSegment &seg = c->segments[s];
    if (seg.kind != WG_C_LABEL) continue;
    for (uint64_t at = 0; at + 8 <= seg.size; at += 8) {
      uint64_t w;
      memcpy(&w, seg.base + at, 8);
      REQUIRE(w == 0 || inside(w));
    }
  }
  for (const Icode &in : code) {
    const bool to_label = (in.operation >= BR_ && in.operation <= BTOVFL_ && in.operation != RET_) || in.operation == LINK_;
    if (!to_label || (in.modifiers & (WGRLIT | WGRDEREF))) continue;
    uint64_t tagged = in.r;
    if (!(in.modifiers & WGRLITA)) {
      bool item = false;
      for (uint64_t f : l.fields) item = item || f == in.r;
      if (!item) continue;
      tagged = reinterpret_cast<const WgItem *>(static_cast<uintptr_t>(in.r))->address;
    }
    const uint32_t s = wg_segment_of(tagged);
    const uint64_t off = wg_offset_of(tagged);
    if (static_cast<int32_t>(s) >= c->segment_count || c->segments[s].kind != WG_C_LABEL || off + 8 > c->segments[s].size)
      continue;
    REQUIRE(off % 8 == 0);  // an 8-byte load there would trap on SPARC
    uint64_t w;
    memcpy(&w, c->segments[s].base + off, 8);
    REQUIRE(inside(w));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gcb.vm_gcb = &vm;
  gcb.codegen_block = &control;
  gcb.message_vector = &messages;
  messages.slot[kMvRebLog] = reinterpret_cast<void *>(&discard_line);
  v_global_gcb_anchor = &gcb;
  if (vminitbc() != 0) abort();
  heap.allocate = pool_allocate;
  heap.free = pool_free;
  owner.pool = &heap;
  return 0;
}

namespace {

// Operations that read no type: any value in the type field binds as a
// label type does.
bool reads_no_type(uint32_t op) {
  return op == NOP_ || (op >= HOST1_ && op <= HOST9_) || op == SLABEL_ || op == LABEL_ || op == BR_ || op == RET_ ||
         op == RESET_ || op == BFOVFL_ || op == BTOVFL_ || op == LINK_ || op == FPSYNC_;
}
bool type_code(int32_t t) { return t > 0 && t <= WG_SHORT && (t & (t - 1)) == 0; }

// One bind of the stream: its code and the bytes of code it made (0 when
// refused); the stream is closed again.
struct Bound {
  int32_t rc;
  int64_t bytes;
};
Bound bind(const std::vector<Icode> &code, int64_t open_flags, int64_t per_page, int64_t page_length) {
  Lists &l = lists();
  IcodeFile file(code, per_page, page_length);
  l.block.icode = &file.file;
  l.block.page_size = page_length;
  l.block.instructions = static_cast<int64_t>(code.size());
  l.block.code_estimate = 0;
  for (const Icode &k : code)
    l.block.code_estimate += icsizet[k.operation < kIcodeOperations ? k.operation : 0][0];
  bigmamacode = (open_flags & 0x20) ? 1 : 0;

  codeparm handle{};
  handle.owner = &owner;
  handle.open_flags = open_flags & 0x1F;
  REQUIRE(vgopen(&handle) == 0);
  const int32_t rc = vgbind(&handle, &l.block);
  int64_t bytes = 0;
  if (rc == 0) {
    REQUIRE(handle.entry != nullptr);
    check_bound(handle.context, code, l);
    bytes = handle.context->next_code - handle.context->buffer.start;
  } else {
    REQUIRE(refusal(rc));
    REQUIRE(handle.entry == nullptr);
  }
  REQUIRE(vgclose(&handle) == 0);
  bigmamacode = 0;
  return {rc, bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const auto open_flags = static_cast<int64_t>(in.take(1));
  control.flags = static_cast<int32_t>(in.take(1) & 0x7F);
  const int64_t per_page = 1 + static_cast<int64_t>(in.take(1) % 64);
  const int64_t page_length = per_page * kIcodeBytes + static_cast<int64_t>(in.take(1) % kIcodeBytes);
  Lists &l = lists();
  std::vector<Icode> code;
  while (!in.empty() && static_cast<int64_t>(code.size()) < per_page * kMemFileBlocks) code.push_back(record(in, l));
  const Bound first = bind(code, open_flags, per_page, page_length);
  // The same stream with a label type wherever no type is read binds the
  // same way.
  std::vector<Icode> typed = code;
  bool retyped = false;
  for (Icode &k : typed)
    if (reads_no_type(k.operation) && !type_code(k.type)) {
      k.type = WG_LABEL;
      retyped = true;
    }
  if (retyped) {
    const Bound again = bind(typed, open_flags, per_page, page_length);
    REQUIRE(again.rc == first.rc && again.bytes == first.bytes);
  }
  return 0;
}
