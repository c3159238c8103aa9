// Stand-in for the locale-database extension qelvarin: the instance lxloc
// loads at creation. Its one operation (word 10, called with no instance
// argument) fills a 34592-byte locale data record for a locale name from
// the generated table of the C library's locales; the record is zeroed
// first, so every field the table has no value for reads as empty.
//
// Names are matched on their first five characters, caselessly, with "-"
// taken as "_" in the third place; anything after the fifth must start a
// codeset or modifier ("." or "@"). The empty name (or a null name) gives
// the table's first row, the C locale.
#include <cstring>

#include "../stand_in_instance.h"
#include "locale_table.h"
#include "nls_locale.h"

namespace {

// The instance: the kernel-extension header, then the fill operation.
struct QelvarinInstance {
  TKInstance header;
  uint64_t reserved7[3];
  NLSLocaleFillOp fill;
};
static_assert(offsetof(QelvarinInstance, fill) == NLS_LOCALE_FILL_WORD * 8);

char32_t lower_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

const zyn::locale_db::LocaleData *find(const char32_t *name, uint64_t length) {
  if (!name || length == 0) return &zyn::locale_db::kLocales[0];
  if (length < 5 || (length > 5 && name[5] != U'.' && name[5] != U'@')) return nullptr;
  for (int i = 1; i < zyn::locale_db::kLocaleCount; ++i) {
    const char32_t *row = zyn::locale_db::kLocales[i].name;
    bool same = true;
    for (int k = 0; k < 5 && same; ++k) {
      char32_t c = k == 2 && name[k] == U'-' ? U'_' : name[k];
      same = lower_ascii(c) == lower_ascii(row[k]);
    }
    if (same) return &zyn::locale_db::kLocales[i];
  }
  return nullptr;
}

void put_text(uint8_t *record, size_t offset, const char32_t *text) {
  NLSLocaleText entry;
  memset(&entry, 0, sizeof entry);
  while (text[entry.count] && entry.count < 60) {
    entry.text[entry.count] = text[entry.count];
    ++entry.count;
  }
  memcpy(record + offset, &entry, sizeof entry);
}

void put_char(uint8_t *record, size_t offset, char32_t c) { memcpy(record + offset, &c, sizeof c); }

// 0, or TK_E_NOTFOUND for a name the table does not have (the record is
// then untouched); TK_E_INVALID for a null record.
TKStatus fill(void *out, const char32_t *name, uint64_t length) {
  if (!out) return TK_E_INVALID;
  const zyn::locale_db::LocaleData *d = find(name, length);
  if (!d) return TK_E_NOTFOUND;
  auto *record = static_cast<uint8_t *>(out);
  memset(record, 0, NLS_LOCALE_RECORD_BYTES);
  constexpr size_t entry = sizeof(NLSLocaleText);
  for (int i = 0; i < 7; ++i) {
    put_text(record, NLS_REC_WEEKDAY + entry * i, d->weekday[i]);
    put_text(record, NLS_REC_ABWEEKDAY + entry * i, d->abweekday[i]);
  }
  for (int i = 0; i < 12; ++i) {
    put_text(record, NLS_REC_MONTH + entry * i, d->month[i]);
    put_text(record, NLS_REC_ABMONTH + entry * i, d->abmonth[i]);
  }
  put_text(record, NLS_REC_DATE_STYLE0, d->date0);
  put_text(record, NLS_REC_DATE_STYLE1, d->date1);
  put_text(record, NLS_REC_DATE_STYLE2, d->date2);
  put_text(record, NLS_REC_DATETIME, d->datetime);
  put_text(record, NLS_REC_TIME_STYLE0, d->time0);
  put_text(record, NLS_REC_TIME_STYLE1, d->time1);
  put_text(record, NLS_REC_AM, d->am);
  put_text(record, NLS_REC_PM, d->pm);
  put_text(record, NLS_REC_GROUPING, d->grouping);
  put_char(record, NLS_REC_DECIMAL_POINT, d->decimal_point);
  put_char(record, NLS_REC_SEPARATOR, d->separator);
  put_text(record, NLS_REC_CURRENCY, d->currency);
  put_char(record, NLS_REC_MSG_LANGUAGE, d->language[0]);
  put_char(record, NLS_REC_MSG_LANGUAGE + 4, d->language[1]);
  return TK_OK;
}

// The instance and the pool that owns it.
struct Owned {
  QelvarinInstance instance;
  TKPool *pool;
};

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *qelvarin(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "qelvarin pool");
  if (!o) return nullptr;
  o->instance.fill = fill;
  return &o->instance.header;
}

}  // extern "C"
