// The security options: notify routines of the five SSL options, which copy
// each value into a kernel registry key of the same name (an empty value
// deletes the key), and the validate routine of AUTHPROVIDERDOMAIN and
// AUTHSERVER, which hands provider domains to the security extension
// `wardex` (outside_wardex.h).
#pragma once
#include <cstdint>

#include "options_services.h"
#include "qkrn.h"

extern "C" {

// 0, RC_NO_TEXT_CONVERSION, RC_NOMEM or RC_OPTION_BAD_PARAMETER (the
// registry refused the key).
int32_t hx_sslcertloc(WYR_CALLBACK *record);
int32_t hx_sslpvtkeyloc(WYR_CALLBACK *record);
int32_t hx_sslpvtkeypass(WYR_CALLBACK *record);
int32_t hx_sslcalistloc(WYR_CALLBACK *record);
int32_t hx_sslcrlloc(WYR_CALLBACK *record);

// 0, RC_NO_TEXT_CONVERSION, RC_NOMEM or RC_OPTION_INVALID. The provider
// object stays in the option block while values validate.
int32_t authprov_v(WYR_CALLBACK *record);

// Parses `length` kernel-text characters of "name:domain" items, separated
// by commas and optionally in parentheses, and sets each named provider's
// domain in `provider` (a `wardex` instance; providers are numbered from 1).
// `flags` with a non-zero low byte lets SEC_E_DOMAIN answers pass. Every
// failure is reported to `jnl` (may be null) at level 4. 0 or the first
// failure (SEC_E_*).
TKStatus authpdParse(const char32_t *text, int64_t length, void *provider, int32_t flags, TKJournal *jnl);

}  // extern "C"
