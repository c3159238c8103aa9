// Library-I/O entry points that other services already call but whose
// service is not built yet; listed in include/pending.h.
#include "libio_buffers.h"
#include "libio_host.h"
#include "libio_services.h"
#include "rc_libio.h"

extern "C" {
// Tape libraries decide their own opens once their back end is built;
// until then they allow nothing the disk check would not.
int32_t hc_tape_validate_open(VC_PDI *, WCPF *, WCPF *, WCPF **, void *) { return RC_LIB_HOST_FAILURE; }
}
