// The cipher extension of an access method, loaded through the kernel
// handle on first use and kept in the AMCB until the access method ends.
#pragma once
#include "outside_ciphkit.h"
#include "records.h"

namespace zyn::rlink {

// The AMCB's cipher extension, loaded now when it is not yet; null without
// a kernel handle or when the extension cannot be loaded.
CiphkitExtension *cipher_extension(AMCB *amcb);

}  // namespace zyn::rlink
