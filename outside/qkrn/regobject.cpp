// The registry object.
#include "kernel.h"

namespace qkrn {

TKRegObject *create_registry_object(TKHandle *, const TKAttr48 *, TKJournal *, const char *) { return nullptr; }

}  // namespace qkrn
