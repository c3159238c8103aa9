// The SPARC instruction decoder behind the WGDEBUG word DIS: turns each
// 32-bit word of generated code into one line of assembler text in the
// owner's log. It reads the SPARC V8 formats with the V9 additions the
// generator uses; its syntax, name tables and synthetic mnemonics are its
// own (listed in decoder.cpp). Any word decodes: every field indexes a
// table of exactly its range, and what the decoder does not know is "????".
//
// Not re-entrant: `disasmOneInstruction` answers process-wide buffers.
// Decoding happens only inside code generation, which one task performs at
// a time, so no lock is taken.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Writes an empty line, one line per whole 32-bit word of [start, start +
// length) and an empty line to the owner's log (the message vector's REB
// log routine, format "%s"); a length of 0 writes nothing. Answers the
// bytes decoded, 4 * (length / 4).
int64_t vgdisasm(void *owner, const void *start, int64_t length);

// Decodes the word at `address` into two process-wide texts that the next
// call overwrites: the word as "%.8X   " (20-byte buffer) and the
// instruction without a branch target (256-byte buffer). Answers 4.
int32_t disasmOneInstruction(const void *address, char **hex_text, char **instruction_text);

// Copies `length` bytes from `address`; answers 0.
int32_t k_read(const void *address, void *out, size_t length);

}  // extern "C"

namespace zyn::codegen {

// Room of a decoded line, terminator included.
constexpr size_t kDecodedLineBytes = 256;

// Appends the text of `word`, found at `address`, to the NUL-terminated
// `line` (kDecodedLineBytes of room). For a branch or call sets *target to
// its target and *target_position to the index in the line just after the
// mnemonic field, where the text ends; for any other word the position is
// -1.
void dsi(char *line, uint64_t address, uint32_t word, uint64_t *target, int32_t *target_position);

}  // namespace zyn::codegen
