// Utility-service entry points the start-up calls before their service is
// built go here, listed in include/pending.h; none at present (the vector
// routine pending here is generated: generated/pending_vector_routines.cpp).
#include "util_services.h"
