// Host log hook for fatal exits: this host keeps no system error log, so
// the text goes nowhere (the supervisor's own log has it already).
#include "tasks_services.h"

extern "C" void vtlogerrmsg(const char *, ...) {}
