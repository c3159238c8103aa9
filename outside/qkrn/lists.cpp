// Lists.
#include "kernel.h"

namespace qkrn {

TKList *create_list(TKHandle *, const TKAttr48 *, TKJournal *, const char *) { return nullptr; }

}  // namespace qkrn
