// The main loop over bound streams: operand descriptors for each form of
// operand, operands the bind refuses, IPARM_ queued without code, the
// lookahead, the last record of a page, markers and statistics, and the
// ICODE and DIS listings of a small stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bind_fixture.h"
#include "control.h"
#include "icode_table.h"
#include "listings.h"
#include "log_capture.h"
#include "operands.h"
#include "rc_codegen.h"
#include "sparc/encoder.h"
#include "streams.h"
#include "tasks_tcb.h"

namespace {

using cgtest::bind_item;
using cgtest::TestList;

uint64_t ref(const WgItem &item) { return reinterpret_cast<uintptr_t>(&item); }

// A stream with a numeric variable list (segment 3: int X, double D, ptr P),
// a list of constant ints (segment 4: K = 42), one external item (segment
// 2: E = 0x2000) and one object slot (segment 0: O = 0x1000).
class MainLoop : public cgtest::BindTest {
 protected:
  void SetUp() override {
    BindTest::SetUp();
    if (HasFatalFailure()) return;
    vars_.items = {bind_item(WG_INT), bind_item(WG_DOUBLE), bind_item(WG_PTR)};
    vars_.list.data_size = 20;
    vars_.list.doubles = 8;
    vars_.list.pointers = 8;
    vars_.list.ints = 4;
    consts_.items = {bind_item(WG_INT, 1, &k_value_)};
    consts_.list.data_size = 4;
    consts_.list.ints = 4;
    externals_.items = {bind_item(WG_PTR, 1, &e_value_)};
    objects_.items = {bind_item(WG_PTR, 1, &o_value_)};
    block_.lists[0] = externals_.get();
    block_.lists[2] = objects_.get();
    block_.lists[6] = vars_.get();
    block_.lists[7] = consts_.get(WG_C_INT);
    use_lists(8);
  }
  void TearDown() override {
    log_.detach();
    BindTest::TearDown();
  }
  // Opens, sets the WG switches and binds.
  int32_t bind_with(int32_t wg_flags) {
    handle_.open_flags = 0;
    if (int32_t rc = vgopen(&handle_)) return rc;
    ctx()->wg_flags = wg_flags;
    return vgbind(&handle_, &block_);
  }
  const WgItem &x() { return vars_.items[0]; }
  const WgItem &d() { return vars_.items[1]; }
  uint64_t address_of(const WgItem &item) { return reinterpret_cast<uintptr_t>(data(item.address)); }

  int32_t k_ = 42;
  void *k_value_ = &k_;
  void *e_value_ = reinterpret_cast<void *>(0x2000), *o_value_ = reinterpret_cast<void *>(0x1000);
  TestList<WgItem> vars_, consts_, externals_, objects_;
  cgtest::LogCapture log_;
};

TEST_F(MainLoop, EachFormOfOperandGetsItsDescriptor) {
  ASSERT_EQ(0, bind_with(0));
  WgContext *c = ctx();
  // Descriptors are made while the data base is not yet biased.
  c->data_base -= WGC_BASE_BIAS;
  struct Want {
    int32_t access;
    uint16_t flags;
    uint16_t type;
    uint64_t constant;  // access 0
  };
  const struct {
    const char *what;
    Icode in;
    char operand;  // 'A', 'B' or 'R'
    Want want;
  } cases[] = {
      {"literal A", {ADD_, WG_INT, WGALIT, 5, 0, 0}, 'A', {WGA_CONSTANT, 0xE05, WG_INT, 5}},
      {"external address", {ADD_, WG_PTR, 0, ref(externals_.items[0]), 0, 0}, 'A', {WGA_CONSTANT, 0xE01, WG_PTR, 0x2000}},
      {"zero B of MOV_", {MOV_, WG_INT, 0, ref(x()), 0, ref(x())}, 'B', {WGA_CONSTANT, 0xE05, WG_LONG, 0}},
      {"constant int list", {ADD_, WG_INT, 0, ref(consts_.items[0]), 0, 0}, 'A', {WGA_CONSTANT, 0xE01, WG_INT, 42}},
      {"own address", {ADD_, WG_INT, WGAADDR, ref(x()), 0, 0}, 'A', {WGA_CONSTANT, 0xE11, WG_PTR, 0}},
      {"data item", {ADD_, WG_INT, 0, 0, ref(x()), 0}, 'B', {WGA_BASED, 0x1, WG_INT, 0}},
      {"object slot", {ADD_, WG_INT, 0, ref(objects_.items[0]), 0, 0}, 'A', {WGA_ABSOLUTE, 0x1, WG_INT, 0}},
      {"register", {ADD_, WG_INT, WGRDEREF, 0, 0, 0xF8000005}, 'R', {WGA_REGISTER_ADDRESS, 0x3, WG_INT, 0}},
      {"double register", {ADD_, WG_DOUBLE, WGRDEREF, 0, 0, 0xF8000002}, 'R', {WGA_REGISTER, 0x3, WG_DOUBLE, 0}},
      {"pointer to the value", {ADD_, WG_INT, WGADEREF, ref(vars_.items[2]), 0, 0}, 'A', {WGA_INDIRECT, 0x3, WG_INT, 0}},
      {"fixed R of MOV_", {MOV_, WG_CHAR, 0, 0, 0, 0}, 'R', {0, 0, 0, 0}},
      {"literal address", {ADD_, WG_INT, WGALITA, x().address, 0, 0}, 'A', {WGA_BASED, 0x9, WG_INT, 0}},
      {"literal address of a slot", {ADD_, WG_PTR, WGALITA, externals_.items[0].address, 0, 0}, 'A',
       {WGA_ABSOLUTE, 0x9, WG_PTR, 0}},
      {"highest register", {ADD_, WG_INT, 0, 0xF800001F, 0, 0}, 'A', {WGA_REGISTER, 0x1, WG_INT, 0}},
  };
  for (const auto &k : cases) {
    Icode in = k.in;
    c->secondary_count = 0;
    ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr)) << k.what;
    const WgOperand &op = k.operand == 'A' ? c->a : k.operand == 'B' ? c->b : c->r;
    if (k.want.flags == 0) continue;
    EXPECT_EQ(k.want.access, op.access) << k.what;
    EXPECT_EQ(k.want.flags, op.flags) << k.what;
    EXPECT_EQ(k.want.type, op.type) << k.what;
    if (k.want.access == WGA_CONSTANT && k.want.constant) { EXPECT_EQ(k.want.constant, op.constant) << k.what; }
  }
  // The details: the data item through %l4, the object slot absolutely,
  // a pointer variable through a secondary descriptor of type ptr.
  Icode in{ADD_, WG_INT, WGADEREF, ref(vars_.items[2]), ref(x()), 0};
  c->secondary_count = 0;
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(20, c->b.base_register);
  EXPECT_EQ(address_of(x()) - reinterpret_cast<uintptr_t>(c->data_base) - 4096, c->b.address);
  ASSERT_NE(nullptr, c->a.secondary);
  EXPECT_EQ(1, c->secondary_count);
  EXPECT_EQ(WG_PTR, c->a.secondary->type);
  EXPECT_EQ(address_of(vars_.items[2]), c->a.secondary->object);
  EXPECT_EQ(WGA_BASED, c->a.secondary->access);
  in = Icode{ADD_, WG_INT, 0, ref(objects_.items[0]), 0, 0};
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(0x1000u, c->a.address);
  in = Icode{ADD_, WG_INT, WGAADDR, ref(x()), 0, 0};
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(address_of(x()), c->a.constant);
  // Default string forms: MOV_'s R is fixed, ADD_'s A varying.
  in = Icode{MOV_, WG_CHAR, 0, 0, 0, ref(x())};
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(WGO_ALWAYS | WGO_FIXED, c->r.flags & 0x1FF);
  in = Icode{ADD_, WG_CHAR, 0, ref(x()), 0, 0};
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(WGO_ALWAYS | WGO_VARYING, c->a.flags & 0x1FF);
  // A literal address is segment-tagged: the bytes it designates, the
  // variable itself or segment 2's slot (not the address the slot holds).
  in = Icode{ADD_, WG_INT, WGALITA | WGBLITA | WGRLITA, x().address, d().address, x().address};
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(address_of(x()), c->a.object);
  EXPECT_EQ(address_of(d()), c->b.object);
  EXPECT_EQ(address_of(x()), c->r.object);
  EXPECT_EQ(address_of(x()) - reinterpret_cast<uintptr_t>(c->data_base) - 4096, c->a.address);
  in = Icode{ADD_, WG_PTR, WGALITA, externals_.items[0].address, 0, 0};
  ASSERT_EQ(0, init_pinst(c, &in, c->pa, c->pb, c->pr));
  EXPECT_EQ(address_of(externals_.items[0]), c->a.object);
  // A tagged address whose offset has bits 27-31 set is no register: its
  // offset lies outside the segment.
  WgItem &p = vars_.items[2];
  const uint64_t kept = p.address;
  p.address = wg_tagged_address(3, 0xF8000000);
  in = Icode{ADD_, WG_INT, 0, ref(p), 0, 0};
  EXPECT_EQ(RC_CG_OPERAND, init_pinst(c, &in, c->pa, c->pb, c->pr));
  p.address = kept;
}

TEST_F(MainLoop, OperandsTheStreamCannotDescribeFailTheBind) {
  // Skipped items keep the addresses the client wrote in them.
  for (uint64_t tagged : {wg_tagged_address(20, 0), wg_tagged_address(3, 4096), wg_tagged_address(1, 0)}) {
    WgItem item = bind_item(WG_INT);
    item.flags = WG_ITEM_SKIP;
    item.address = tagged;
    vars_.items.push_back(item);
  }
  block_.lists[6] = vars_.get();
  const uint64_t beyond = ref(vars_.items[3]), outside = ref(vars_.items[4]), in_hole = ref(vars_.items[5]);
  const uint64_t x_field = ref(x());
  constexpr uint64_t kRegister = 0xF8000000;
  const struct {
    const char *what;
    std::vector<Icode> code;
  } cases[] = {
      {"segment beyond the stream's", {{ADD_, WG_INT, 0, beyond, 0, 0}}},
      {"offset outside the segment", {{ADD_, WG_INT, 0, 0, 0, outside}}},
      {"the segment never laid out", {{ADD_, WG_INT, 0, in_hole, 0, 0}}},
      {"SMEAR_ of a list without a segment", {{SMEAR_, WG_INT, 0, 0, 0, 1}}},
      {"SMEAR_ of a list number beyond the lists", {{SMEAR_, WG_INT, 0, 0, 0, 300}}},
      {"three IPARM_ in a row",
       {{IPARM_, WG_INT, 0, 0, 0, 0}, {IPARM_, WG_INT, 0, 0, 0, 0}, {IPARM_, WG_INT, 0, 0, 0, 0}}},
      {"an operation code beyond the table", {{200, WG_INT, 0, 0, 0, 0}}},
      // Literal addresses are tagged, and checked as item addresses are.
      {"a literal address beyond the segments", {{ADD_, WG_INT, WGALITA, wg_tagged_address(20, 0), 0, x_field}}},
      {"a literal address past its segment", {{ADD_, WG_INT, WGRLITA, x_field, 0, wg_tagged_address(3, 4096)}}},
      {"a literal address in the segment never laid out",
       {{ADD_, WG_INT, WGBLITA, x_field, wg_tagged_address(1, 0), x_field}}},
      // Register operands name one of the 32 integer registers.
      {"register 40", {{ADD_, WG_INT, 0, kRegister | 40, x_field, x_field}}},
      {"register 2^20 + 3", {{ADD_, WG_INT, 0, x_field, kRegister | ((1u << 20) + 3), x_field}}},
      {"register 33 as the result", {{ADD_, WG_INT, 0, x_field, x_field, kRegister | 33}}},
      // The type the operation works in is one type code.
      {"type 0", {{ADD_, 0, WGALIT, 5, x_field, x_field}}},
      {"type -1", {{ADD_, -1, WGALIT, 5, x_field, x_field}}},
      {"two type bits", {{ADD_, WG_INT | WG_PTR, WGALIT, 5, x_field, x_field}}},
      {"a bit above the types", {{MOV_, 2048, 0, x_field, 0, x_field}}},
      {"ADDR_, whose size the type gives, without one", {{ADDR_, 0, WGBLIT, x_field, 1, x_field}}},
      {"MOVEGEN_ without a type", {{MOVEGEN_, 0, 0, 0, 0, 0}}},
      // Any other field is the address of an item of the lists.
      {"B that names no item", {{ADD_, WG_INT, 0, x_field, 5, x_field}}},
      {"A inside an item", {{ADD_, WG_INT, 0, x_field + 8, x_field, x_field}}},
      {"R at the list's descriptor", {{ADD_, WG_INT, 0, x_field, x_field, reinterpret_cast<uintptr_t>(&vars_.list)}}},
  };
  for (const auto &k : cases) {
    write_icode(k.code);
    EXPECT_EQ(RC_CG_OPERAND, bind_with(0)) << k.what;
    EXPECT_EQ(nullptr, handle_.entry) << k.what;
    ASSERT_EQ(0, vgclose(&handle_));
  }
  // The tenth indirection of one instruction (queued operands included).
  write_icode({});
  ASSERT_EQ(0, bind_with(0));
  WgContext *c = ctx();
  c->secondary_count = kWgSecondaries;
  WgOperand op{};
  op.value = vars_.items[2].address;
  op.type = WG_INT;
  EXPECT_EQ(RC_CG_OPERAND, init_operand(c, &op, WGADEREF, WGO_VARYING));
  c->secondary_count = kWgSecondaries - 1;
  EXPECT_EQ(0, init_operand(c, &op, WGADEREF, WGO_VARYING));
  EXPECT_EQ(WGA_INDIRECT, op.access);
}

TEST_F(MainLoop, TypesAreCheckedWhereTheyAreRead) {
  // Operations that read no type bind whatever it holds; the highest
  // register and items of every bound list are accepted.
  write_icode({{NOP_, -1, 0, 0, 0, 0},
               {HOST1_, 0, 0, 0, 0, 0},
               {OPID_, 0, 0, 0, 0, 3},
               {ADD_, WG_INT, 0, 0xF800001F, ref(consts_.items[0]), ref(x())},
               {ADD_, WG_PTR, 0, ref(externals_.items[0]), ref(objects_.items[0]), ref(vars_.items[2])},
               {FPSYNC_, 1 << 20, 0, 0, 0, 0}});
  ASSERT_EQ(0, bind_with(0));
}

TEST_F(MainLoop, SmearNamesItsSegmentAndTheLookaheadEndsOnTheLastInstruction) {
  // One record per page: every instruction is the last record of its page.
  write_icode({{SMEAR_, WG_INT, 0, 0, 0, 7}, {IPARM_, WG_INT, 0, 0, 0, 0}, {NOP_, 0, 0, 0, 0, 0}},
              kIcodeBytes);
  ASSERT_EQ(0, bind_with(0));
  WgContext *c = ctx();
  EXPECT_EQ(4, c->list_segment[7]);
  EXPECT_EQ(4, c->instruction_number);
  EXPECT_EQ(&c->current, c->lookahead);
  EXPECT_EQ(NOP_, c->current.operation);
  // The queue was emptied by the NOP_ after the IPARM_.
  EXPECT_EQ(0, c->queued);
}

// A stream of one-record pages, far more than the memory file keeps in
// memory and its spill member keeps in buffers: binding reads every page
// back from the WORK library, in order.
TEST_F(MainLoop, AStreamSpilledIntoTheWorkLibraryIsBoundWhole) {
  std::vector<Icode> code;
  for (uint64_t k = 1; k <= 299; ++k) code.push_back({ADD_, WG_INT, WGALIT, k, ref(x()), ref(x())});
  code.push_back({TERM_, WG_INT, 0, 0, 0, 0});
  write_icode(code, kIcodeBytes);
  ASSERT_GT(file_->last_page, 4 + 4) << "past the pages in memory and the member's buffers";
  ASSERT_NE(nullptr, file_->spill);
  ASSERT_EQ(0, bind_with(WG_ICNT | WG_SIZE));
  const auto *rows = static_cast<const WgStatRow *>(ctx()->statistics);
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(299, rows[ADD_].count);
  EXPECT_EQ(299 * 20, rows[ADD_].bytes) << "every ADD_ read back whole";
  EXPECT_EQ(1, rows[TERM_].count);
}

TEST_F(MainLoop, MarkersGoBeforeEveryOperationWhoseRowAllowsThem) {
  write_icode({{STMTID_, WG_INT, 0, 0, 0, 1},
               {ADD_, WG_INT, WGALIT, 5, ref(x()), ref(x())},
               {IPARM_, WG_LONG, 0, 0, 0, 0},
               {TERM_, WG_INT, 0, 0, 0, 0}});
  ASSERT_EQ(0, bind_with(WG_ICNT | WG_SIZE));
  WgContext *c = ctx();
  // After the initialisation code: the markers of ADD_ (2), before its four
  // words, and TERM_ (4), which ends in a branch to the stop code and the
  // load of its code.
  using namespace zyn::codegen::sparc;
  const uint8_t *after_prolog = c->emit - 32;
  EXPECT_EQ(*sethi(2 << 2, g0), get_word(after_prolog));
  EXPECT_EQ(*sethi(4 << 2, g0), get_word(after_prolog + 20));
  const auto *rows = static_cast<const WgStatRow *>(c->statistics);
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(1, rows[ADD_].count);
  EXPECT_EQ(20, rows[ADD_].bytes);
  EXPECT_EQ(1, rows[STMTID_].count);
  EXPECT_EQ(0, rows[STMTID_].bytes);
  EXPECT_EQ(0, rows[STMTID_].smallest);
  // IPARM_ is counted, with no code.
  EXPECT_EQ(1, rows[IPARM_].count);
  EXPECT_EQ(0, rows[IPARM_].bytes);
}

TEST_F(MainLoop, TheIcodeAndDisassemblyListingsOfASmallStream) {
  write_icode({{STMTID_, WG_INT, 0, 0, 0, 1},
               {ADD_, WG_INT, WGALIT, 5, ref(x()), ref(x())},
               {TERM_, WG_INT, 0, 0, 0, 0}});
  log_.attach(v_global_gcb_anchor);
  ASSERT_EQ(0, bind_with(WG_ICODE | WG_DIS | WG_ICNT));
  log_.detach();
  std::vector<std::string> lines = log_.lines;
  // From the icode's header on; the code addresses are the stream's own.
  size_t first = 0;
  while (first < lines.size() && lines[first].find("Inst      Type") == std::string::npos) ++first;
  ASSERT_GT(first, 0u);
  lines.erase(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(first) - 1);
  for (std::string &l : lines)
    if (l.size() > 11 && l.compare(8, 3, " : ") == 0) l.replace(0, 8, "ADDRESS_");
  // The branch to the stop code shows its target's address.
  for (std::string &l : lines)
    if (const size_t b = l.find("bpa     "); b != std::string::npos) l.replace(b + 8, std::string::npos, "STOP");
  // An item operand shows as segment and offset of the field as given.
  char x_text[32];
  snprintf(x_text, sizeof x_text, "%2.2X/%7.7X", wg_segment_of(ref(x())), static_cast<uint32_t>(wg_offset_of(ref(x()))));
  const std::string xs = std::string(x_text).substr(0, 10);  // the column's ten characters
  // The listing shows each instruction as the client wrote it.
  const std::vector<std::string> want = {
      "",
      "       Inst      Type   A          B          R          Modifiers",
      "------ --------- ------ ---------- ---------- ---------- ---------",
      "    1)  STMTID_  int                          0x00000001 ",
      "        Instructions generated: 0 \n",
      "    2)  ADD_     int    0x00000005 " + xs + " " + xs + " WGALIT ",
      "        Instructions generated: 5 \n",
      "",
      "ADDRESS_ : 01000008   sethi   %hi(0x2000), %g0",
      "ADDRESS_ : AE102005   mov     5, %l7",
      "ADDRESS_ : F0453010   ldsw    [%l4 - 0xff0], %i0",
      "ADDRESS_ : AE05C018   add     %l7, %i0, %l7",
      "ADDRESS_ : EE253010   stw     %l7, [%l4 - 0xff0]",
      "",
      "    3)  TERM_    int    0x00000000            0x00000000 ",
      "        Instructions generated: 3 \n",
      "",
      "ADDRESS_ : 0100000C   sethi   %hi(0x3000), %g0",
      "ADDRESS_ : 106FFFF1   bpa     STOP",
      "ADDRESS_ : B0100000   clr     %i0",
      "",
      "Total Instructions generated for stream: 8 \n",
  };
  EXPECT_EQ(want, lines);
}

}  // namespace
