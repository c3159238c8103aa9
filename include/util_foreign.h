// Foreign numeric forms: doubles to and from IBM hexadecimal floats, the
// transport float, the IEEE stored form, the raw image, VAX F and D floats
// and byte-sortable keys; big-endian integers of one to four bytes; the
// transport character translation. The formats and informats build their
// RB, IB and PIB fields on the raw-image and integer routines here.
//
// Every routine works on the double's 64-bit big-endian image (byte 0 holds
// bits 63-56), so the fields are the same on either byte order. Field
// lengths outside a routine's range are clamped, never used for a shift or
// a division: a length of 0 or less writes nothing and reads as all-zero
// bytes, a length above 8 (above 4 for the integer readers) uses 8 (4).
#pragma once
#include <cstdint>

#include "rc_util.h"

extern "C" {

// Writers answer 0, or WZ_CLAMPED (0x2001) when the value was clamped to the
// form's range or, being a NaN that is no missing value, written as the
// ordinary missing value.
int32_t wzcidbl(double value, void *field, int32_t length);                 // wtbl 282: IBM
double wzridbl(const void *field, int32_t length);                          // wtbl 319
int32_t wzctdbl(double value, void *field, int32_t length);                 // wtbl 285: transport
double wzrtdbl(const void *field, int32_t length);                          // wtbl 323
int32_t wzcvdbl(double value, void *field, int32_t length);                 // wtbl 288: VAX
double wzrvdbl(const void *field, int32_t length);                          // wtbl 326

// IEEE stored form: flag bits of `wzcedbl` and `wzredbl`.
constexpr int32_t kIeeeStoredPcMissing = 1;  // missing values carry the PC code byte
constexpr int32_t kIeeeStoredReversed = 2;   // the field holds the image's bytes in reverse order
int32_t wzcedbl(double value, void *field, int32_t length, int32_t flags);  // wtbl 280; answers 0
double wzredbl(const void *field, int32_t length, int32_t flags);           // wtbl 317

// Raw image: the top `length` bytes of the big-endian image.
int32_t wzcftrc(double value, void *field, int32_t length);                 // wtbl 281; answers 0
int32_t wzrftrc(const void *field, int32_t length, double *value);          // wtbl 318; answers 0

// Sort keys, changed in place; both answer 0.
int32_t wzcsdbl(void *image, int32_t length);                               // wtbl 283
int32_t wzrsdbl(void *key, int32_t length);                                 // wtbl 321

// Big-endian integers. The writers clamp to the range of the field (a field
// of 5 bytes or more receives 4 bytes) and answer WZ_CLAMPED when they did.
int32_t wzctint(int64_t value, void *field, int32_t length);                // wtbl 286
int32_t wzctinu(uint64_t value, void *field, int32_t length);               // wtbl 287
int64_t wzrtint(const void *field, int32_t length);                         // wtbl 324
uint64_t wzrtinu(const void *field, int32_t length);                        // wtbl 325

// Transport characters through registered byte table 0 (to) and 1 (from);
// they answer what the table translation answers.
int32_t wzctchr(const void *from, int32_t length, void *to);                // wtbl 284
int32_t wzrtchr(const void *from, int32_t length, void *to);                // wtbl 322

}  // extern "C"
