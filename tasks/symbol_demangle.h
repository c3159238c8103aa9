// Readable names for the traceback's labels. The product is C++: the
// symbol tables name its routines in their mangled form. The reading here
// takes no storage and no lock, since a label may be made in a fault
// handler (the C++ library's demangler allocates).
#pragma once
#include <cstddef>

namespace zyn::tasks {

// Writes the readable form of `mangled` into `out` (room `size`, always
// NUL-terminated) and answers true: the qualified name, then "()" for a
// routine without parameters or "(...)" for one with (their types are not
// shown), and " [clone .x]" for a compiler's clone. False, with `out`
// untouched, for a name that is not mangled or uses what is not read here
// (templates, abbreviations); the caller shows that name as it is.
bool demangled_name(const char *mangled, char *out, size_t size);

}  // namespace zyn::tasks
