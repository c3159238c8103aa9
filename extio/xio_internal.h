// What the logical-name and member files of external I/O share.
#pragma once
#include "extio_members.h"

namespace zyn::extio {
// The REB's block of names, open members and directories; made on demand.
XioAnchor *anchor_of(REB *reb, bool make);
// The kernel REB, where names taken from the environment are assigned.
REB *kernel_reb();
}  // namespace zyn::extio
