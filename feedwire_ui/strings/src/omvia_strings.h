// The user interface's texts for QML: the language in force, its texts, and the
// language menu.
//
// The language follows the stored choice (`language`, a table key such as
// "de" or "zh-Hant"; empty follows the system) or else the system's locale.
// Every binding re-evaluates when either changes:
//
//   Label { text: strings.texts.camera }
//   Label { text: strings.format(strings.texts.connectedTo, {name: slot.name}) }
//   Label { text: strings.ltr(pin) }   // stays left to right in Arabic and Hebrew
//   Item { LayoutMirroring.enabled: strings.rightToLeft; LayoutMirroring.childrenInherit: true }
//
// `text(key, args)` gives the same texts for code that runs once (notices, dialogs
// as they open, C++); a binding that calls it does not follow a language change.
#pragma once

#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "omvia_texts.h"

namespace omvia::ui {

class OmviaStrings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  Q_PROPERTY(QString systemLocale READ systemLocale WRITE setSystemLocale NOTIFY languageChanged)
  Q_PROPERTY(QString catalogKey READ catalogKey NOTIFY languageChanged)
  Q_PROPERTY(bool rightToLeft READ isRightToLeft NOTIFY languageChanged)
  Q_PROPERTY(QQmlPropertyMap* texts READ texts CONSTANT)
  Q_PROPERTY(QVariantList languages READ languages CONSTANT)

 public:
  // Follows the operating system's locale until told otherwise.
  explicit OmviaStrings(QObject* parent = nullptr);

  // The stored language choice; empty means: follow the system.
  QString language() const { return _language; }
  void setLanguage(const QString& code);

  // The system's locale tag ("de-DE", "zh-Hant-TW", "pt_PT.UTF-8").
  QString systemLocale() const { return _systemLocale; }
  void setSystemLocale(const QString& tag);

  // The table in force ("en", "pt-BR", "zh-Hant", ...).
  QString catalogKey() const { return _current.catalogKey(); }
  bool isRightToLeft() const;
  const OmviaTexts& current() const { return _current; }

  // Every catalog key → its text in the language in force.
  QQmlPropertyMap* texts() { return &_texts; }

  // The language menu: {code, name, rightToLeft} for each language, in order.
  QVariantList languages() const;

  Q_INVOKABLE QString text(const QString& key, const QVariantMap& args = {}) const;
  Q_INVOKABLE static QString format(const QString& text, const QVariantMap& args);
  // `text` inside a left-to-right isolate (U+2066 … U+2069): PINs, addresses and
  // numbers keep their order inside right-to-left text.
  Q_INVOKABLE static QString ltr(const QString& text);

 signals:
  void languageChanged();

 private:
  void _update();

  QString _language;
  QString _systemLocale;
  OmviaTexts _current;
  QQmlPropertyMap _texts;
};

}  // namespace omvia::ui
