// The sort-interface stand-ins (ZYNVOLKA, ZYNBRISK, ZYNQUADE): each module's
// entry fills in the routines of the request with the shared ones below,
// which sort for real through the system's sort program.
//
// The job: init(request, a, b, records, record length) remembers the count
// and the length of the fixed-length records; sort(request, records, ...)
// sorts the records at that address in place, in the order of their bytes.
// A test switch in SORTPARM makes one step fail: "FAIL=ENTRY", "FAIL=INIT"
// or "FAIL=SORT".
#pragma once
#include "util_sort.h"

namespace standin {

// Fills in the request for the module named `module` (its message names it).
int32_t enter_sort_module(SortRequest *request, const char *message);

}  // namespace standin
