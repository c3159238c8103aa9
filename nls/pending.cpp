// Pending entry points of lxloc: operations whose services are not built
// yet. Each does the least that lets callers run; they are listed in
// include/pending.h and go away as their services arrive.
#include "nls_internal.h"

extern "C" {

// Locales: creation fails (callers fall back or go without a locale).
TKLocale *NLSLocaleCreate(NLSExtension *, const char32_t *, uint64_t) { return nullptr; }
void *NLSSerializeLocale(TKLocale *, uint64_t *) { return nullptr; }
TKLocale *NLSUnserializeLocale(NLSExtension *, const void *, uint64_t) { return nullptr; }
TKStatus NLSDestroyStreamHandle(NLSExtension *, void *) { return TK_OK; }
// No locale name is valid yet; the out row is never left unset behind a
// success.
TKStatus NLSValidLocName(NLSExtension *, const char32_t *, uint64_t, uint32_t, const void **) {
  return NLS_E_LOCALE_NAME;
}

}  // extern "C"
