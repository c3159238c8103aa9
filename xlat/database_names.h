// The names database products give encodings, by vocabulary (0 the
// products' own names such as "WE8ISO8859P1", 1 IBM coded character set
// numbers, 2 names such as "ISO_1", 4 names such as "LATIN1_0A").
#pragma once
#include <cstdint>

namespace zyn::xlat {

// The first name of `vocabulary` for encoding `id` (0 to 205), else null.
const char *database_name(int32_t id, int32_t vocabulary);

}  // namespace zyn::xlat
