// The texts of one language: a normalised locale and lookups in its table,
// falling back to English key by key and then to the key itself.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

#include "omvia_locale.h"

namespace omvia::ui {

class OmviaTexts {
 public:
  explicit OmviaTexts(const OmviaLocale& locale = {"en", {}, {}});

  // For a stored language code ("de", "zh_HK", "en_US"), or the system's
  // locale name where nothing is stored; English for an empty code.
  static OmviaTexts fromCode(const QString& code);
  // For the stored language choice, or the operating system's locale name
  // ("en_US") when none is stored: what the tray menu shows, and whose
  // catalogKey() is the language in force when nothing is stored.
  static OmviaTexts forStoredLanguage(const std::optional<QString>& stored);
  // For a requested locale after choosing among the supported languages
  // (English when none is requested).
  static OmviaTexts resolved(const std::optional<OmviaLocale>& requested);

  const OmviaLocale& locale() const { return _locale; }
  QString catalogKey() const { return _catalogKey; }

  // The text of `key` with its "{name}" placeholders filled from `args`.
  QString t(const QString& key, const QVariantMap& args = {}) const;

 private:
  OmviaLocale _locale;
  QString _catalogKey;
};

}  // namespace omvia::ui
