// External-I/O entry points that the start-up or the logical names call
// before their services are built go here, listed in include/pending.h;
// none at present.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "base_gcb.h"
#include "extio_host.h"
#include "extio_members.h"
#include "extio_services.h"
#include "host/unescape.h"
#include "options_services.h"
#include "rc_common.h"
#include "tasks_tcb.h"
#include "xio_pending.h"

extern "C" {}  // none at present
