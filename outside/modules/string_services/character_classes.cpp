// The string services' character classes and session questions (slots 10,
// 19 and 79). Every byte of a character longer than one byte is of class 5,
// the class the supervisor never takes for an escape, a wildcard, a quote
// or a separator (a Shift_JIS second byte may look like "\" or "~"); a
// single-byte character is of class 0.
#include "base_gcb.h"
#include "routines.h"
#include "util_services.h"

namespace standin {
namespace {

constexpr int32_t kSingleByteClass = 0;
constexpr int32_t kSessionInformation = 7;
// Families of the ENCODING option (1-23) that this session's encodings serve.
constexpr int32_t kFamilyJis = 5, kFamilySjis = 6, kFamilyPcIbm = 7, kFamilyDec = 9, kFamilyEuc = 10,
                  kFamilyIso2022 = 12, kFamilyHp = 13, kFamilyPcMs = 16, kFamilyUcs2 = 19;
constexpr int32_t kEncodingIso2022Jp = 167;
constexpr int32_t kEncodingUtf16 = 19;

// The session's double-byte record as the supervisor keeps it, or null.
DoubleByteSession *recorded_session() {
  const GCB *g = v_global_gcb_anchor;
  const ExtensionBlock *x = g ? g->extension_block : nullptr;
  return x ? static_cast<DoubleByteSession *>(x->word[kExtensionWordDoubleByte]) : nullptr;
}

int32_t session_encoding(const void *context) {
  const auto *s = static_cast<const DoubleByteSession *>(context);
  if (!s) s = recorded_session();
  return s ? s->encoding : kEncodingShiftJis;
}

}  // namespace

int32_t byte_class(const char *text, int64_t position) {
  if (!text || position < 0) return kSingleByteClass;
  const auto *s = reinterpret_cast<const uint8_t *>(text);
  const TextForm *form = text_form();
  int64_t start = 0;
  for (;;) {
    int64_t n = form->length(s[start]);
    if (position < start + n) return n > 1 ? kDoubleByteClass : kSingleByteClass;
    // A character ends at a NUL byte: the text ends there.
    for (int64_t k = 1; k < n; ++k)
      if (s[start + k] == 0) return kSingleByteClass;
    start += n;
  }
}

int32_t session_information(void **context, int32_t request, DoubleByteSession *session, ExtensionBlock *) {
  if (!context || request != kSessionInformation) return 1;
  *context = session ? session : recorded_session();
  return 0;
}

int32_t family_encoding(void *context, int32_t family) {
  const int32_t session = session_encoding(context);
  if (family == kFamilyUcs2) return kEncodingUtf16;
  if (session == kEncodingShiftJis || session == kEncodingEucJp) {
    if (family == kFamilyJis || family == kFamilyIso2022) return kEncodingIso2022Jp;
    if (session == kEncodingShiftJis && (family == kFamilySjis || family == kFamilyPcIbm || family == kFamilyPcMs))
      return kEncodingShiftJis;
    if (session == kEncodingEucJp && (family == kFamilyEuc || family == kFamilyDec || family == kFamilyHp))
      return kEncodingEucJp;
  }
  return 0;
}

}  // namespace standin
