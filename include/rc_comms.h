// Message set 11: the communications layer.
#pragma once
#include "rc.h"

// A communications module could not be loaded or entered, or has no routine
// for the request.
constexpr rc_t RC_COMMS_UNAVAILABLE = rc_code(0x8000583Eu, 11, 62);

// The remote link's socket layer and name resolution.
// A write on a socket element that is not open.
constexpr rc_t RC_RLINK_WRITE_NOT_OPEN = rc_code(0x80005827u, 11, 39);
// A read on a socket element that is not open.
constexpr rc_t RC_RLINK_READ_NOT_OPEN = rc_code(0x80005828u, 11, 40);
// No service name for a port, a resolved name not convertible to kernel text,
// a kernel object of the access method that cannot be made, or a request
// the access method does not support.
constexpr rc_t RC_RLINK_NO_NAME = rc_code(0x80005850u, 11, 80);
// A port word that is neither a number nor a known service (substitution: the word).
constexpr rc_t RC_RLINK_BAD_PORT_WORD = rc_code(0x80005868u, 11, 104);
// Nothing arrived on the socket within the wait.
constexpr rc_t RC_RLINK_TIMED_OUT = rc_code(0x80005865u, 11, 101);
// A read that failed, found the connection closed or came in too many
// pieces, or a telnet server where a remote-link server was expected.
constexpr rc_t RC_RLINK_READ_FAILED = rc_code(0x80005872u, 11, 114);
// A host found by no route (substitution: the upper-cased name).
constexpr rc_t RC_RLINK_HOST_NOT_FOUND = rc_code(0x8000586Bu, 11, 107);
// A wait ended because an abort of the link was requested.
constexpr rc_t RC_RLINK_ABORTED = rc_code(0x80005875u, 11, 117);
// The first port of the listen range lies above its last port.
constexpr rc_t RC_RLINK_PORT_RANGE = rc_code(0x80005889u, 11, 137);
// A socket already registered with the readiness gate (counts as success).
constexpr rc_t RC_RLINK_ALREADY_REGISTERED = rc_code(0x80005B7Fu, 11, 895);
// A server session lost the only link it serves.
constexpr rc_t RC_RLINK_SESSION_LOST = rc_code(0x8000583Du, 11, 61);
// The partner refused the credentials (or the log-on ended without them).
constexpr rc_t RC_RLINK_REFUSED = rc_code(0x80005831u, 11, 49);
// One side requires encryption and no cipher was agreed.
constexpr rc_t RC_RLINK_NO_CIPHER = rc_code(0x8000587Eu, 11, 126);
// The partner asked for the credentials scrambled after the client offered
// ciphers, and NETSCRAMBLEDLOGON does not allow it: nothing was sent.
constexpr rc_t RC_RLINK_SCRAMBLED_REFUSED = rc_code(0x8000588Au, 11, 138);
// The partner took nothing of what waits for it, for longer than
// TCPSENDSTALL or past TCPSENDQUEUE bytes: the link is severed.
constexpr rc_t RC_RLINK_PARTNER_STALLED = rc_code(0x8000588Bu, 11, 139);

// Link allocation and the start of a server session.
// Encryption is required and the cipher extension offers no algorithm.
constexpr rc_t RC_RLINK_NO_ALGORITHM = rc_code(0x80005881u, 11, 129);
// An offered encryption algorithm cannot be made (substitution: its name).
constexpr rc_t RC_RLINK_ALGORITHM_UNUSABLE = rc_code(0x80005884u, 11, 132);
// The handed-down socket cannot be obtained, or the announcement cannot be shown.
constexpr rc_t RC_RLINK_NO_HANDOVER = rc_code(0x8000581Eu, 11, 30);
// A sign-on script ended without learning the partner's port.
constexpr rc_t RC_RLINK_SCRIPT_NO_PORT = rc_code(0x80005874u, 11, 116);
// A started partner session ended before it called back.
constexpr rc_t RC_RLINK_PARTNER_ENDED = rc_code(0x80005887u, 11, 135);
// The sign-on dialogue and the terminal of sign-on scripts.
// The host answered no sign-on dialogue: no reply to its opening command,
// or it asked neither for scrambling nor for ciphers.
constexpr rc_t RC_RLINK_NO_SIGN_ON = rc_code(0x80005876u, 11, 118);
// A zero byte where the sign-on service's second command was expected.
constexpr rc_t RC_RLINK_SIGN_ON_ZERO = rc_code(0x8000587Au, 11, 122);
// The sign-on service's offer or answer cannot be read or is out of bounds,
// or it refused the request; the grid refused a job otherwise than for
// want of a machine or room, or the job ended before it ran.
constexpr rc_t RC_RLINK_SERVICE_REFUSED = rc_code(0x8000587Bu, 11, 123);
// The sign-on service refused with a text of its own (substitution: the text).
constexpr rc_t RC_RLINK_SIGN_ON_REFUSED = rc_code(0xC00058A4u, 11, 164);
// Nothing arrived from the host within the script's wait (a negative one).
constexpr rc_t RC_RLINK_SCRIPT_TIMED_OUT = rc_code(0x8000586Fu, 11, 111);
// A script parameter's value is out of range (substitution: its name).
constexpr rc_t RC_RLINK_SCRIPT_PARAMETER = rc_code(0x8000582Au, 11, 42);
// A warning: the link was allocated while further interrupts are ignored.
constexpr rc_t RC_RLINK_INTERRUPTS_IGNORED = rc_code(0x00005822u, 11, 34);

// Conversations between applications of two sessions.
// No application of the partner session takes the conversation or message.
constexpr rc_t RC_RLINK_NO_APPLICATION = rc_code(0x8000581Fu, 11, 31);
// The application refused the conversation: it asks more than the application takes.
constexpr rc_t RC_RLINK_START_REFUSED = rc_code(0x80005820u, 11, 32);
// A return code that the partner's older release cannot express.
constexpr rc_t RC_RLINK_OLD_FORM = rc_code(0x80005836u, 11, 54);

// Link, conversation and message operations.
// A conversation cannot start: the link has no connection, or it is a
// sign-on link whose last conversation ended.
constexpr rc_t RC_RLINK_LINK_CLOSING = rc_code(0x80005810u, 11, 16);
// A message received is longer than the buffer given for it: the copy is cut.
constexpr rc_t RC_RLINK_MESSAGE_CUT = rc_code(0x8000586Eu, 11, 110);
// A warning: a message segment received without conversion was cut to its buffer.
constexpr rc_t RC_RLINK_SEGMENT_CUT = rc_code(0x00005808u, 11, 8);
// A warning: the conversation completed with a warning.
constexpr rc_t RC_RLINK_COMPLETED_WITH_WARNING = rc_code(0x00005832u, 11, 50);
// Partner sessions started on this machine or on a grid.
// The grid extension cannot be loaded.
constexpr rc_t RC_RLINK_NO_GRID = rc_code(0x80005846u, 11, 70);
// A partner to start has no start command.
constexpr rc_t RC_RLINK_NO_START_COMMAND = rc_code(0x80005847u, 11, 71);
// A grid start without a remote specification naming a RESOURCE value.
constexpr rc_t RC_RLINK_NO_RESOURCE = rc_code(0x80005848u, 11, 72);
// The grid refused the job: no machine offers the resource asked for.
constexpr rc_t RC_RLINK_GRID_NO_MACHINE = rc_code(0x80005849u, 11, 73);
// The grid refused the job: it takes no more jobs now.
constexpr rc_t RC_RLINK_GRID_FULL = rc_code(0x8000584Au, 11, 74);
// (The grid refusing a job otherwise, or a job that ended before it ran:
// RC_RLINK_SERVICE_REFUSED.)
// A partner session cannot be started on this machine (the cause is recorded).
constexpr rc_t RC_RLINK_START_FAILED = rc_code(0xC000587Bu, 11, 123);
// The grid extension's own refusals of a job launch.
constexpr rc_t RC_GRID_NO_MACHINE = rc_code(0x81FFE805u, 2045, 5);
constexpr rc_t RC_GRID_FULL = rc_code(0x81FFE807u, 2045, 7);

// A network cipher's own status: restart the security-context step with no
// token (the cipher routines answer it; it has no text here).
constexpr rc_t RC_CIPHER_RESTART = rc_code(0x807FF009u, 2046, 9);
// A network cipher answered a size (its wrap asked for the size only, or
// the size of its context transfer).
constexpr rc_t RC_CIPHER_SIZE = rc_code(0x807FF002u, 2046, 2);
// A cipher step failed; the cipher's error text says why.
constexpr rc_t RC_CIPHER_FAILED = rc_code(0x807FF003u, 2046, 3);
// A length or pointer given to a cipher was out of bounds.
constexpr rc_t RC_CIPHER_ARGUMENT = rc_code(0x807FF004u, 2046, 4);
// A cipher had no storage.
constexpr rc_t RC_CIPHER_NOMEM = rc_code(0x807FF005u, 2046, 5);
// A cipher was asked for a step its state does not allow (no context yet,
// closed, the other side's step).
constexpr rc_t RC_CIPHER_STATE = rc_code(0x807FF006u, 2046, 6);
// A network cipher could not name its parameters.
constexpr rc_t RC_CIPHER_NO_PARAMETERS = rc_code(0x807FF008u, 2046, 8);
// A network cipher's text (its error text or a parameter) could not be
// converted between the session's and the kernel's characters.
constexpr rc_t RC_RLINK_CIPHER_TEXT = rc_code(0x80005888u, 11, 136);
