// Locales as the string catalog sees them: a language, an optional script and
// an optional region, and the rules that turn a stored language code or the
// system's locale into one of the catalog's language tables.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace omvia::ui {

struct OmviaLocale {
  QString languageCode;  // "en", "zh", "pt", ...
  QString scriptCode;    // "Hans", "Hant" or empty
  QString countryCode;   // "BR", "PT" or empty

  friend bool operator==(const OmviaLocale&, const OmviaLocale&) = default;
};

// Deprecated language subtags become their preferred values ("iw" → "he",
// "in" → "id", ...); other codes are returned unchanged.
QString normalizedLanguageCode(const QString& code);
// Deprecated region subtags become their preferred values ("DD" → "DE", ...).
QString normalizedCountryCode(const QString& code);
// The locale with both subtags normalised.
OmviaLocale normalized(const OmviaLocale& locale);

// A stored language code ("de", "pt-BR", "zh_HK", "en_US", "iw", ...) as a
// locale; none for an empty code. The result is normalised.
std::optional<OmviaLocale> localeFromCode(const QString& code);

// Picks the supported locale for a requested one: same language with the same
// script or region first, then the same language, Norwegian "no" as "nb",
// English otherwise (and English when none is requested).
OmviaLocale resolveLocale(const std::optional<OmviaLocale>& locale, const QList<OmviaLocale>& supported);

// The language table key for a locale: "nb" for Norwegian, "he" for Hebrew,
// "zh-Hans"/"zh-Hant" by script, "pt-BR"/"pt-PT" by region, else the language.
QString catalogKey(const OmviaLocale& locale);

// A locale tag in BCP 47 or POSIX form ("zh-Hant-TW", "pt_PT.UTF-8",
// "sr_RS@latin") split into language, script and region, normalised.
OmviaLocale localeFromTag(const QString& tag);

// The tag of a Qt locale with its script spelt out ("zh-Hant-TW" for
// QLocale("zh_TW")), so a region that implies a script keeps it.
QString tagOfLocale(const QLocale& locale);

}  // namespace omvia::ui
