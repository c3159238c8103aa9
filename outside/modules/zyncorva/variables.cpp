// The main image's variables, as far as the supervisor uses them: slot 11
// answers the scope of a REB (one record per REB, made on first use; no REB:
// the global scope), slot 16 sets a variable in a scope. Values are kept as
// given, any bytes, in fixed tables.
#include "variables.h"

#include <pthread.h>

namespace {

constexpr int kVariableScopeSlot = 11;
constexpr int kSetVariableSlot = 16;
constexpr int kScopes = 32;

ZyncorvaScope scopes[kScopes];
int scope_count = 0;
ZyncorvaScope global_scope;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

void *scope_of(void *reb) {
  if (!reb) return &global_scope;
  pthread_mutex_lock(&lock);
  ZyncorvaScope *found = nullptr;
  for (int i = 0; i < scope_count && !found; ++i)
    if (scopes[i].reb == reb) found = &scopes[i];
  if (!found && scope_count < kScopes) {
    found = &scopes[scope_count++];
    found->reb = reb;
  }
  pthread_mutex_unlock(&lock);
  return found;
}

int32_t set_variable(void *scope_arg, const char *name, int32_t name_length, const char *value,
                     int32_t value_length, int32_t, int64_t) {
  auto *scope = static_cast<ZyncorvaScope *>(scope_arg ? scope_arg : &global_scope);
  if (!name || name_length <= 0 || name_length > kZyncorvaNameRoom || value_length < 0 ||
      value_length > kZyncorvaValueRoom)
    return 1;
  pthread_mutex_lock(&lock);
  auto *v = const_cast<ZyncorvaVariable *>(zyncorva_find_variable(scope, name, name_length));
  if (!v && scope->count < kZyncorvaScopeVariables) {
    v = &scope->variables[scope->count++];
    memcpy(v->name, name, static_cast<size_t>(name_length));
    v->name_length = name_length;
  }
  if (v) {
    memcpy(v->value, value, static_cast<size_t>(value_length));
    v->value_length = value_length;
  }
  pthread_mutex_unlock(&lock);
  return v ? 0 : 1;
}

}  // namespace

namespace zyn::zyncorva {

void install_variable_routines(void **vector) {
  vector[kVariableScopeSlot] = reinterpret_cast<void *>(&scope_of);
  vector[kSetVariableSlot] = reinterpret_cast<void *>(&set_variable);
}

}  // namespace zyn::zyncorva
