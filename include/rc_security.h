// Message set 2042: the security provider's statuses (sign-on and the
// parser of provider lists). Bit 22 is set in these codes; comparisons under
// RC_MASK ignore it.
#pragma once
#include "rc.h"

constexpr rc_t SEC_E_REFUSED = rc_code(0x80BFD00Au, 2042, 10);            // the sign-on was refused
constexpr rc_t SEC_E_EXPIRED = rc_code(0x80BFD00Bu, 2042, 11);            // the password has expired
constexpr rc_t SEC_E_DOMAIN = rc_code(0x80BFD030u, 2042, 48);             // the domain could not be set
constexpr rc_t SEC_E_OPEN_PAREN = rc_code(0x80BFD033u, 2042, 51);         // an opening parenthesis has no closing one
constexpr rc_t SEC_E_NO_COLON = rc_code(0x80BFD034u, 2042, 52);           // a provider name without a colon
constexpr rc_t SEC_E_AFTER_DOMAIN = rc_code(0x80BFD035u, 2042, 53);       // an unexpected character after a domain
constexpr rc_t SEC_E_EMPTY_COLON = rc_code(0x80BFD036u, 2042, 54);        // nothing follows the colon
constexpr rc_t SEC_E_EMPTY_COMMA = rc_code(0x80BFD037u, 2042, 55);        // nothing follows the comma
constexpr rc_t SEC_E_EMPTY_NAME = rc_code(0x80BFD038u, 2042, 56);         // a provider name is empty
constexpr rc_t SEC_E_OPEN_QUOTE = rc_code(0x80BFD039u, 2042, 57);         // a quoted domain has no closing quote
constexpr rc_t SEC_E_CLOSE_PAREN = rc_code(0x80BFD03Au, 2042, 58);        // a closing parenthesis follows a domain
constexpr rc_t SEC_E_NO_PROVIDER = rc_code(0x80BFD03Bu, 2042, 59);        // no provider has that name
constexpr rc_t SEC_E_PROVIDER_LAYOUT = rc_code(0x80BFD03Du, 2042, 61);    // provider object of the wrong version or layout
constexpr rc_t SEC_E_ACCOUNT = rc_code(0x80BFD047u, 2042, 71);            // the sign-on was refused for this account
// The security extension's answers to identity requests and access checks.
constexpr rc_t SEC_E_ACCESS_DENIED = rc_code(0x80BFD040u, 2042, 64);     // the identity may not access the path
constexpr rc_t SEC_E_NOT_FOUND = rc_code(0x80BFD041u, 2042, 65);         // the path does not exist
constexpr rc_t SEC_E_BAD_REQUEST = rc_code(0x80BFD042u, 2042, 66);       // a missing or malformed argument
constexpr rc_t SEC_E_DATABASE = rc_code(0x80BFD043u, 2042, 67);          // the password database cannot be read
constexpr rc_t SEC_E_NO_IDENTITY = rc_code(0x80BFD044u, 2042, 68);       // no identity is current
