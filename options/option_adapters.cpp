// The memory manager's option routines reached through the callback record.
// They work on the value field itself, so a replaced value is seen by the
// engine through the record (0x6018).
#include "memory_services.h"
#include "options_services.h"

namespace zyn::options {

int32_t adapted_vmo_size(WYR_CALLBACK *record) { return vmo_size(&record->value.number); }
int32_t adapted_vmo_realmemsize(WYR_CALLBACK *record) { return vmo_realmemsize(&record->value.number); }
int32_t adapted_vmo_query(WYR_CALLBACK *record) { return vmo_query(&record->value.number); }
int32_t adapted_vmo_procleave(WYR_CALLBACK *record) { return vmo_procleave(&record->value.number); }
int32_t adapted_vmo_sysleave(WYR_CALLBACK *record) { return vmo_sysleave(&record->value.number); }
int32_t adapted_vmo_wmdebug(WYR_CALLBACK *record) {
  return vmo_wmdebug(record->value.text, record->value.text ? record->value_length : 0);
}

}  // namespace zyn::options
