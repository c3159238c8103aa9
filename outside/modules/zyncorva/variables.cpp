// The main image's variables, as far as the supervisor and the remote link
// use them: slot 11 answers the scope of a REB (one record per REB, made on
// first use; no REB: the global scope), slot 16 sets a variable in a scope,
// slot 15 looks one up (its value in new storage) and slot 17 gives that
// storage back. Values are kept as given, any bytes, in fixed tables.
#include "variables.h"

#include <pthread.h>

#include <cstdlib>

namespace {

constexpr int kVariableScopeSlot = 11;
constexpr int kSetVariableSlot = 16;
constexpr int kFindVariableSlot = 15;
constexpr int kFreeValueSlot = 17;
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

// 1 with a copy of the value (NUL-ended, in storage slot 17 gives back)
// when the scope holds the variable; 0 when it does not; -1 on a bad
// argument or without storage.
int32_t find_variable(void *scope_arg, const char *name, int32_t name_length, char **value,
                      int32_t *value_length, int32_t, int64_t *) {
  if (!value || !value_length) return -1;
  *value = nullptr;
  *value_length = 0;
  if (!name || name_length <= 0 || name_length > kZyncorvaNameRoom) return -1;
  auto *scope = static_cast<ZyncorvaScope *>(scope_arg ? scope_arg : &global_scope);
  pthread_mutex_lock(&lock);
  const ZyncorvaVariable *v = zyncorva_find_variable(scope, name, name_length);
  int32_t found = 0;
  if (v) {
    *value = static_cast<char *>(malloc(static_cast<size_t>(v->value_length) + 1));
    found = *value ? 1 : -1;
    if (*value) {
      memcpy(*value, v->value, static_cast<size_t>(v->value_length));
      (*value)[v->value_length] = '\0';
      *value_length = v->value_length;
    }
  }
  pthread_mutex_unlock(&lock);
  return found;
}

void free_value(void *, char *value) { free(value); }

}  // namespace

namespace zyn::zyncorva {

void install_variable_routines(void **vector) {
  vector[kVariableScopeSlot] = reinterpret_cast<void *>(&scope_of);
  vector[kSetVariableSlot] = reinterpret_cast<void *>(&set_variable);
  vector[kFindVariableSlot] = reinterpret_cast<void *>(&find_variable);
  vector[kFreeValueSlot] = reinterpret_cast<void *>(&free_value);
}

}  // namespace zyn::zyncorva
