// The pattern matcher modules reach through vtbl slots 33 to 35: the
// program block they get back and read the match positions from, and the
// three entry points. The block's layout is part of the interface.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

constexpr int32_t RE_CODE_BYTES = 1024;   // compiled code area
constexpr int32_t RE_SUBJECT_LIMIT = 1024;  // characters of a subject (and a pattern) that take part
constexpr int32_t RE_GROUPS = 10;         // group 0 is the whole match

// Opcodes of the compiled code; operands follow the opcode byte.
enum : uint8_t {
  RE_END = 0,  // end of the program or of a closure's item
  RE_CHR = 1,  // 1 byte: that byte
  RE_ANY = 2,  // any character but the end of the subject
  RE_CCL = 3,  // 16-byte set: a character in the set
  RE_NCL = 4,  // 16-byte set: a character not in the set
  RE_BOL = 5,  // the subject start
  RE_EOL = 6,  // the subject end
  RE_BOT = 7,  // group number: records its start
  RE_EOT = 8,  // group number: records its end
  RE_BOW = 9,  // word start
  RE_EOW = 10, // word end
  RE_REF = 11, // group number: what the group matched
  RE_CLO = 12, // the item, then END: zero or more of the item, longest first
};

// Group positions are offsets from the subject's first character, so that
// they stay meaningful after the search's private copy of the subject is
// gone. A group the last search did not reach holds -1 in both positions.
struct ReProgram {
  int32_t group_stack[RE_GROUPS];    // groups open while compiling; slot 0 stays 0
  uint8_t code[RE_CODE_BYTES];       // compiled code, ended by END
  uint8_t class_set[16];             // class bit set being built
  uint64_t subject_start;            // address of the subject of the last search
  int64_t group_start[RE_GROUPS];
  int64_t group_end[RE_GROUPS];
};
static_assert(sizeof(ReProgram) == 1248);
static_assert(offsetof(ReProgram, group_stack) == 0);
static_assert(offsetof(ReProgram, code) == 40);
static_assert(offsetof(ReProgram, class_set) == 1064);
static_assert(offsetof(ReProgram, subject_start) == 1080);
static_assert(offsetof(ReProgram, group_start) == 1088);
static_assert(offsetof(ReProgram, group_end) == 1168);

// Compiles a pattern of `length` bytes (the first 1,024 are used): a new
// block from the memory manager's heap pool, or null when the pattern is
// invalid or no block can be had.
ReProgram *varecmp(const char *pattern, int64_t length);                  // vtbl 33
// Searches a zero-terminated subject (its first 1,024 characters) for the
// first match: 1 with the group positions filled, else 0.
int32_t vareexe(const char *subject, ReProgram *program);                 // vtbl 34
// Gives the block back; answers 0.
int32_t varefre(ReProgram *program);                                      // vtbl 35

}  // extern "C"

namespace zyn::boot {
// The compiler and the matcher over a block the caller owns (the vtbl
// routines add the block's storage around them).
bool re_compile(ReProgram *program, const char *pattern, int64_t length);
int32_t re_execute(const char *subject, ReProgram *program);
}  // namespace zyn::boot
