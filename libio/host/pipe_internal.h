// What the files of the pipe back end share: the transfer limits, the
// messages of the pipe, and the stream's header length.
#pragma once
#include <cstdint>

#include "libio_records.h"

namespace zyn::libio {

// Data moves in pieces of at most this many bytes; padding longer than
// this is refused by the reader.
constexpr int32_t kPipePiece = 8192;
constexpr int32_t kPipeUnsupportedMessage = 124;  // (17, 124): an operation a pipe library does not offer
constexpr int32_t kPipeWriteMessage = 125;        // (17, 125): a member could not be written to the pipe
constexpr int32_t kPipeReadMessage = 126;         // (17, 126): a member could not be read from the pipe
constexpr int32_t kPipeWriteOrderMessage = 127;   // (17, 127): a page written out of order
constexpr int32_t kPipeReadOrderMessage = 128;    // (17, 128): a page asked for behind the stream

// Zero bytes to pad a header with (kPipePiece of them, never written to).
// True unless synchronous I/O was asked for: a host call on a pipe, which
// can wait for ever, then leaves the scheduler while it waits.
bool pipe_io_split();
const char *pipe_zeros();

// Message (17, number) formatted with the two values into a text that,
// with its NUL, becomes the substitution value; answers RC_INTERNAL, the
// code of a pipe transfer that failed.
int32_t pipe_failure(int32_t number, const void *first, const void *second);

// The header length a stream's header (`size` bytes as they travel: the
// 512-byte header in its own byte order, the 144-byte one big-endian)
// gives; -1 for a header of another size.
int64_t stream_header_length(const void *header, int32_t size);

// Page reads and writes out of order: message (17, number) to the log with
// the member's name and both pages; the substitution values are the page
// asked for and the edited member reference. Answers RC_LIB_PAST_END.
int32_t pipe_out_of_order(const WCPF *wcpf, int32_t number, int64_t page, int64_t expected);

}  // namespace zyn::libio
