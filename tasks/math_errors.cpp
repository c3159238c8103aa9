// The math library's error callback. Current C libraries no longer call
// `matherr`; it stays exported for code that calls it directly and turns a
// math error into task signal 3 (an arithmetic error) on the running task.
#include "tasks_signals.h"
#include "tasks_usage.h"
#include "vt_internal.h"

namespace {

// Codes of the arithmetic-error record.
constexpr int32_t kOverflowCode = 12;
constexpr int32_t kDomainCode = 14;
constexpr int32_t kArithmeticRecordBytes = 32;

}  // namespace

extern "C" int matherr(MathException *exception) {
  if (!exception || exception->type < MATH_DOMAIN || exception->type > MATH_PARTIAL_LOSS) return 1;
  if (exception->type == MATH_UNDERFLOW) {
    exception->retval = 0;
    return 1;
  }
  int32_t code = kDomainCode;
  if (exception->type == MATH_OVERFLOW)
    code = kOverflowCode;
  else if (exception->type == MATH_TOTAL_LOSS || exception->type == MATH_PARTIAL_LOSS)
    code = exception->type;
  TCB *self = zyn::tasks::running();
  TaskSignalRecord record{TASK_SIGNAL_EXCEPTION, kArithmeticRecordBytes, reinterpret_cast<int64_t>(self), 0, code,
                          nullptr};
  wtsignl(zyn::tasks::kRunningTask, TASK_SIGNAL_EXCEPTION, &record, nullptr);
  return 1;
}
