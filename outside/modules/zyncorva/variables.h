// The main image's variables as the supervisor's host-task services set them
// through slots 11 and 16 of the message and output vector (the remote link
// looks them up through slot 15 and gives values back through 17). Slot 11 answers
// a REB's scope: a record of this layout, so that tests read the variables
// straight from the scope the supervisor was given (the module exports
// nothing beyond its protocol entries).
#pragma once
#include <cstdint>
#include <cstring>

constexpr int kZyncorvaScopeVariables = 32;
constexpr int32_t kZyncorvaNameRoom = 64;
// Longer than the 256 bytes the remote link takes of a value, so that its
// cut can be seen.
constexpr int32_t kZyncorvaValueRoom = 1024;

struct ZyncorvaVariable {
  char name[kZyncorvaNameRoom];
  int32_t name_length;
  int32_t value_length;
  char value[kZyncorvaValueRoom];
};

struct ZyncorvaScope {
  const void *reb;  // the REB it belongs to; null for the global scope
  int32_t count;
  int32_t reserved;
  ZyncorvaVariable variables[kZyncorvaScopeVariables];
};

// The variable `name` of a scope, or null.
inline const ZyncorvaVariable *zyncorva_find_variable(const ZyncorvaScope *scope, const char *name,
                                                      int32_t length) {
  for (int32_t i = 0; scope && i < scope->count; ++i)
    if (scope->variables[i].name_length == length && memcmp(scope->variables[i].name, name, length) == 0)
      return &scope->variables[i];
  return nullptr;
}

namespace zyn::zyncorva {
// Fills slots 11 and 16 of the main image's vector.
void install_variable_routines(void **vector);
}  // namespace zyn::zyncorva
