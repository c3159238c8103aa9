// Names of routines the dynamic loader cannot name: the product is built
// with hidden symbols, so dladdr knows only the few exported ones. The
// object's own symbol table (.symtab) names the rest while the object is
// not stripped.
#pragma once
#include <cstdint>

namespace zyn::tasks {

// The routine of the object at `object_path` (loaded at `load_base`) whose
// code holds `address`: its name and start. False when the object has no
// symbol table or no routine holds the address. Safe to call from a signal
// handler: it takes no lock it could wait for (a busy table answers false).
bool symbol_table_name(const char *object_path, uintptr_t load_base, uintptr_t address, const char **name,
                       uintptr_t *start);

}  // namespace zyn::tasks
