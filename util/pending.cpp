// Utility-service entry points the start-up already calls; listed in
// include/pending.h until the utility services are built.
#include "util_services.h"
