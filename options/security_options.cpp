// The security options: the five SSL settings copied into kernel registry
// keys for the kernel's secure-socket users, and AUTHPROVIDERDOMAIN (and
// AUTHSERVER) handed to the security extension `wardex`, which keeps each
// authentication provider's domain.
//
// Values travel as kernel text. No value of these options is ever written
// to a log or a message: a private key's password is among them.
#include <cstdlib>
#include <cstring>

#include "kernelhelp.h"
#include "nls_session_access.h"
#include "option_engine.h"
#include "options_security.h"
#include "outside_wardex.h"
#include "rc_common.h"
#include "rc_security.h"

using namespace zyn::options;

namespace {

constexpr int32_t kReportLevel = 4;

// A value with an address and a length is converted and stored; an empty
// one deletes the key. The password's key is overwritten with blanks over
// its whole stored length before it is deleted, so that its characters do
// not outlive the key in storage a registry does not clear.
int32_t ssl_notify(WYR_CALLBACK *record, const char32_t *key, uint64_t key_length, bool password) {
  // A missing record, a null value and a zero length all lead to the deletion path below.
  const char *value = record ? record->value.text : nullptr;
  const int32_t length = value ? record->value_length : 0;
  TKHandle *h = kernel_handle();
  if (value && length != 0) {
    KernelText text;
    const int32_t rc = host_to_kernel_text(value, length, &text);
    if (rc != 0) return rc;
    // The stored size counts the terminator: 5 characters are stored as 6 units, 24 bytes. The
    // converted text is freed whether or not the store succeeds.
    const bool stored = registry_set_text(key, key_length, text.text, (text.characters + 1) * sizeof(char32_t));
    free_kernel_text(&text);
    return stored ? 0 : RC_OPTION_BAD_PARAMETER;
  }
  // Without a kernel there is no key to delete, which counts as success.
  if (!h) return 0;
  if (password && h->registry_read) {
    uint64_t bytes = 0;
    // The null buffer makes this a question about the length alone. A reply of 24 bytes gives 6
    // blanks, so the overwrite has the size of the old value, terminator included.
    if (h->registry_read(h, key, key_length, TK_REG_TEXT, nullptr, &bytes) == TK_S_LENGTHONLY && bytes > 0) {
      const uint64_t characters = bytes / sizeof(char32_t);
      auto *blanks = static_cast<char32_t *>(context_alloc(nullptr, (characters + 1) * sizeof(char32_t)));
      if (blanks) {
        for (uint64_t i = 0; i < characters; ++i) blanks[i] = U' ';
        registry_set_text(key, key_length, blanks, characters * sizeof(char32_t));
        context_free(nullptr, blanks, (characters + 1) * sizeof(char32_t));
      }
    }
  }
  // This must follow the overwrite, which needs the key still in place.
  if (h->registry_delete) h->registry_delete(h, key, key_length);
  return 0;
}

// The field is cleared before the release, so the option block never points to a released
// provider, and the next `authprov_v` loads a new one. A null provider is accepted.
void release_provider(OptionBlock *ob) {
  auto *provider = static_cast<TKInstance *>(ob->security_provider);
  ob->security_provider = nullptr;
  if (provider && provider->release) provider->release(provider);
}

// Only space and tab separate; a line break would count as part of a name or domain.
bool blank(char32_t c) { return c == U' ' || c == U'\t'; }

// Hands the status back so that the parser can journal and return in one statement; a null journal
// just skips the message.
TKStatus report(TKJournal *jnl, TKStatus status) {
  if (jnl) tklStatusToJnl(jnl, kReportLevel, status);
  return status;
}

}  // namespace

extern "C" {

// The key lengths leave out the terminator. Of the five settings, the password alone asks for
// overwriting before deletion.
int32_t hx_sslcertloc(WYR_CALLBACK *record) { return ssl_notify(record, U"SSLCERTLOC", 10, false); }
int32_t hx_sslpvtkeyloc(WYR_CALLBACK *record) { return ssl_notify(record, U"SSLPVTKEYLOC", 12, false); }
int32_t hx_sslpvtkeypass(WYR_CALLBACK *record) { return ssl_notify(record, U"SSLPVTKEYPASS", 13, true); }
int32_t hx_sslcalistloc(WYR_CALLBACK *record) { return ssl_notify(record, U"SSLCALISTLOC", 12, false); }
int32_t hx_sslcrlloc(WYR_CALLBACK *record) { return ssl_notify(record, U"SSLCRLLOC", 9, false); }

int32_t authprov_v(WYR_CALLBACK *record) {
  OptionBlock *ob = option_block();
  if (!ob) return RC_OPTION_INVALID;
  TKHandle *h = kernel_handle();
  // The extension is loaded on first use and stays in the option block for later calls. A value
  // that fails conversion or parsing releases it, even when an earlier call loaded it.
  if (!ob->security_provider) {
    TKInstance *provider = h && h->load_extension ? h->load_extension(h, U"wardex", 6, h->journal) : nullptr;
    if (!provider) return RC_OPTION_INVALID;
    ob->security_provider = provider;
  }
  const char *value = record ? record->value.text : nullptr;
  const int32_t length = value ? record->value_length : 0;
  KernelText text;
  const int32_t rc = host_to_kernel_text(value, length, &text);
  if (rc != 0) {
    release_provider(ob);
    return rc;
  }
  auto *wx = static_cast<WardexExtension *>(ob->security_provider);
  int32_t result = 0;
  // AUTHSERVER is not parsed: its whole text becomes the domain of provider 1, which in the
  // parser's numbering is `providers[0]`.
  if (record && record->name_length == 10 && record->name && memcmp(record->name, "AUTHSERVER", 10) == 0) {
    if (wx->set_domain)
      wx->set_domain(wx, 1, text.text, static_cast<int32_t>(text.characters), h ? h->journal : nullptr);
  } else if (authpdParse(text.text, static_cast<int64_t>(text.characters), wx, 0, h ? h->journal : nullptr) != 0) {
    release_provider(ob);
    result = RC_OPTION_INVALID;
  }
  free_kernel_text(&text);
  return result;
}

// Accepts name:domain pairs separated by commas, optionally inside one pair of parentheses. Each
// domain is set as soon as its pair is read, so an error in a later pair leaves the earlier ones
// set. The extension's version and layout are checked first, before its provider table is read,
// even for an empty text.
TKStatus authpdParse(const char32_t *text, int64_t length, void *provider, int32_t flags, TKJournal *jnl) {
  auto *wx = static_cast<WardexExtension *>(provider);
  if (!wx || !wx->header.version) return report(jnl, SEC_E_PROVIDER_LAYOUT);
  uint64_t major = 0, minor = 0, patch = 0;
  const TKStatus version = wx->header.version(&wx->header, &major, &minor, &patch);
  if (version != TK_OK) return report(jnl, version);
  if (major != 1 || minor != 1) {
    if (jnl) tklStatusToJnl(jnl, kReportLevel, SEC_E_PROVIDER_LAYOUT, static_cast<int32_t>(major));
    return SEC_E_PROVIDER_LAYOUT;
  }
  if (wx->description_a != WARDEX_DESCRIPTION_A || wx->description_b != WARDEX_DESCRIPTION_B) {
    const int32_t found = wx->description_a != WARDEX_DESCRIPTION_A ? wx->description_a : wx->description_b;
    if (jnl) tklStatusToJnl(jnl, kReportLevel, SEC_E_PROVIDER_LAYOUT, found);
    return SEC_E_PROVIDER_LAYOUT;
  }
  if (!text || length <= 0) return 0;
  int64_t i = 0, n = length;
  while (i < n && blank(text[i])) ++i;
  if (i == n) return 0;
  // The closing parenthesis must be the last non-blank character, and `n` is cut back to exclude
  // it. In "( a:b )" `n` drops from 7 to 6. "( )" is an accepted empty list, while "(" alone is an
  // error.
  if (text[i] == U'(') {
    ++i;
    while (i < n && blank(text[i])) ++i;
    int64_t last = n - 1;
    while (last >= i && blank(text[last])) --last;
    if (last < i || text[last] != U')') return report(jnl, SEC_E_OPEN_PAREN);
    n = last;
    while (i < n && blank(text[i])) ++i;
    if (i == n) return 0;
  }
  for (;;) {
    // The provider's name ends at the first blank; what lies between that
    // blank and the colon is skipped.
    const int64_t name_start = i;
    while (i < n && text[i] != U':' && !blank(text[i])) ++i;
    // For "ldap : x" the length is 4; the blank before the colon is not part of the name.
    const int64_t name_length = i - name_start;
    while (i < n && text[i] != U':') ++i;
    if (i == n) return report(jnl, SEC_E_NO_COLON);
    if (name_length == 0) return report(jnl, SEC_E_EMPTY_NAME);
    ++i;
    while (i < n && blank(text[i])) ++i;
    if (i == n) return report(jnl, SEC_E_EMPTY_COLON);

    // A comma right after the colon leaves the length at 0, so "a:,b:x" sets an empty domain for
    // a.
    int64_t domain_start = i, domain_length = 0;
    // Quotes let a domain hold commas and blanks: "a,b" in quotes gives 3 characters, with `i`
    // left behind the closing quote. There is no escape, but the other kind of quote may appear
    // inside.
    if (text[i] == U'"' || text[i] == U'\'') {
      const char32_t quote = text[i];
      int64_t j = i + 1;
      while (j < n && text[j] != quote) ++j;
      if (j == n) {
        if (jnl) tklStatusToJnl(jnl, kReportLevel, SEC_E_OPEN_QUOTE, static_cast<int32_t>(quote));
        return SEC_E_OPEN_QUOTE;
      }
      domain_start = i + 1;
      domain_length = j - domain_start;
      i = j + 1;
    } else if (text[i] != U',') {
      while (i < n && text[i] != U',' && !blank(text[i])) ++i;
      domain_length = i - domain_start;
    }

    // Provider numbers start at 1, so 0 is free to mean not found. The slot limit keeps the search
    // inside the array whatever count the extension reports.
    int32_t index = 0;
    for (int32_t k = 0; k < wx->provider_count && k < WARDEX_PROVIDER_SLOTS; ++k) {
      const WardexProvider &p = wx->providers[k];
      if (p.name && p.name_length == name_length && tkzseqn(p.name, p.name_length, text + name_start, name_length)) {
        index = k + 1;
        break;
      }
    }
    if (index == 0) {
      if (jnl) tklStatusToJnl(jnl, kReportLevel, SEC_E_NO_PROVIDER, text + name_start, name_length);
      return SEC_E_NO_PROVIDER;
    }
    // Name and domain point into the caller's text and are not terminated there, so the lengths
    // must go with them.
    const TKStatus set = wx->set_domain ? wx->set_domain(wx, index, text + domain_start,
                                                         static_cast<int32_t>(domain_length), jnl)
                                        : SEC_E_DOMAIN;
    // A non-zero low byte in `flags` lets parsing go on after SEC_E_DOMAIN, which also stands for
    // a missing `set_domain`. `authprov_v` passes 0, so there it is an error.
    if (set != TK_OK && !(set == SEC_E_DOMAIN && (flags & 0xFF))) return report(jnl, set);

    while (i < n && blank(text[i])) ++i;
    if (i == n) return 0;
    // Reached by "a:x )" with no opening parenthesis. In "a:x)" the parenthesis belongs to the
    // unquoted domain instead.
    if (text[i] == U')') return report(jnl, SEC_E_CLOSE_PAREN);
    if (text[i] != U',') {
      if (jnl) tklStatusToJnl(jnl, kReportLevel, SEC_E_AFTER_DOMAIN, static_cast<int32_t>(text[i]));
      return SEC_E_AFTER_DOMAIN;
    }
    // A comma promises another pair, so "a:x," is refused, though a is already set by then.
    ++i;
    while (i < n && blank(text[i])) ++i;
    if (i == n) return report(jnl, SEC_E_EMPTY_COMMA);
  }
}

}  // extern "C"
