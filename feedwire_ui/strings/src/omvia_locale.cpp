/*
 * Turns stored codes and system tags into normalised locales, matches them against the supported
 * ones and names the table to read. A stored code enters through localeFromCode and a system tag
 * through localeFromTag; resolveLocale then picks a supported entry, and catalogKey maps a locale
 * to its table key. A locale can also reach catalogKey without the matching step, so that function
 * handles Norwegian, Hebrew, Chinese and Portuguese on its own. The only shared state is the
 * constant replacement tables.
 */
#include "omvia_locale.h"

#include <QHash>
#include <QStringList>

namespace omvia::ui {
namespace {

// Preferred values of the deprecated language subtags of the IANA language
// subtag registry.
const QHash<QString, QString>& replacedLanguages() {
  // A code is looked up once and the result is not looked up again, so a replacement must not
  // itself be a key of this table.
  static const QHash<QString, QString> table{
      {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
      {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"},
      {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"},
      {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"},
      {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
      {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
      {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
      {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
      {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
      {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
      {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
      {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
      {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
  };
  return table;
}

const QHash<QString, QString>& replacedRegions() {
  // Keys are upper case and match exactly; localeFromTag raises the region to upper case before it
  // gets here.
  static const QHash<QString, QString> table{
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
  };
  return table;
}

bool isAsciiLetters(const QString& s) {
  // isLetter() accepts letters of every script, so the limit of 128 keeps this to ASCII. An empty
  // string passes, which is why the callers test the size first.
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetter() && c.unicode() < 128; });
}
bool isAsciiDigits(const QString& s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
}

}  // namespace

QString normalizedLanguageCode(const QString& code) { return replacedLanguages().value(code, code); }

QString normalizedCountryCode(const QString& code) { return replacedRegions().value(code, code); }

OmviaLocale normalized(const OmviaLocale& locale) {
  return {normalizedLanguageCode(locale.languageCode), locale.scriptCode, normalizedCountryCode(locale.countryCode)};
}

std::optional<OmviaLocale> localeFromCode(const QString& rawCode) {
  if (rawCode.isEmpty()) return std::nullopt;
  QString code = rawCode;
  // With one separator, "zh_HK" and "zh-HK" take the same branches below.
  code.replace(QLatin1Char('_'), QLatin1Char('-'));

  if (code == "zh-Hans" || code == "zh-CN" || code == "zh-SG") return OmviaLocale{"zh", "Hans", {}};
  if (code == "zh-Hant" || code == "zh-TW" || code == "zh-HK" || code == "zh-MO") return OmviaLocale{"zh", "Hant", {}};
  if (code == "pt-BR") return OmviaLocale{"pt", {}, "BR"};
  if (code == "pt-PT") return OmviaLocale{"pt", {}, "PT"};
  // "no" is not in the replacement table, so the common Norwegian forms are mapped to "nb" here.
  if (code == "no" || code == "no-NO" || code == "nb-NO") return OmviaLocale{"nb", {}, {}};
  if (code == "iw" || code == "iw-IL") return OmviaLocale{"he", {}, {}};
  // Letter case is kept: "DE" stays "DE" and equals no supported language code.
  if (!code.contains(QLatin1Char('-'))) return normalized({code, {}, {}});

  QStringList parts = code.split(QLatin1Char('-'));
  // The code holds a hyphen here, so the split gives at least two parts and parts.first() below
  // has an element, even for "pt-".
  const QString first = parts.takeFirst();
  if (first == "zh") {
    const QString rest = parts.join(QLatin1Char('-')).toLower();
    // Regions are compared with the whole rest, the script by search: "zh-Hant-HK" leaves
    // "hant-hk" and gives Hant, while "zh-Hans-HK" leaves "hans-hk" and gives Hans.
    const bool traditional = rest.contains("hant") || rest == "tw" || rest == "hk" || rest == "mo";
    return OmviaLocale{"zh", traditional ? "Hant" : "Hans", {}};
  }
  if (first == "pt") return normalized({"pt", {}, parts.first().toUpper()});
  // Other languages have one table each, so script and region are dropped: "en_US" becomes "en".
  return normalized({first, {}, {}});
}

OmviaLocale resolveLocale(const std::optional<OmviaLocale>& requested, const QList<OmviaLocale>& supported) {
  const OmviaLocale english{"en", {}, {}};
  if (!requested) return english;
  const OmviaLocale locale = normalized(*requested);

  // Empty subtags do not count as equal. Otherwise a request for "pt-PT" would stop at "pt-BR", as
  // both scripts are empty; instead BR differs from PT and the loop goes on to the "pt-PT" entry.
  for (const OmviaLocale& entry : supported) {
    if (entry.languageCode != locale.languageCode) continue;
    const bool sameScript = !entry.scriptCode.isEmpty() && entry.scriptCode == locale.scriptCode;
    const QString entryRegion = normalizedCountryCode(entry.countryCode);
    const bool sameRegion = !entryRegion.isEmpty() && entryRegion == locale.countryCode;
    if (sameScript || sameRegion) return entry;
  }
  // Language alone decides now: "pt-AO" gets "pt-BR", the first Portuguese entry. "zh-TW" without
  // a script would get "zh-Hans" here, so tagOfLocale writes the script out.
  for (const OmviaLocale& entry : supported) {
    if (entry.languageCode == locale.languageCode) return entry;
  }
  if (locale.languageCode == "no") {
    for (const OmviaLocale& entry : supported) {
      if (entry.languageCode == "nb") return entry;
    }
  }
  return english;
}

QString catalogKey(const OmviaLocale& locale) {
  const QString& language = locale.languageCode;
  // localeFromCode and localeFromTag leave no hyphen in languageCode, so this branch serves
  // locales built directly.
  if (language.contains(QLatin1Char('-'))) {
    if (language.startsWith("no")) return "nb";
    if (language.startsWith("iw")) return "he";
    return language;
  }
  if (language == "no") return "nb";
  if (language == "iw") return "he";
  if (language == "zh") return locale.scriptCode == "Hant" ? "zh-Hant" : "zh-Hans";
  if (language == "pt") return locale.countryCode == "PT" ? "pt-PT" : "pt-BR";
  // The key need not have a table; OmviaTexts::t then falls back to English.
  return language;
}

OmviaLocale localeFromTag(const QString& tag) {
  QString text = tag;
  text = text.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);  // "de_DE.UTF-8@euro"
  text.replace(QLatin1Char('_'), QLatin1Char('-'));
  QStringList parts = text.split(QLatin1Char('-'), Qt::SkipEmptyParts);
  OmviaLocale locale;
  if (parts.isEmpty()) return locale;
  locale.languageCode = parts.takeFirst().toLower();
  // A script counts only before a region, and the first of each wins: "zh-Hant-TW" gives zh, Hant,
  // TW, and "es-419" keeps 419 as region. Parts of other shapes, such as "1996", are skipped.
  for (const QString& part : parts) {
    if (locale.scriptCode.isEmpty() && locale.countryCode.isEmpty() && part.size() == 4 && isAsciiLetters(part)) {
      locale.scriptCode = part.left(1).toUpper() + part.mid(1).toLower();
    } else if (locale.countryCode.isEmpty() &&
               ((part.size() == 2 && isAsciiLetters(part)) || (part.size() == 3 && isAsciiDigits(part)))) {
      locale.countryCode = part.toUpper();
    }
  }
  return normalized(locale);
}

QString tagOfLocale(const QLocale& locale) {
  QStringList parts{QLocale::languageToCode(locale.language())};
  if (locale.script() != QLocale::AnyScript) parts << QLocale::scriptToCode(locale.script());
  if (locale.territory() != QLocale::AnyTerritory) parts << QLocale::territoryToCode(locale.territory());
  return parts.join(QLatin1Char('-'));
}

}  // namespace omvia::ui
