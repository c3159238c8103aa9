// Pending entry points of lxloc: operations whose services are not built
// yet. Each does the least that lets callers run; they are listed in
// include/pending.h and go away as their services arrive.
//
// The formatting and parsing operations of the locale object answer "not
// supported" and write nothing: a success would leave a caller reading an
// output it never got.
#include "nls_internal.h"
#include "nls_locale.h"

extern "C" {

TKStatus NLSDoubleFormat(TKLocale *, double, int32_t, int32_t, uint32_t, char32_t *, uint64_t, uint64_t *) {
  return TK_E_UNSUPPORTED;
}
TKStatus NLSCurrencyFormat(TKLocale *, double, int32_t, int32_t, uint32_t, char32_t *, uint64_t, uint64_t *) {
  return TK_E_UNSUPPORTED;
}
TKStatus NLSPercentFormat(TKLocale *, double, int32_t, int32_t, uint32_t, char32_t *, uint64_t, uint64_t *) {
  return TK_E_UNSUPPORTED;
}

}  // extern "C"
