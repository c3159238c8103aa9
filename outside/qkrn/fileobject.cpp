// The file object.
#include "kernel.h"

namespace qkrn {

TKFileObject *create_file_object(TKHandle *, const void *, TKJournal *, const char *) { return nullptr; }

}  // namespace qkrn
