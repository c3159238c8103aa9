// Counted byte strings of the remote link (no NUL is looked at; lengths are
// signed 32-bit) and its uniform random generator, whose state the caller
// owns.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zyn::rlink {

// Advances the Lehmer generator (modulus 2^31 - 1, multiplier 397,204,094)
// by one step: the low 32 bits of *state are the input, the whole state
// becomes the result, returned divided by 2^31 - 1.
double zranuni(uint64_t *state);
// Copies `length` bytes; the two ranges may overlap. Source first.
void wzbmndi(const void *source, void *destination, int32_t length);
// First position of the pattern in the data, -1 when absent, 0 for an empty pattern.
int32_t wzbndx(const void *data, int32_t data_length, const void *pattern, int32_t pattern_length);
// Replaces every byte equal to `old_byte` by `new_byte`, in place.
void wzbtrnc(void *buffer, int32_t length, int32_t new_byte, int32_t old_byte);
// Translate in place through the session transcoding block's tables; always 0.
int32_t wztxatoe(void *buffer, int32_t length);
int32_t wztxetoa(void *buffer, int32_t length);
// Unpredictable bytes from the system's random source (challenges,
// correlators, client numbers); false when it has none to give.
bool system_random(uint8_t *out, size_t length);

}  // namespace zyn::rlink
