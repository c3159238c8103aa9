// Code pages from the host: mappings of their own (never shared with data),
// writable while code is generated into them, then read-and-execute only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zyn::codegen {

// The host's page size.
uint64_t host_page_size();
// Maps `bytes` (a multiple of the host page size) readable and writable,
// zero-filled; null when the host refuses.
uint8_t *map_code_pages(uint64_t bytes);
// Seals the pages read-and-execute; false (errno set) when the host refuses.
bool seal_code_pages(uint8_t *start, uint64_t bytes);
void unmap_code_pages(uint8_t *start, uint64_t bytes);
// Makes the instruction fetches see what was written to [start, end).
void flush_instruction_cache(uint8_t *start, uint8_t *end);

// Test hook: while set, sealing fails with this errno.
void code_pages_fail_seal(int error);

}  // namespace zyn::codegen
