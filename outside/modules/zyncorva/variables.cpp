// The main image's variables, as far as the supervisor uses them: slot 11
// answers the variable scope of a REB (the REB itself stands for its scope;
// no REB, the global one), slot 16 sets a variable in a scope. Values are
// kept as given (any bytes, at most kValueRoom) in a fixed table.
#include "variables.h"

#include <pthread.h>

#include <cstring>

#include "boot_module_entry.h"

namespace {

constexpr int kVariableScopeSlot = 11;
constexpr int kSetVariableSlot = 16;
constexpr int kVariables = 128;
constexpr int32_t kNameRoom = 64;
constexpr int32_t kValueRoom = 256;

struct Variable {
  const void *scope;
  char name[kNameRoom];
  int32_t name_length;
  int32_t value_length;
  char value[kValueRoom];
};

Variable table[kVariables];
int used = 0;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
char global_scope;

Variable *find(const void *scope, const char *name, int32_t length) {
  for (int i = 0; i < used; ++i)
    if (table[i].scope == scope && table[i].name_length == length && memcmp(table[i].name, name, length) == 0)
      return &table[i];
  return nullptr;
}

void *scope_of(void *reb) { return reb ? reb : &global_scope; }

int32_t set_variable(void *scope, const char *name, int32_t name_length, const char *value, int32_t value_length,
                     int32_t, int64_t) {
  if (!name || name_length <= 0 || name_length > kNameRoom || value_length < 0 || value_length > kValueRoom) return 1;
  if (!scope) scope = &global_scope;
  pthread_mutex_lock(&lock);
  Variable *v = find(scope, name, name_length);
  if (!v && used < kVariables) {
    v = &table[used++];
    v->scope = scope;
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

ZYN_MODULE_EXPORT int32_t zyncorva_variable(const void *scope, const char *name, char *out, int32_t room) {
  if (!scope) scope = &global_scope;
  pthread_mutex_lock(&lock);
  const Variable *v = find(scope, name, static_cast<int32_t>(strlen(name)));
  int32_t n = -1;
  if (v) {
    n = v->value_length < room ? v->value_length : room;
    memcpy(out, v->value, static_cast<size_t>(n));
  }
  pthread_mutex_unlock(&lock);
  return n;
}

namespace zyn::zyncorva {

void install_variable_routines(void **vector) {
  vector[kVariableScopeSlot] = reinterpret_cast<void *>(&scope_of);
  vector[kSetVariableSlot] = reinterpret_cast<void *>(&set_variable);
}

}  // namespace zyn::zyncorva
