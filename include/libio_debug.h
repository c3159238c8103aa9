// Library I/O's debugging: the WCIO trace line of page transfers and the
// check routines loaded modules may call by name.
#pragma once
#include <cstdint>

#include "libio_records.h"

constexpr int64_t kWaitForStepMilliseconds = 100;  // WCDEBUG WAIT_FOR looks again this often
constexpr int64_t kSortListLimit = 1000000;

extern "C" {
// One "WCIO:" trace line for a page transfer of a traced member file
// (status 0x4000) while the library-I/O trace switch is on.
void vc_wcio_trace(const WCLF *wclf, const WCPF *wcpf, const WCBC *buffer, int64_t page, char letter);
// They do nothing: the structures they would check are kept sound by
// construction.
void vc_check_structs(WCLF *wclf);
void vc_check_btree(void);
void vc_check_agelist(void);
void vc_list_bcb(void);
void vc_dump_btree(void);
// Ends the process ("Bad Checksum.") when the block's first word is not the
// file's check word XOR the page number.
void vc_check_chksum(WCPF *wcpf, WCBC *block);
// Ends the process when the chain loops or does not hold `count` blocks.
void vc_check_sortlist(WCBC *list, int64_t count);
}
