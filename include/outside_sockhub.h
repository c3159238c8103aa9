// The outside socket hand-over extension `sockhub` as the remote link uses
// it: a spawner hands a connected socket down to the session it starts,
// and the session asks the extension for it by name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"

struct SockhubExtension;

// The name the remote link asks for, and the environment variable in which
// the spawner leaves the descriptor's number for the extension.
#define SOCKHUB_HANDLE_NAME "ZYN_SOCKET"
#define SOCKHUB_DESCRIPTOR_VARIABLE "ZYN_SOCKET_FD"
#define SOCKHUB_GET_HANDLE_OP_WORD 7

// (instance, name, name length in characters, &descriptor): 0 with the
// descriptor; TK_E_NOTFOUND for another name, a variable that is not set,
// not a decimal number, or names no open socket; TK_E_INVALID for a
// missing argument.
typedef TKStatus (*SockhubGetHandleOp)(SockhubExtension *hub, const char32_t *name, int32_t length,
                                       int64_t *descriptor);

struct SockhubExtension {
  TKInstance header;
  SockhubGetHandleOp get_handle;
};
static_assert(offsetof(SockhubExtension, get_handle) == SOCKHUB_GET_HANDLE_OP_WORD * 8);
