// Listings: vvgdmpicode, vgprseg and vgcstat.
#include "listings.h"

#include <cstdio>

#include "control.h"
#include "icode_table.h"

namespace zyn::codegen {
namespace {

struct Named {
  uint64_t bit;
  const char *name;
};
// In the order the modifier column lists them.
constexpr Named kModifiers[] = {
    {WGANOMIS, "WGANOMIS"}, {WGBNOMIS, "WGBNOMIS"}, {WGADEREF, "WGADEREF"}, {WGTRUNC, "WGTRUNC"},
    {WGNODESC, "WGNODESC"}, {WGAFIXED, "WGAFIXED"}, {WGBFIXED, "WGBFIXED"}, {WGRFIXED, "WGRFIXED"},
    {WGRVARY, "WGRVARY"},   {WGALIT, "WGALIT"},     {WGBLIT, "WGBLIT"},     {WGRLIT, "WGRLIT"},
    {WGAADDR, "WGAADDR"},   {WGBDEREF, "WGBDEREF"}, {WGRDEREF, "WGRDEREF"}, {WGBADDR, "WGBADDR"},
    {WGRADDR, "WGRADDR"},   {WGRSTAR, "WGRSTAR"},   {WGCOLL, "WGCOLL"},     {WGUPDAT, "WGUPDAT"},
    {WGDECOLL, "WGDECOLL"}, {WGUNSIGNED, "WGUNSIGNED"}, {WGRLITA, "WGRLITA"}, {WGALITA, "WGALITA"},
    {WGNOPROM, "WGNOPROM"}, {WGDESCENDING, "WGDESCENDING"},
};

// Null for an unknown kind is a signal to vgprseg, which then repeats the last name it knew.
const char *kind_name(uint8_t kind) {
  switch (kind) {
    case WG_C_INT: return "WG_C_INT";
    case WG_C_DOUBLE: return "WG_C_DOUBLE";
    case WG_C_PTR: return "WG_C_PTR";
    case WG_V_CHAR: return "WG_V_CHAR";
    case WG_V_NUM: return "WG_V_NUM";
    case WG_C_LABEL: return "WG_C_LABEL";
    default: return nullptr;
  }
}

constexpr int kColumn = 11;  // ten characters and the terminator

// Each form fills ten characters, so the columns stay aligned even for an absent operand. Segment
// 3 with offset 0x40 gives 03/0000040; a raw field shows only its low 32 bits as 0x and eight
// digits. Longer text is cut by snprintf at the buffer's size.
void column(char (&out)[kColumn], bool present, bool raw, uint64_t field) {
  if (!present) snprintf(out, sizeof out, "%10s", "");
  else if (raw || field == 0 || wg_is_register_operand(field))
    snprintf(out, sizeof out, "0x%8.8X", static_cast<uint32_t>(field));
  else
    snprintf(out, sizeof out, "%2.2X/%7.7X", wg_segment_of(field), static_cast<uint32_t>(wg_offset_of(field)));
}

WgStatRow *rows(WgContext *c) { return static_cast<WgStatRow *>(c->statistics); }

}  // namespace

// Matches a single type code exactly; a combination of codes gives the question mark.
const char *type_name(int32_t type) {
  switch (type) {
    case WG_PTR: return "ptr";
    case WG_INT: return "int";
    case WG_CHAR: return "char";
    case WG_CHARV: return "charv";
    case WG_VOID: return "void";
    case WG_DOUBLE: return "double";
    case WG_LABEL: return "label";
    case WG_AREA: return "area";
    case WG_LONG: return "long";
    case WG_BYTE: return "byte";
    case WG_SHORT: return "short";
    default: return "?";
  }
}

// A smallest of 0 means that no size above zero has been seen yet, so empty operations raise the
// count but never become the minimum. Sizes 0, 12 and 8 leave count 3, bytes 20, largest 12 and
// smallest 8.
void count_size(WgContext *c, uint32_t operation, int32_t bytes) {
  if (!c->statistics || operation >= kIcodeOperations) return;
  WgStatRow &r = rows(c)[operation];
  ++r.count;
  r.bytes += bytes;
  if (bytes > r.largest) r.largest = bytes;
  if (bytes > 0 && (r.smallest == 0 || bytes < r.smallest)) r.smallest = bytes;
}

}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

// The heading is printed only for record number 1, so a caller has to number its records from 1 to
// get it.
void vvgdmpicode(void *owner, int64_t number, const Icode *in) {
  OwnerLog log = owner_log();
  if (!log) return;
  if (number == 1) {
    log(owner, "");
    log(owner, "       Inst      Type   A          B          R          Modifiers");
    log(owner, "------ --------- ------ ---------- ---------- ---------- ---------");
  }
  // An operation code outside the tables is listed as NOP_, which keeps the lookups in range and
  // shows no operands.
  const uint32_t op = in->operation < kIcodeOperations ? in->operation : 0;
  const uint8_t count = iinfo[op].operands;
  const uint64_t m = in->modifiers;
  const bool marker_op = op == OPID_ || op == STMTID_ || op == SMEAR_;
  char a[kColumn], b[kColumn], r[kColumn];
  // Operand counts are cumulative: 4 shows R, 8 adds A and 12 adds B. Literals and marker operands
  // are numbers, not segment and offset pairs, so they are printed raw; RESET_ has a literal A
  // even without a modifier bit.
  column(a, count >= 8, (m & (WGALIT | WGALITA)) || marker_op || op == RESET_, in->a);
  column(b, count >= 12, (m & WGBLIT) || marker_op, in->b);
  column(r, count >= 4, (m & (WGRLIT | WGRLITA)) || marker_op, in->r);
  // All 26 names with their blanks take 223 characters, so any combination fits. If the table
  // outgrows the buffer, the subtraction from its size below would wrap.
  char modifiers[512];
  size_t used = 0;
  modifiers[0] = 0;
  for (const Named &n : kModifiers)
    if (m & n.bit) used += static_cast<size_t>(snprintf(modifiers + used, sizeof modifiers - used, "%s ", n.name));
  log(owner, "%5d) %.9s %.6s %s %s %s %s", number, opname[op], type_name(in->type), a, b, r, modifiers);
}

int32_t vgprseg(WgContext *c) {
  OwnerLog log = owner_log();
  if (!log) return 0;
  log(c->owner, "Seg Type         Size     Address    Offset");
  log(c->owner, "--- ------------ -------- --------   ------");
  // Carries over from row to row: a segment of unknown kind is listed under the name of the one
  // before it, and WG_V_NUM serves until a known kind appears.
  const char *previous = kind_name(WG_V_NUM);
  const uint64_t base0 = reinterpret_cast<uintptr_t>(c->segments[0].base);
  static const char *const kLabels[] = {"DFOBJ SEG", "CON DFOBJ SEG", "EXT SEG"};
  for (int i = 0; i < c->segment_count && i < kWgSegments; ++i) {
    const WgSegment &s = c->segments[i];
    if (const char *name = kind_name(s.kind)) previous = name;
    const uint64_t base = reinterpret_cast<uintptr_t>(s.base);
    // Size, address and offset are reduced to 32 bits. A segment 0x100 bytes below segment 0
    // therefore shows the offset FFFFFF00.
    log(c->owner, "%2d) %.12s %8X %8X %8X    %.10s", int64_t{i}, previous, static_cast<int64_t>(s.size & 0xFFFFFFFF),
        static_cast<int64_t>(base & 0xFFFFFFFF), static_cast<int64_t>((base - base0) & 0xFFFFFFFF),
        i < 3 ? kLabels[i] : "");
  }
  return 0;
}

// The three flags select their parts independently, but the size and execution tables also need
// the statistics rows.
void vgcstat(WgContext *c) {
  OwnerLog log = owner_log();
  if (!log) return;
  const int32_t flags = c->wg_flags;
  const int64_t self = static_cast<int64_t>(reinterpret_cast<uintptr_t>(c) & 0xFFFFFFFF);
  if (flags & WG_TIME) {
    // 75000 ticks make a millisecond: 150000 ticks print as 2, and a remainder is dropped.
    log(c->owner, "VG Elapsed Time (%x) = (%d)ms %d%n", self, int64_t{c->elapsed_ticks / 75000},
        int64_t{c->elapsed_ticks});
    log(c->owner, "USER CPU TIME (%7d) ", c->user_time);
    log(c->owner, "SYS  CPU TIME (%7d) ", c->system_time);
  }
  WgStatRow *row = rows(c);
  if ((flags & WG_SIZE) && row) {
    log(c->owner, "Code Stream Stats (bytes) (%x) ", self);
    log(c->owner, "( num )           Count  min   max   ave");
    log(c->owner, "  Size Table");
    for (uint32_t op = 0; op < kIcodeOperations; ++op) {
      const WgStatRow &r = row[op];
      // Skipping unused operations also keeps the average below from dividing by zero.
      if (r.count == 0) continue;
      log(c->owner, "(%5d)%8s  %8d %8d %8d %8d", int64_t{op}, opname[op], int64_t{r.count}, int64_t{r.smallest},
          int64_t{r.largest}, int64_t{r.bytes / r.count});
    }
  }
  if ((flags & WG_PERF) && row) {
    log(c->owner, "  Execution Table");
    int64_t executions = 0, micros = 0;
    for (uint32_t op = 0; op < kIcodeOperations; ++op) {
      const WgStatRow &r = row[op];
      // Tested apart from the count, since an operation may have been generated but never run; it
      // also guards the divisions by executions.
      if (r.executions == 0) continue;
      if (flags & WG_ALL)
        log(c->owner, "(%5d)%8s %9d %9d %9d %9d %9d", int64_t{op}, opname[op], int64_t{r.executions}, r.counter2,
            r.counter1, r.time / r.executions, r.time);
      else
        log(c->owner, "(%5d)%8s %10d %10d %10d", int64_t{op}, opname[op], int64_t{r.executions},
            r.time / r.executions, r.time);
      executions += r.executions;
      // At 75 ticks to a microsecond, each row is rounded down before it is added: two rows of 149
      // ticks add 1 + 1 = 2, though 298 ticks together would give 3.
      micros += r.time / 75;
    }
    log(c->owner, "Total Count = %d", executions);
    log(c->owner, "Total time  = %d(usec)", micros);
  }
}

}  // extern "C"
