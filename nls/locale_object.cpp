// Locale objects: creation from the locale database, destruction, the
// serialised form, and the two small accessors of the locale data record
// (the message language and pointers into the record by kind).
#include <cstring>

#include "kernelhelp.h"
#include "nls_internal.h"
#include "nls_locale.h"

namespace zyn::nls {

namespace {

constexpr char kLocaleType[] = "TKLocale handle";
constexpr char kMessageLockName[] = "lxloc Locale TKMSG lock";
constexpr char kMessageTrackName[] = "lxloc Locale TKMSG track";

// The serialised locale: 532 zero-filled bytes, of which the first 256
// carry the name (a count, then up to 62 kernel characters), so that
// unserialising gives back the same locale.
constexpr uint64_t kSerialBytes = 532;
struct SerialForm {
  int64_t name_length;
  char32_t name[NLS_LOCALE_NAME_MAX];
};
static_assert(sizeof(SerialForm) <= kSerialBytes);

// Byte offsets of the record regions handed out by kind, 0 to 9.
constexpr uint32_t kDataKindOffsets[] = {0, 13880, 248, 12368, 11856, NLS_REC_WEEKDAY, 13624, 14128, 14136, 15152};

// The word of an instance that holds an operation of the instance's own.
template <typename Op>
Op instance_op(TKInstance *inst, int word) {
  Op op;
  memcpy(&op, reinterpret_cast<const uint64_t *>(inst) + word, sizeof op);
  return op;
}

void free_to(TKPool *pool, void *block) {
  if (block) pool->free(pool, block, 0);
}

// Undoes a creation at any step: lock and track where made, the record,
// then the locale.
void discard(TKPool *pool, TKLocale *locale) {
  if (locale->msg_lock) locale->msg_lock->release(locale->msg_lock);
  if (locale->msg_track) locale->msg_track->release(locale->msg_track);
  free_to(pool, locale->record);
  free_to(pool, locale);
}

void fill_operations(TKLocale *l) {
  l->NLSMsgLocate = NLSMsgLocate;
  l->NLSDateFormat = NLSDateFormat;
  l->NLSTimeFormat = NLSTimeFormat;
  l->NLSDoubleFormat = NLSDoubleFormat;
  l->NLSIntfastFormat = NLSIntfastFormat;
  l->NLSIntmaxFormat = NLSIntmaxFormat;
  l->NLSUintfastFormat = NLSUintfastFormat;
  l->NLSUintmaxFormat = NLSUintmaxFormat;
  l->NLSPointerFormat = NLSPointerFormat;
  l->NLSCurrencyFormat = NLSCurrencyFormat;
  l->NLSPercentFormat = NLSPercentFormat;
  l->NLSBufToDatetime = NLSBufToDatetime;
  l->NLSBufToDate = NLSBufToDate;
  l->NLSBufToTime = NLSBufToTime;
  l->NLSBufToDouble = NLSBufToDouble;
  l->NLSBufToIntfast = NLSBufToIntfast;
  l->NLSBufToIntmax = NLSBufToIntmax;
  l->NLSBufToUintfast = NLSBufToUintfast;
  l->NLSBufToUintmax = NLSBufToUintmax;
  l->NLSKeyCreate = NLSKeyCreate;
  l->NLSKKOrderCompare = NLSKKOrderCompare;
  l->NLSKSOrderCompare = NLSKSOrderCompare;
  l->NLSSSOrderCompare = NLSSSOrderCompare;
  l->NLSDatetimeFormat = NLSDatetimeFormat;
  l->NLSGetLocaleData = NLSGetLocaleData;
  l->NLSGetTKMsg = NLSGetTKMsg;
}

}  // namespace

// A new locale for the name, filled by the locale database; null when the
// name is longer than the name field, when storage, the database's fill,
// or the message lock or track cannot be had. Nothing of a failed
// creation survives.
TKLocale *create_locale(NLSExtension *nls, const char32_t *name, uint64_t length) {
  if (!nls || !nls->pool || length > NLS_LOCALE_NAME_MAX || (length && !name)) return nullptr;
  TKHandle *h = nls_kernel(nls);
  TKPool *pool = nls->pool;
  auto *l = static_cast<TKLocale *>(pool->allocate(pool, sizeof(TKLocale), 0));
  if (!l) return nullptr;
  memset(l, 0, sizeof *l);
  l->record = static_cast<uint8_t *>(pool->allocate(pool, NLS_LOCALE_RECORD_BYTES, 0));
  if (!l->record) {
    discard(pool, l);
    return nullptr;
  }
  l->tag = TK_TAG;
  l->nls = nls;
  l->name_length = static_cast<int64_t>(length);
  l->type = kLocaleType;
  l->release = NLSLocaleDestroy;
  if (length) memcpy(l->name, name, length * sizeof(char32_t));

  auto fill = nls->qelvarin ? instance_op<NLSLocaleFillOp>(nls->qelvarin, NLS_LOCALE_FILL_WORD) : nullptr;
  if (!fill || fill(l->record, length ? name : nullptr, length) != TK_OK) {
    discard(pool, l);
    return nullptr;
  }
  fill_operations(l);

  TKMutexAttr mattr;
  memset(&mattr, 0, sizeof mattr);
  l->msg_lock = h ? h->create_mutex(h, &mattr, nullptr, kMessageLockName) : nullptr;
  TKAttr48 tattr;
  memset(&tattr, 0, sizeof tattr);
  tattr.a0 = 1;
  tattr.a2 = 1;
  tattr.a3 = 0x20000000u;
  if (l->msg_lock) l->msg_track = h->create_list(h, &tattr, nullptr, kMessageTrackName);
  if (!l->msg_track) {
    discard(pool, l);
    return nullptr;
  }
  l->msg_track->setting(l->msg_track, 0, 1);
  return l;
}

}  // namespace zyn::nls

extern "C" {

TKLocale *NLSLocaleCreate(NLSExtension *nls, const char32_t *name, uint64_t length) {
  return zyn::nls::create_locale(nls, name, length);
}

// 532 zero-filled bytes from the pool of the locale's extension that hold
// the locale's name, their length stored in *length; null (length not
// written) when storage cannot be had.
void *NLSSerializeLocale(TKLocale *locale, uint64_t *length) {
  using zyn::nls::SerialForm;
  if (!locale || !locale->nls || !locale->nls->pool) return nullptr;
  TKPool *pool = locale->nls->pool;
  auto *block = static_cast<uint8_t *>(pool->allocate(pool, zyn::nls::kSerialBytes, TK_ALLOC_ZERO));
  if (!block) return nullptr;
  memset(block, 0, zyn::nls::kSerialBytes);
  SerialForm form;
  memset(&form, 0, sizeof form);
  form.name_length = locale->name_length;
  memcpy(form.name, locale->name, sizeof form.name);
  memcpy(block, &form, sizeof form);
  if (length) *length = zyn::nls::kSerialBytes;
  return block;
}

// The locale a serialised block names. A null block gives the locale of
// the empty name; a block shorter than the serialised form, or one whose
// name count is out of range, gives null.
TKLocale *NLSUnserializeLocale(NLSExtension *nls, const void *block, uint64_t length) {
  using zyn::nls::SerialForm;
  if (!block) return zyn::nls::create_locale(nls, nullptr, 0);
  if (length < zyn::nls::kSerialBytes) return nullptr;
  SerialForm form;
  memcpy(&form, block, sizeof form);
  if (form.name_length < 0 || form.name_length > NLS_LOCALE_NAME_MAX) return nullptr;
  return zyn::nls::create_locale(nls, form.name, static_cast<uint64_t>(form.name_length));
}

// Frees a serialised block to the extension's pool: 0, or the pool's
// status for a block that is not one of its own.
TKStatus NLSDestroyStreamHandle(NLSExtension *nls, void *block) {
  if (!nls || !nls->pool) return TK_E_INVALID;
  return block ? nls->pool->free(nls->pool, block, 0) : TK_OK;
}

// Releases the message lock and track, then frees the record and the
// locale. Must not overlap any other use of the locale.
TKStatus NLSLocaleDestroy(TKLocale *locale) {
  if (!locale || !locale->nls) return TK_E_INVALID;
  zyn::nls::discard(locale->nls->pool, locale);
  return TK_OK;
}

// The two characters of the locale's message language; *length = 2 when
// a length is asked for.
TKStatus NLSMsgLocate(TKLocale *locale, char32_t *destination, uint64_t *length) {
  if (!locale || !destination) return TK_E_INVALID;
  memcpy(destination, locale->record + NLS_REC_MSG_LANGUAGE, 2 * sizeof(char32_t));
  if (length) *length = 2;
  return TK_OK;
}

// A pointer into the record for kinds 0 to 9; NLS_E_LOCALE_DATA for any
// other kind, the out pointer unchanged.
TKStatus NLSGetLocaleData(TKLocale *locale, int32_t kind, void **pointer) {
  if (kind < 0 || kind > 9) return NLS_E_LOCALE_DATA;
  if (!locale || !pointer) return TK_E_INVALID;
  *pointer = locale->record + zyn::nls::kDataKindOffsets[kind];
  return TK_OK;
}

}  // extern "C"
