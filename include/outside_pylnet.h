// The outside network extension `pylnet` as the file extension uses it: its
// host-name operation, which sits at instance word 7, right after the
// kernel's extension header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"

struct PylnetExtension;

// Selector of the host-name operation: the host's canonical name.
#define PYLNET_CANONICAL_NAME 2
#define PYLNET_HOST_NAME_OP_WORD 7

// (instance, buffer, &count, selector): *count holds the buffer's capacity
// in characters on entry and the name's length on return. 0; TK_E_ROOM
// (with the length needed in *count, nothing written) when the name does
// not fit; TK_E_NOTFOUND when the resolver has no name; TK_E_UNSUPPORTED
// for another selector; TK_E_INVALID for a missing argument.
typedef TKStatus (*PylnetHostNameOp)(PylnetExtension *pn, char32_t *buffer, int32_t *count, int32_t selector);

struct PylnetExtension {
  TKInstance header;
  PylnetHostNameOp host_name;
};
static_assert(offsetof(PylnetExtension, host_name) == PYLNET_HOST_NAME_OP_WORD * 8);
