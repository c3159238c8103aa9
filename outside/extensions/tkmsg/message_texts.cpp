// Texts of the kernel message modules: module 0 holds the kernel's own
// statuses (message set 2040), module 5 those of the national-language
// service (0x803FE8nn); each in English and German. The message number is
// the status's low 11 bits.
#include "message_texts.h"

#include <cstring>

namespace zyn::tkmsg {

namespace {

// The scan in message() takes the first entry whose number matches, so a number must stand only
// once in a table; the order of entries has no effect. Gaps are allowed, and a number left out,
// such as 13 here, makes message() answer TK_E_NOMESSAGE. Each text must be a non-null,
// zero-terminated literal, because message() counts its characters up to the zero.
const MessageText kKernelEnglish[] = {
    {1, U"No message code was given."},
    {2, U"The kernel has no memory left for the request."},
    {3, U"An argument is not valid, out of range, or an object of the wrong kind."},
    {4, U"The operation is not supported."},
    {5, U"The registry key, extension, symbol or library was not found."},
    {6, U"The wait timed out."},
    {7, U"The mutex is not available without waiting."},
    {8, U"The code names no message."},
    {9, U"There is no object or no support for the request."},
    {10, U"The extension was refused."},
    {11, U"The calling thread does not own the object."},
    {12, U"The event has not been posted."},
    {200, U"The message text is longer than the journal's capacity."},
    {201, U"The target is too small for the text."},
    {205, U"Message report."},
    {220, U"No message module could be found for the code."},
    {300, U"A loaded message module could not be added to the track."},
    {521, U"A per-thread value cannot be stored."},
    {616, U"The registry key exists; only its length was returned."},
    {700, U"The locale identifier is not known."},
    {701, U"The locale name is not known."},
};

const MessageText kKernelGerman[] = {
    {1, U"Es wurde kein Meldungscode angegeben."},
    {2, U"Der Kern hat keinen Speicher mehr f\u00FCr die Anforderung."},
    {3, U"Ein Argument ist ung\u00FCltig, au\u00DFerhalb des Bereichs oder ein Objekt der falschen Art."},
    {4, U"Die Operation wird nicht unterst\u00FCtzt."},
    {5, U"Der Registrierungsschl\u00FCssel, die Erweiterung, das Symbol oder die Bibliothek wurde nicht gefunden."},
    {6, U"Die Wartezeit ist abgelaufen."},
    {7, U"Der Mutex ist nicht ohne Warten verf\u00FCgbar."},
    {8, U"Der Code benennt keine Meldung."},
    {9, U"F\u00FCr die Anforderung gibt es kein Objekt oder keine Unterst\u00FCtzung."},
    {10, U"Die Erweiterung wurde abgelehnt."},
    {11, U"Der aufrufende Thread besitzt das Objekt nicht."},
    {12, U"Das Ereignis wurde nicht gemeldet."},
    {200, U"Der Meldungstext ist l\u00E4nger als das Journal fassen kann."},
    {201, U"Das Ziel ist zu klein f\u00FCr den Text."},
    {205, U"Meldungsbericht."},
    {220, U"F\u00FCr den Code wurde kein Meldungsmodul gefunden."},
    {300, U"Ein geladenes Meldungsmodul konnte nicht in die Liste aufgenommen werden."},
    {521, U"Ein threadeigener Wert kann nicht gespeichert werden."},
    {616, U"Der Registrierungsschl\u00FCssel existiert; nur seine L\u00E4nge wurde zur\u00FCckgegeben."},
    {700, U"Die Gebietsschema-Kennung ist nicht bekannt."},
    {701, U"Der Name des Gebietsschemas ist nicht bekannt."},
};

// Numbers mean something only within their module: 6 is a failed conversion here but a timed-out
// wait in module 0. For example, status 0x803FE806 has 6 in its low 11 bits and so selects the
// first entry.
const MessageText kNlsEnglish[] = {
    {6, U"The conversion failed."},
    {7, U"The text cannot be converted."},
    {8, U"Characters were replaced by the substitution character."},
    {9, U"The encoding identifier is not known."},
    {10, U"A transcoding extension could not be loaded."},
    {11, U"The text does not match the pattern."},
    {12, U"The value is missing."},
    {13, U"The date is not valid."},
    {14, U"The text is longer than the capacity and was cut."},
    {16, U"The text does not start a number."},
    {17, U"The number is out of range."},
    {19, U"The conversion succeeded."},
    {20, U"The source ends inside a character."},
    {22, U"The number was written with fewer decimals or in exponent form."},
    {23, U"The kind of locale data is not known."},
    {24, U"The length is negative."},
    {25, U"No supported locale matches."},
    {26, U"The locale was matched by its language only."},
    {27, U"The codeset name is not known; the session encoding is Latin-1."},
    {28, U"The encoding may not suit the locale."},
    {29, U"The locale was replaced by the default locale."},
};

// Carries the same 21 numbers as kNlsEnglish; a change to one table needs its counterpart in the
// other.
const MessageText kNlsGerman[] = {
    {6, U"Die Umwandlung ist fehlgeschlagen."},
    {7, U"Der Text kann nicht umgewandelt werden."},
    {8, U"Zeichen wurden durch das Ersatzzeichen ersetzt."},
    {9, U"Die Kennung der Codierung ist nicht bekannt."},
    {10, U"Eine Umcodierungserweiterung konnte nicht geladen werden."},
    {11, U"Der Text passt nicht zum Muster."},
    {12, U"Der Wert fehlt."},
    {13, U"Das Datum ist ung\u00FCltig."},
    {14, U"Der Text ist l\u00E4nger als die Kapazit\u00E4t und wurde gek\u00FCrzt."},
    {16, U"Der Text beginnt nicht mit einer Zahl."},
    {17, U"Die Zahl liegt au\u00DFerhalb des Bereichs."},
    {19, U"Die Umwandlung war erfolgreich."},
    {20, U"Die Quelle endet innerhalb eines Zeichens."},
    {22, U"Die Zahl wurde mit weniger Nachkommastellen oder in Exponentenform geschrieben."},
    {23, U"Die Art der Gebietsschemadaten ist nicht bekannt."},
    {24, U"Die L\u00E4nge ist negativ."},
    {25, U"Kein unterst\u00FCtztes Gebietsschema passt."},
    {26, U"Das Gebietsschema wurde nur \u00FCber seine Sprache gefunden."},
    {27, U"Der Name des Zeichensatzes ist nicht bekannt; die Sitzungscodierung ist Latin-1."},
    {28, U"Die Codierung passt m\u00F6glicherweise nicht zum Gebietsschema."},
    {29, U"Das Gebietsschema wurde durch das Standardgebietsschema ersetzt."},
};

// One row of the lookup index. It only points at a text array and owns nothing; the arrays are
// static, so the pointers stay good for as long as the module is loaded.
struct Table {
  int module;
  // Compared byte for byte with the name the build gives message() through ZYN_STRINGIFY, so the
  // spelling here and in the build must agree.
  const char *language;
  const MessageText *texts;
  int count;
};

// Taking the array by reference lets the compiler deduce N, so the count follows the array when
// entries are added or removed. A plain pointer parameter would lose the length.
template <size_t N>
constexpr Table table(int module, const char *language, const MessageText (&texts)[N]) {
  return {module, language, texts, static_cast<int>(N)};
}

// A text array can be found only through its row here, so a new module or language needs one. Each
// pair of module and language must be unique, because texts() stops at the first match.
const Table kTables[] = {
    table(0, "en", kKernelEnglish), table(0, "de", kKernelGerman),
    table(5, "en", kNlsEnglish),    table(5, "de", kNlsGerman),
};

}  // namespace

// Both language and count must be non-null, as they are used unchecked. The match is exact and
// case-sensitive: (5, "de") gives kNlsGerman with a count of 21, while "DE" or "de_DE" finds
// nothing.
const MessageText *texts(int module, const char *language, int *count) {
  for (const Table &t : kTables)
    if (t.module == module && strcmp(t.language, language) == 0) {
      *count = t.count;
      return t.texts;
    }
  *count = 0;
  // With the count at 0 the loop in message() does not run, so the null table is never read and
  // the caller gets TK_E_NOMESSAGE.
  return nullptr;
}

}  // namespace zyn::tkmsg
