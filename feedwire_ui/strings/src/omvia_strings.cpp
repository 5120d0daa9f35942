/*
 * Keeps the language in force and hands its texts to QML. Both setters store their value, run
 * _update() to choose the locale and refill the property map, and only then emit languageChanged,
 * so whoever reacts to the signal reads the new state. The constructor runs _update() once too, so
 * texts are there from the start.
 */
#include "omvia_strings.h"

#include <QLocale>

#include "omvia_catalog.h"
#include "omvia_languages.h"

namespace omvia::ui {

OmviaStrings::OmviaStrings(QObject* parent) : QObject(parent), _systemLocale(tagOfLocale(QLocale::system())) {
  _update();
}

void OmviaStrings::setLanguage(const QString& code) {
  // The raw codes are compared, so going from "iw" to "he" still signals a change although the
  // table is the same.
  if (code == _language) return;
  _language = code;
  _update();
  emit languageChanged();
}

void OmviaStrings::setSystemLocale(const QString& tag) {
  if (tag == _systemLocale) return;
  _systemLocale = tag;
  _update();
  emit languageChanged();
}

bool OmviaStrings::isRightToLeft() const {
  const OmviaLanguage* language = findLanguage(catalogKey());
  return language && language->rightToLeft;
}

QVariantList OmviaStrings::languages() const {
  QVariantList list;
  for (const OmviaLanguage& language : omviaLanguages()) {
    list << QVariantMap{{"code", language.key}, {"name", language.nativeName}, {"rightToLeft", language.rightToLeft}};
  }
  return list;
}

QString OmviaStrings::text(const QString& key, const QVariantMap& args) const { return _current.t(key, args); }

QString OmviaStrings::format(const QString& text, const QVariantMap& args) { return fillPlaceholders(text, args); }

QString OmviaStrings::ltr(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

void OmviaStrings::_update() {
  // A stored choice is an explicit locale; otherwise the system's locale is the request.
  const std::optional<OmviaLocale> requested =
      _language.isEmpty() ? std::optional(localeFromTag(_systemLocale)) : localeFromCode(_language);
  _current = OmviaTexts::resolved(requested);
  QVariantHash values;
  // The English key set is written on each update, so a key missing from the new table gets its
  // English text instead of keeping the previous language's.
  for (const QString& key : catalogKeys()) values.insert(key, _current.t(key));
  _texts.insert(values);
}

}  // namespace omvia::ui
