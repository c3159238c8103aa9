// One-line English texts of the statuses the kernel's journals report: the
// kernel's own (message set 2040), those of the national-language service,
// the security provider's parser, the file extension fxfil and the socket
// services. Only NLS_S_ENCODING_MISMATCH
// takes arguments; an unknown status reads "Kernel status 0x%08X.".
#include "kernel.h"
#include "rc_fxfil.h"
#include "rc_nls.h"
#include "rc_security.h"
#include "rc_sockets.h"

namespace zyn::qkrn {

namespace {

// One row of the table. A row only points at its text, which is a string literal, so the pointer
// status_text hands out stays valid for the whole run and nobody frees it.
struct StatusText {
  rc_t status;
  // Zero-terminated UTF-32 text. A text holding conversion specifications such as %.64s needs its
  // status named in the takes_args test of status_text as well; otherwise the caller is told that
  // the text takes no arguments.
  const char32_t *text;
};

// The rows need no sorting, because status_text walks them from the top and takes the first match.
// If a status stood here twice, the second row would never be reached. A new status needs just a
// row here, unless its text takes arguments.
const StatusText kTexts[] = {
    {TK_E_NOCODE, U"No message code was given."},
    {TK_E_NOMEM, U"The kernel has no memory left for the request."},
    {TK_E_INVALID, U"An argument is not valid, out of range, or an object of the wrong kind."},
    {TK_E_UNSUPPORTED, U"The operation is not supported."},
    {TK_E_NOTFOUND, U"The registry key, extension, symbol or library was not found."},
    {TK_E_TIMEOUT, U"The wait timed out."},
    {TK_E_BUSY, U"The mutex is not available without waiting."},
    {TK_E_NOMESSAGE, U"The code names no message."},
    {TK_E_NOOBJECT, U"There is no object or no support for the request."},
    {TK_E_REFUSED, U"The extension was refused."},
    {TK_E_NOTOWNER, U"The calling thread does not own the object."},
    {TK_E_NOTPOSTED, U"The event has not been posted."},
    {TK_E_MSGLONG, U"The message text is longer than the journal's capacity."},
    {TK_E_ROOM, U"The target is too small for the text."},
    {TK_S_MSGREPORT, U"Message report."},
    {TK_E_NOMSGMODULE, U"No message module could be found for the code."},
    {TK_E_TRACKADD, U"A loaded message module could not be added to the track."},
    {TK_E_TSD, U"A per-thread value cannot be stored."},
    {TK_S_LENGTHONLY, U"The registry key exists; only its length was returned."},
    {TK_E_LOCALEID, U"The locale identifier is not known."},
    {TK_E_LOCALENAME, U"The locale name is not known."},
    {NLS_E_CONVERSION, U"The conversion failed."},
    {NLS_E_TARGET_FULL, U"The text cannot be converted."},
    {NLS_S_SUBSTITUTED, U"Characters were replaced by the substitution character."},
    {NLS_E_UNKNOWN_ENCODING, U"The encoding identifier is not known."},
    {NLS_E_NO_TRANSCODER, U"A transcoding extension could not be loaded."},
    {NLS_E_PATTERN, U"The text does not match the pattern."},
    {NLS_E_MISSING, U"The value is missing."},
    {NLS_E_DATE, U"The date is not valid."},
    {NLS_S_CUT, U"The text is longer than the capacity and was cut."},
    {NLS_E_NOT_NUMBER, U"The text does not start a number."},
    {NLS_E_RANGE, U"The number is out of range."},
    {NLS_S_CONVERTED, U"The conversion succeeded."},
    {NLS_S_CARRIED, U"The source ends inside a character."},
    {NLS_S_SHORTENED, U"The number was written with fewer decimals or in exponent form."},
    {NLS_E_LOCALE_DATA, U"The kind of locale data is not known."},
    {NLS_E_NEGATIVE_LENGTH, U"The length is negative."},
    {NLS_E_LOCALE_NAME, U"No supported locale matches."},
    {NLS_S_LANGUAGE_ONLY, U"The locale was matched by its language only."},
    {NLS_E_CODESET, U"The codeset name is not known; the session encoding is Latin-1."},
    {NLS_S_ENCODING_MISMATCH, U"Encoding %.64s may not suit locale %.5s."},
    {NLS_S_DEFAULT_LOCALE, U"The locale was replaced by the default locale."},
    {SEC_E_REFUSED, U"The security provider refused the sign-on."},
    {SEC_E_EXPIRED, U"The security provider refused the sign-on: the password has expired."},
    {SEC_E_ACCOUNT, U"The security provider refused the sign-on for this account."},
    {SEC_E_DOMAIN, U"The provider could not set the domain."},
    {SEC_E_OPEN_PAREN, U"An opening parenthesis has no closing one."},
    {SEC_E_NO_COLON, U"A provider name is not followed by a colon."},
    {SEC_E_AFTER_DOMAIN, U"An unexpected character follows a domain."},
    {SEC_E_EMPTY_COLON, U"Nothing follows the colon."},
    {SEC_E_EMPTY_COMMA, U"Nothing follows the comma."},
    {SEC_E_EMPTY_NAME, U"A provider name is empty."},
    {SEC_E_OPEN_QUOTE, U"A quoted domain has no closing quote."},
    {SEC_E_CLOSE_PAREN, U"A closing parenthesis follows a domain."},
    {SEC_E_NO_PROVIDER, U"No provider has that name."},
    {SEC_E_PROVIDER_LAYOUT, U"The provider object is not of version 1.1 or not of the expected layout."},
    {FXFIL_E_NOTFOUND, U"The file or directory does not exist."},
    {FXFIL_E_ACCESS, U"Access to the file or directory is refused."},
    {FXFIL_E_OPTIONS, U"The combination of open options is not supported."},
    {FXFIL_E_NO_MEMBER, U"The member name is missing."},
    {FXFIL_E_BUSY, U"The file is locked or busy."},
    {FXFIL_E_FAILED, U"A resource, conversion or seek failed."},
    {FXFIL_E_END, U"The end of the file or directory was reached."},
    {FXFIL_E_TRUNCATE_INPUT, U"A file opened for input cannot be truncated."},
    {FXFIL_E_OS_NOMEM, U"The system is out of memory."},
    {FXFIL_E_NO_OBJECT, U"No file, handle or instance was given."},
    {FXFIL_E_RECORD_LONG, U"The record is longer than the record length."},
    {FXFIL_E_RECORD_FORMAT, U"The record format is not supported."},
    {FXFIL_E_NOSPACE, U"There is no space left for the file (disk full, quota or file size limit)."},
    {FXFIL_E_PATH_LONG, U"The path is longer than 1,024 characters."},
    {FXFIL_E_NO_PATH, U"The path is missing."},
    {FXFIL_E_UNSUPPORTED, U"The operation is not supported for this file."},
    {FXFIL_E_OS, U"The operating system refused the operation."},
    {FXFIL_E_NOTDIR, U"A component of the path is not a directory, or it is missing."},
    {FXFIL_E_MODE, U"The open mode is out of range."},
    {FXFIL_E_BUFFERED, U"The buffered flag is out of range."},
    {FXFIL_E_REQUEST_LONG, U"The request is longer than the record length."},
    {FXFIL_E_KEEP, U"The keep flag is out of range."},
    {FXFIL_E_NOTEMPTY, U"The directory is not empty."},
    {FXFIL_E_EXISTS, U"The target already exists."},
    {FXFIL_E_BUFFER_SHORT, U"The buffer given is too short."},
    {FXFIL_E_DISPOSITION, U"The disposition is out of range."},
    {FXFIL_E_NO_FILE_NAME, U"The path names no file."},
    {FXFIL_E_LIST_EMPTY, U"The directory list is empty."},
    {RC_SOCKET_BAD_HANDLE, U"The socket handle names no open socket."},
    {RC_SOCKET_PEER_CLOSED, U"The partner closed the connection."},
    {RC_SOCKET_TIMED_OUT, U"Nothing could be received or sent within the wait."},
    {RC_SOCKET_WOULD_BLOCK, U"Nothing is pending on the socket now."},
    {RC_SOCKET_HOST_ERROR, U"The host refused the socket call."},
    {RC_SOCKET_TABLE_FULL, U"Every socket handle is in use."},
    {RC_SOCKET_BAD_ARGUMENT, U"A length, port, kind or address given to the socket call is not valid."},
    {RC_SOCKET_DESCRIPTOR_GONE, U"The socket's descriptor has gone."},
    {RC_SOCKET_PEER_REFUSED, U"The partner runs as another user than this session's and is refused."},
    {RC_SOCKET_NOT_FOUND, U"The host name, address or service is not known."},
    {RC_SOCKET_ADDRESS_IN_USE, U"The address is already in use."},
};

}  // namespace

// Returns either a text from kTexts or scratch, so scratch is written only for a status without a
// row. That fallback needs scratchcap to be at least 1, since the terminator is stored in any
// case. takes_args must not be null; it is set before the search, so it holds a definite answer on
// both return paths.
const char32_t *status_text(int32_t status, char32_t *scratch, size_t scratchcap, bool *takes_args) {
  // The digits are taken from an unsigned copy, as shifting a negative signed value right would
  // normally drag its sign bit along. A status of -2 thus reads FFFFFFFE.
  uint32_t s = static_cast<uint32_t>(status);
  *takes_args = status == NLS_S_ENCODING_MISMATCH;
  // A hit returns at once and leaves scratch untouched, so the caller must read the returned
  // pointer, not its own buffer.
  for (const StatusText &t : kTexts)
    if (t.status == status) return t.text;
  // "Kernel status 0x%08X." built here: it must not consume arguments.
  static const char32_t head[] = U"Kernel status 0x";
  // n is the number of characters stored so far. Each append below first tests n + 1 < scratchcap,
  // which keeps one element free for the terminator. The complete text takes 16 characters of
  // head, 8 digits and a period, so 26 elements hold all of it.
  size_t n = 0;
  // A short buffer cuts the text instead of failing: with scratchcap 10 the loop stops at n = 9,
  // the digits and the period are skipped, and the result is "Kernel st".
  for (size_t i = 0; head[i] && n + 1 < scratchcap; ++i) scratch[n++] = head[i];
  // One hexadecimal digit per four bits, highest first, with leading zeros kept. For 0x00001A2B
  // the shifts 28 to 16 give four zeros, then 12, 8, 4 and 0 give 1, A, 2 and B.
  for (int shift = 28; shift >= 0 && n + 1 < scratchcap; shift -= 4)
    scratch[n++] = static_cast<char32_t>("0123456789ABCDEF"[(s >> shift) & 0xF]);
  // The period is the first thing lost when room is tight: with 25 elements n is 24 here, 25 < 25
  // fails, and the text ends after its last digit.
  if (n + 1 < scratchcap) scratch[n++] = U'.';
  scratch[n] = 0;
  // The result lives in the caller's buffer, so unlike a table text it lasts only until that
  // buffer is reused.
  return scratch;
}

}  // namespace zyn::qkrn
