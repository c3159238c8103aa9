// The SPARC V9 instruction encoder: one function per instruction format the
// code generator writes, each answering the 32-bit instruction word or a
// refusal. A field's value that does not fit (a displacement beyond its
// reach or not a multiple of 4, an immediate beyond 13 bits, a shift count
// beyond the operand width, a register number the operand cannot name) is
// refused, never cut to fit: a truncated field is a valid instruction that
// does something else.
//
// Words are plain numbers here; they reach code memory only through
// `put_word` / `CodeCursor`, which store them big-endian whatever the host's
// byte order, so the x86_64 build writes the same bytes the SPARC runs.
//
// Everything is constexpr: emitters can build fixed words at compile time
// (the branch tables of the compare emitters) and the tests check the
// encodings with static_assert as well as against the two disassemblers.
#pragma once
#include <cstdint>
#include <optional>

namespace zyn::codegen::sparc {

// An instruction word, or nothing when a field's value was refused.
using Word = std::optional<uint32_t>;

// An integer register by SPARC number: %g0-%g7 0-7, %o0-%o7 8-15,
// %l0-%l7 16-23, %i0-%i7 24-31.
struct R {
  uint8_t n;
};
// A floating-point register as written: %f0 to %f63. Single operands name
// %f0-%f31; double operands an even number up to %f62 (encoded with bit 5
// in the field's bit 0).
struct F {
  uint8_t n;
};

inline constexpr R g0{0}, g1{1}, g2{2}, g3{3}, g4{4}, g5{5}, g6{6}, g7{7};
inline constexpr R o0{8}, o1{9}, o2{10}, o3{11}, o4{12}, o5{13}, o6{14}, o7{15};
inline constexpr R l0{16}, l1{17}, l2{18}, l3{19}, l4{20}, l5{21}, l6{22}, l7{23};
inline constexpr R i0{24}, i1{25}, i2{26}, i3{27}, i4{28}, i5{29}, i6{30}, i7{31};
inline constexpr R sp = o6, fp = i6;
// The register of a descriptor's number, as the register cache stores it.
constexpr R reg_of(int32_t n) { return R{static_cast<uint8_t>(n)}; }
constexpr F freg_of(int32_t n) { return F{static_cast<uint8_t>(n)}; }

// Integer conditions (Bicc, BPcc), by their cond field.
enum class Cond : uint8_t { n, e, le, l, leu, cs, neg, vs, a, ne, g, ge, gu, cc, pos, vc };
// Floating-point conditions (FBfcc, FBPfcc), by their cond field.
enum class FCond : uint8_t { n, ne, lg, ul, l, ug, g, u, a, e, ue, ge, uge, le, ule, o };
// The integer condition codes a BPcc tests.
enum class CC : uint8_t { icc = 0, xcc = 2 };
// The annul bit of a branch, and the prediction bit of BPcc and FBPfcc.
enum class Annul : uint8_t { no = 0, yes = 1 };
enum class Hint : uint8_t { pn = 0, pt = 1 };

// ---------------------------------------------------------------------------
// Field checks.

constexpr bool fits_signed(int64_t value, int bits) {
  return value >= -(int64_t{1} << (bits - 1)) && value < (int64_t{1} << (bits - 1));
}
// A branch or call displacement in bytes fits a field of `bits` words.
constexpr bool fits_displacement(int64_t bytes, int bits) { return bytes % 4 == 0 && fits_signed(bytes / 4, bits); }
constexpr bool fits_simm13(int64_t value) { return fits_signed(value, 13); }

namespace detail {

constexpr bool valid(R r) { return r.n < 32; }
constexpr uint32_t field(uint32_t value, int low) { return value << low; }
constexpr uint32_t low_bits(int64_t value, int bits) {
  return static_cast<uint32_t>(static_cast<uint64_t>(value) & ((uint64_t{1} << bits) - 1));
}
constexpr uint32_t format3(uint32_t op, R rd, uint32_t op3, R rs1) {
  return field(op, 30) | field(rd.n, 25) | field(op3, 19) | field(rs1.n, 14);
}
// Format 3 with a register second operand or a 13-bit immediate.
constexpr Word format3_reg(uint32_t op, uint32_t op3, R rs1, R rs2, R rd) {
  if (!valid(rs1) || !valid(rs2) || !valid(rd)) return std::nullopt;
  return format3(op, rd, op3, rs1) | rs2.n;
}
constexpr Word format3_imm(uint32_t op, uint32_t op3, R rs1, int64_t simm13, R rd) {
  if (!valid(rs1) || !valid(rd) || !fits_simm13(simm13)) return std::nullopt;
  return format3(op, rd, op3, rs1) | field(1, 13) | low_bits(simm13, 13);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Format 1: call, displacement in bytes from the call (30-bit word field).

constexpr Word call(int64_t displacement) {
  if (!fits_displacement(displacement, 30)) return std::nullopt;
  return detail::field(1, 30) | detail::low_bits(displacement / 4, 30);
}

// ---------------------------------------------------------------------------
// Format 2: sethi and the branches. Displacements are in bytes from the
// branch and must be multiples of 4.

// sethi with its 22-bit field as given.
constexpr Word sethi(uint32_t imm22, R rd) {
  if (imm22 >= (1u << 22) || !detail::valid(rd)) return std::nullopt;
  return detail::field(rd.n, 25) | detail::field(4, 22) | imm22;
}
// sethi %hi(value), rd: bits 31..10 of a value that fits 32 bits unsigned
// (its low 10 bits are what %hi leaves out, not a truncation).
constexpr Word sethi_hi(uint64_t value, R rd) {
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return sethi(static_cast<uint32_t>(value >> 10), rd);
}
constexpr uint32_t nop() { return detail::field(4, 22); }

// Bicc: integer branch on the 32-bit condition codes, 22-bit displacement.
constexpr Word bicc(Cond cond, Annul annul, int64_t displacement) {
  if (!fits_displacement(displacement, 22)) return std::nullopt;
  return detail::field(static_cast<uint32_t>(annul), 29) | detail::field(static_cast<uint32_t>(cond), 25) |
         detail::field(2, 22) | detail::low_bits(displacement / 4, 22);
}
// BPcc: integer branch with prediction on %icc or %xcc, 19-bit displacement.
constexpr Word bpcc(Cond cond, Annul annul, Hint hint, CC cc, int64_t displacement) {
  if (!fits_displacement(displacement, 19)) return std::nullopt;
  return detail::field(static_cast<uint32_t>(annul), 29) | detail::field(static_cast<uint32_t>(cond), 25) |
         detail::field(1, 22) | detail::field(static_cast<uint32_t>(cc), 20) |
         detail::field(static_cast<uint32_t>(hint), 19) | detail::low_bits(displacement / 4, 19);
}
// FBfcc: floating-point branch on %fcc0, 22-bit displacement.
constexpr Word fbfcc(FCond cond, Annul annul, int64_t displacement) {
  if (!fits_displacement(displacement, 22)) return std::nullopt;
  return detail::field(static_cast<uint32_t>(annul), 29) | detail::field(static_cast<uint32_t>(cond), 25) |
         detail::field(6, 22) | detail::low_bits(displacement / 4, 22);
}
// FBPfcc: floating-point branch with prediction on %fcc0-%fcc3.
constexpr Word fbpfcc(FCond cond, Annul annul, Hint hint, unsigned fcc, int64_t displacement) {
  if (fcc > 3 || !fits_displacement(displacement, 19)) return std::nullopt;
  return detail::field(static_cast<uint32_t>(annul), 29) | detail::field(static_cast<uint32_t>(cond), 25) |
         detail::field(5, 22) | detail::field(fcc, 20) | detail::field(static_cast<uint32_t>(hint), 19) |
         detail::low_bits(displacement / 4, 19);
}

// ---------------------------------------------------------------------------
// Format 3, op 2: the arithmetic and logic group (op3 values), with the
// condition-code forms, mulx and the 64-bit divisions.

enum class Alu : uint8_t {
  add = 0x00, and_ = 0x01, or_ = 0x02, xor_ = 0x03, sub = 0x04, andn = 0x05, orn = 0x06, xnor = 0x07,
  addc = 0x08, mulx = 0x09, subc = 0x0C, udivx = 0x0D,
  addcc = 0x10, andcc = 0x11, orcc = 0x12, xorcc = 0x13, subcc = 0x14, andncc = 0x15, orncc = 0x16,
  xnorcc = 0x17, addccc = 0x18, subccc = 0x1C,
  sdivx = 0x2D,
};

constexpr Word alu(Alu op, R rs1, R rs2, R rd) {
  return detail::format3_reg(2, static_cast<uint32_t>(op), rs1, rs2, rd);
}
constexpr Word alu(Alu op, R rs1, int64_t simm13, R rd) {
  return detail::format3_imm(2, static_cast<uint32_t>(op), rs1, simm13, rd);
}

// Shifts: the 32-bit forms take counts 0-31, the 64-bit (x) forms 0-63.
enum class Shift : uint8_t { sll, srl, sra, sllx, srlx, srax };

namespace detail {
constexpr uint32_t shift_op3(Shift s) { return 0x25 + static_cast<uint32_t>(s) % 3; }
constexpr bool shift_is_64(Shift s) { return static_cast<uint32_t>(s) >= 3; }
}  // namespace detail

constexpr Word shift(Shift op, R rs1, R rs2, R rd) {
  Word w = detail::format3_reg(2, detail::shift_op3(op), rs1, rs2, rd);
  if (w && detail::shift_is_64(op)) *w |= detail::field(1, 12);
  return w;
}
constexpr Word shift(Shift op, R rs1, int64_t count, R rd) {
  const bool x = detail::shift_is_64(op);
  if (count < 0 || count >= (x ? 64 : 32)) return std::nullopt;
  Word w = detail::format3_imm(2, detail::shift_op3(op), rs1, count, rd);
  if (w && x) *w |= detail::field(1, 12);
  return w;
}

// jmpl, save and restore: rs1 plus a register or a 13-bit immediate.
constexpr Word jmpl(R rs1, R rs2, R rd) { return detail::format3_reg(2, 0x38, rs1, rs2, rd); }
constexpr Word jmpl(R rs1, int64_t simm13, R rd) { return detail::format3_imm(2, 0x38, rs1, simm13, rd); }
constexpr Word save(R rs1, R rs2, R rd) { return detail::format3_reg(2, 0x3C, rs1, rs2, rd); }
constexpr Word save(R rs1, int64_t simm13, R rd) { return detail::format3_imm(2, 0x3C, rs1, simm13, rd); }
constexpr Word restore(R rs1, R rs2, R rd) { return detail::format3_reg(2, 0x3D, rs1, rs2, rd); }
constexpr Word restore(R rs1, int64_t simm13, R rd) { return detail::format3_imm(2, 0x3D, rs1, simm13, rd); }
// flushw: every register window but the current one is written to the stack.
constexpr uint32_t flushw() { return detail::field(2, 30) | detail::field(0x2B, 19); }

// ---------------------------------------------------------------------------
// Floating-point operate (FPop1, op3 0x34; FPop2, op3 0x35). Each operation
// names its opf and the width of each register operand, so a register the
// operand cannot name is refused.

enum class FWidth : uint8_t { none, s, d };

struct FpOp {
  uint16_t opf;
  uint8_t op3;
  FWidth rs1, rs2, rd;
};

inline constexpr FpOp fmovs{0x001, 0x34, FWidth::none, FWidth::s, FWidth::s};
inline constexpr FpOp fmovd{0x002, 0x34, FWidth::none, FWidth::d, FWidth::d};
inline constexpr FpOp fnegs{0x005, 0x34, FWidth::none, FWidth::s, FWidth::s};
inline constexpr FpOp fnegd{0x006, 0x34, FWidth::none, FWidth::d, FWidth::d};
inline constexpr FpOp fabss{0x009, 0x34, FWidth::none, FWidth::s, FWidth::s};
inline constexpr FpOp fabsd{0x00A, 0x34, FWidth::none, FWidth::d, FWidth::d};
inline constexpr FpOp fsqrtd{0x02A, 0x34, FWidth::none, FWidth::d, FWidth::d};
inline constexpr FpOp fadds{0x041, 0x34, FWidth::s, FWidth::s, FWidth::s};
inline constexpr FpOp faddd{0x042, 0x34, FWidth::d, FWidth::d, FWidth::d};
inline constexpr FpOp fsubs{0x045, 0x34, FWidth::s, FWidth::s, FWidth::s};
inline constexpr FpOp fsubd{0x046, 0x34, FWidth::d, FWidth::d, FWidth::d};
inline constexpr FpOp fmuls{0x049, 0x34, FWidth::s, FWidth::s, FWidth::s};
inline constexpr FpOp fmuld{0x04A, 0x34, FWidth::d, FWidth::d, FWidth::d};
inline constexpr FpOp fdivs{0x04D, 0x34, FWidth::s, FWidth::s, FWidth::s};
inline constexpr FpOp fdivd{0x04E, 0x34, FWidth::d, FWidth::d, FWidth::d};
inline constexpr FpOp fstox{0x081, 0x34, FWidth::none, FWidth::s, FWidth::d};
inline constexpr FpOp fdtox{0x082, 0x34, FWidth::none, FWidth::d, FWidth::d};
inline constexpr FpOp fxtos{0x084, 0x34, FWidth::none, FWidth::d, FWidth::s};
inline constexpr FpOp fxtod{0x088, 0x34, FWidth::none, FWidth::d, FWidth::d};
inline constexpr FpOp fitos{0x0C4, 0x34, FWidth::none, FWidth::s, FWidth::s};
inline constexpr FpOp fdtos{0x0C6, 0x34, FWidth::none, FWidth::d, FWidth::s};
inline constexpr FpOp fitod{0x0C8, 0x34, FWidth::none, FWidth::s, FWidth::d};
inline constexpr FpOp fstod{0x0C9, 0x34, FWidth::none, FWidth::s, FWidth::d};
inline constexpr FpOp fstoi{0x0D1, 0x34, FWidth::none, FWidth::s, FWidth::s};
inline constexpr FpOp fdtoi{0x0D2, 0x34, FWidth::none, FWidth::d, FWidth::s};
// Comparisons set one of %fcc0-%fcc3; their rd column is unused.
inline constexpr FpOp fcmps{0x051, 0x35, FWidth::s, FWidth::s, FWidth::none};
inline constexpr FpOp fcmpd{0x052, 0x35, FWidth::d, FWidth::d, FWidth::none};
inline constexpr FpOp fcmpes{0x055, 0x35, FWidth::s, FWidth::s, FWidth::none};
inline constexpr FpOp fcmped{0x056, 0x35, FWidth::d, FWidth::d, FWidth::none};

namespace detail {
// The 5-bit field of a register of the given width, or -1 when the width
// cannot name it.
constexpr int fp_field(F f, FWidth w) {
  switch (w) {
    case FWidth::s: return f.n < 32 ? f.n : -1;
    case FWidth::d: return f.n < 64 && f.n % 2 == 0 ? (f.n & 0x1E) | (f.n >> 5) : -1;
    case FWidth::none: return -1;
  }
  return -1;
}
constexpr Word fp_word(const FpOp &op, int rs1, int rs2, int rd) {
  if (rs1 < 0 || rs2 < 0 || rd < 0) return std::nullopt;
  return field(2, 30) | field(static_cast<uint32_t>(rd), 25) | field(op.op3, 19) |
         field(static_cast<uint32_t>(rs1), 14) | field(op.opf, 5) | static_cast<uint32_t>(rs2);
}
}  // namespace detail

// A two-source operation (fadd, fsub, fmul, fdiv).
constexpr Word fpop(const FpOp &op, F rs1, F rs2, F rd) {
  if (op.op3 != 0x34 || op.rs1 == FWidth::none) return std::nullopt;
  return detail::fp_word(op, detail::fp_field(rs1, op.rs1), detail::fp_field(rs2, op.rs2),
                         detail::fp_field(rd, op.rd));
}
// A one-source operation (moves, negation, absolute value, square root,
// conversions); rs1 is zero.
constexpr Word fpop(const FpOp &op, F rs2, F rd) {
  if (op.op3 != 0x34 || op.rs1 != FWidth::none) return std::nullopt;
  return detail::fp_word(op, 0, detail::fp_field(rs2, op.rs2), detail::fp_field(rd, op.rd));
}
// A comparison into %fcc<fcc>.
constexpr Word fcmp(const FpOp &op, unsigned fcc, F rs1, F rs2) {
  if (op.op3 != 0x35 || fcc > 3) return std::nullopt;
  Word w = detail::fp_word(op, detail::fp_field(rs1, op.rs1), detail::fp_field(rs2, op.rs2), 0);
  if (w) *w |= detail::field(fcc, 25);
  return w;
}

// ---------------------------------------------------------------------------
// Format 3, op 3: loads and stores. The address is a base register plus a
// 13-bit signed offset or plus an index register.

struct Address {
  R base;
  bool indexed;
  R index;
  int64_t offset;
};
constexpr Address at(R base, int64_t offset = 0) { return {base, false, g0, offset}; }
constexpr Address at(R base, R index) { return {base, true, index, 0}; }

// Integer loads (data register = rd) and stores (data register = source).
enum class Mem : uint8_t {
  lduw = 0x00, ldub = 0x01, lduh = 0x02, stw = 0x04, stb = 0x05, sth = 0x06,
  ldsw = 0x08, ldsb = 0x09, ldsh = 0x0A, ldx = 0x0B, stx = 0x0E,
};
// Floating-point loads and stores: single (ldf, stf) and double (lddf, stdf).
enum class FMem : uint8_t { ldf = 0x20, lddf = 0x23, stf = 0x24, stdf = 0x27 };

namespace detail {
constexpr Word memory_word(uint32_t op3, R data, Address a) {
  return a.indexed ? format3_reg(3, op3, a.base, a.index, data) : format3_imm(3, op3, a.base, a.offset, data);
}
}  // namespace detail

constexpr Word mem(Mem op, R data, Address a) { return detail::memory_word(static_cast<uint32_t>(op), data, a); }
constexpr Word fmem(FMem op, F data, Address a) {
  const bool is_double = op == FMem::lddf || op == FMem::stdf;
  const int field = detail::fp_field(data, is_double ? FWidth::d : FWidth::s);
  if (field < 0) return std::nullopt;
  return detail::memory_word(static_cast<uint32_t>(op), R{static_cast<uint8_t>(field)}, a);
}

// ---------------------------------------------------------------------------
// Displacement fields of words already written: read back (the label chains
// keep the distance to the next waiting branch in them) and replaced.

constexpr uint32_t op_of(uint32_t word) { return word >> 30; }
constexpr uint32_t op2_of(uint32_t word) { return (word >> 22) & 7; }
// BPcc and FBPfcc carry a 19-bit displacement; Bicc, FBfcc and CBccc 22 bits.
constexpr bool has_disp19(uint32_t word) { return op_of(word) == 0 && (op2_of(word) == 1 || op2_of(word) == 5); }
constexpr bool has_disp22(uint32_t word) {
  return op_of(word) == 0 && (op2_of(word) == 2 || op2_of(word) == 6 || op2_of(word) == 7);
}

namespace detail {
constexpr int64_t sign_extend(uint32_t value, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  return static_cast<int64_t>(value ^ sign) - static_cast<int64_t>(sign);
}
constexpr Word with_field(uint32_t word, int64_t displacement, int bits) {
  if (!fits_displacement(displacement, bits)) return std::nullopt;
  const uint32_t mask = (1u << bits) - 1;
  return (word & ~mask) | low_bits(displacement / 4, bits);
}
}  // namespace detail

// The displacement in bytes a branch or call word holds.
constexpr int64_t disp19_of(uint32_t word) { return 4 * detail::sign_extend(word & 0x7FFFF, 19); }
constexpr int64_t disp22_of(uint32_t word) { return 4 * detail::sign_extend(word & 0x3FFFFF, 22); }
constexpr int64_t disp30_of(uint32_t word) { return 4 * detail::sign_extend(word & 0x3FFFFFFF, 30); }

// The word with its displacement replaced; refused for a word of another
// format or a displacement out of reach.
constexpr Word with_disp19(uint32_t word, int64_t displacement) {
  if (!has_disp19(word)) return std::nullopt;
  return detail::with_field(word, displacement, 19);
}
constexpr Word with_disp22(uint32_t word, int64_t displacement) {
  if (!has_disp22(word)) return std::nullopt;
  return detail::with_field(word, displacement, 22);
}
constexpr Word with_disp30(uint32_t word, int64_t displacement) {
  if (op_of(word) != 1) return std::nullopt;
  return detail::with_field(word, displacement, 30);
}

// ---------------------------------------------------------------------------
// Code memory: words are stored big-endian on every host.

inline void put_word(uint8_t *at, uint32_t word) {
  at[0] = static_cast<uint8_t>(word >> 24);
  at[1] = static_cast<uint8_t>(word >> 16);
  at[2] = static_cast<uint8_t>(word >> 8);
  at[3] = static_cast<uint8_t>(word);
}
inline uint32_t get_word(const uint8_t *at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Replace the displacement of the branch stored at `at` so that it reaches
// `target`; false (and the word left as it was) when the word is not such a
// branch or the target is out of its reach.
bool patch_disp19(uint8_t *at, const uint8_t *target);
bool patch_disp22(uint8_t *at, const uint8_t *target);

// Appends words to a stretch of code memory. A refused word, or a word
// with no room left, is not written: the cursor stays where it is and
// remembers the failure, so an emitter can write a whole sequence and
// check once at the end.
class CodeCursor {
 public:
  CodeCursor(uint8_t *start, uint8_t *limit) : next_(start), limit_(limit) {}
  // Writes the word; false when it was refused or does not fit.
  bool emit(Word word) {
    if (!word || limit_ - next_ < 4) {
      failed_ = true;
      return false;
    }
    put_word(next_, *word);
    next_ += 4;
    return true;
  }
  uint8_t *here() const { return next_; }
  bool failed() const { return failed_; }

 private:
  uint8_t *next_;
  uint8_t *limit_;
  bool failed_ = false;
};

}  // namespace zyn::codegen::sparc
