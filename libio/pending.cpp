// Library-I/O entry points that other services already call but whose
// service is not built yet; listed in include/pending.h.
#include "libio_buffers.h"
#include "libio_host.h"
#include "libio_services.h"
#include "rc_libio.h"

extern "C" {
}
