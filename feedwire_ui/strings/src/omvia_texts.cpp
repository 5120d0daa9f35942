/*
 * Ties a normalised locale to its table key and looks texts up there; resolved() always lands on a
 * supported language, while fromCode() keeps an unsupported code as its key and shows English
 * texts.
 */
#include "omvia_texts.h"

#include <QLocale>

#include "omvia_catalog.h"
#include "omvia_languages.h"

namespace omvia::ui {

// Members are initialised in declaration order, so _locale must stay declared before _catalogKey.
OmviaTexts::OmviaTexts(const OmviaLocale& locale) : _locale(normalized(locale)), _catalogKey(omvia::ui::catalogKey(_locale)) {}

OmviaTexts OmviaTexts::fromCode(const QString& code) {
  return OmviaTexts(localeFromCode(code).value_or(OmviaLocale{"en", {}, {}}));
}

OmviaTexts OmviaTexts::forStoredLanguage(const std::optional<QString>& stored) {
  return fromCode(stored && !stored->isEmpty() ? *stored : QLocale::system().name());
}

OmviaTexts OmviaTexts::resolved(const std::optional<OmviaLocale>& requested) {
  return OmviaTexts(resolveLocale(requested, supportedLocales()));
}

QString OmviaTexts::t(const QString& key, const QVariantMap& args) const {
  const QString text = catalogEntry(_catalogKey, key).value_or(catalogEntry("en", key).value_or(key));
  return fillPlaceholders(text, args);
}

}  // namespace omvia::ui
