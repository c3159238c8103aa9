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
#include <string>

#include "util_sort.h"

namespace standin {

// Fills in the request for the module named `module` (its message names it).
int32_t enter_sort_module(SortRequest *request, const char *message);

// Runs the program argv[0], found along `search_path` (which is also its
// PATH, beside LC_ALL=C), with `input` on its standard input and its
// standard output collected into `output`; started as the supervisor starts
// every child. False when it cannot be started or does not end with 0.
// The sort runs "sort" along /usr/bin:/bin through it.
bool run_filter(const char *search_path, char *const *argv, const std::string &input, std::string &output);

}  // namespace standin
