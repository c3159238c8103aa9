// Library-I/O entry points that other services call before their service
// is built go here, listed in include/pending.h; none at present.
#include "libio_buffers.h"
#include "libio_host.h"
#include "libio_services.h"
#include "rc_libio.h"

extern "C" {
}
