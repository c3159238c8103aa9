// The data-representation services of the ZYNKOB stand-in: conversion of a
// record along a field map between IEEE representations that differ in
// byte order, alignment and character set (ASCII or EBCDIC 1047), and the
// questions the member-header routines ask about a representation.
#pragma once
#include <cstdint>

#include "libio_datarep.h"

namespace zynkob {
int32_t wzxopen(WzxConvertBlock *block);
int32_t wzxexec(WzxConvertBlock *block);
int32_t wzxclos(WzxConvertBlock *block);
int32_t wzxinqt(const uint8_t *rep, int32_t type, int32_t *length, int32_t *alignment);
int32_t wzxncap(const uint8_t *rep);
int32_t wzxv829(uint8_t *old_rep, uint8_t *rep, int64_t second, int64_t);
int32_t wzxv928(const uint8_t *rep, uint8_t *old_rep, int64_t second, int64_t);
}  // namespace zynkob
