// The languages of the user interface, in the order of the language menu.
#pragma once

#include <QList>
#include <QString>

#include "omvia_locale.h"

namespace omvia::ui {

struct OmviaLanguage {
  QString key;         // catalog table key and stored language code: "en", "pt-BR", "zh-Hant", ...
  OmviaLocale locale;  // the locale it stands for
  QString nativeName;  // its name in itself, for the language menu
  bool rightToLeft;    // written right to left: the window mirrors
};

const QList<OmviaLanguage>& omviaLanguages();

// The locales of omviaLanguages(), in the same order.
const QList<OmviaLocale>& supportedLocales();

// The language with this table key, or null.
const OmviaLanguage* findLanguage(const QString& key);

}  // namespace omvia::ui
