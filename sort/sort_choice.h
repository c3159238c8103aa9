// The choice between the internal and the host sort (the program row, the
// cut column and the choice table) and the interface module a SORTNAME
// names.
#pragma once
#include <cstdint>

namespace zyn::sort {

enum class Program { Zyn, Host, Best };
enum class Cut { None, Below, AtOrAbove };

// "ZYN" and "BEST" (caseless, whole text) name their rows; any other text the HOST row.
Program program_of(const char *text);
// The cut column for `records` records of `record_length` bytes.
Cut cut_of(int64_t sortcut, int64_t sortcutp, int64_t records, int64_t record_length);
// The choice table: 0 or 0x2016 start the host sort; 0x2014 and 0x2015 do not.
int32_t choice(Program program, Cut cut);
// The 8-character blank-padded module name for a SORTNAME text (null or
// blank: the default module).
void module_for(const char *sortname, char out[8]);
// A number option's value as a threshold: a missing value, a value below 1
// or an unreadable option count as not set (0).
int64_t threshold_of(double value);

}  // namespace zyn::sort
