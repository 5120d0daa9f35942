/*
 * Holds the language list that the rest of the catalog code works from: the menu, the matching of
 * locales and the table lookup all take their entries and order from omviaLanguages(). Both lists
 * are built on first use and kept until the program ends, so references and pointers into them
 * stay valid. A new language needs a row here and a JSON resource named after its key.
 */
#include "omvia_languages.h"

namespace omvia::ui {

const QList<OmviaLanguage>& omviaLanguages() {
  // Order matters beyond the menu: where neither script nor region decides, resolveLocale takes
  // the first row of a language, so a bare "pt" gives "pt-BR" and a bare "zh" gives "zh-Hans".
  static const QList<OmviaLanguage> languages{
      {"en", {"en", {}, {}}, QStringLiteral("English"), false},
      {"tr", {"tr", {}, {}}, QStringLiteral("Türkçe"), false},
      {"de", {"de", {}, {}}, QStringLiteral("Deutsch"), false},
      {"fr", {"fr", {}, {}}, QStringLiteral("Français"), false},
      {"es", {"es", {}, {}}, QStringLiteral("Español"), false},
      {"pt-BR", {"pt", {}, "BR"}, QStringLiteral("Português (Brasil)"), false},
      {"pt-PT", {"pt", {}, "PT"}, QStringLiteral("Português (Portugal)"), false},
      {"it", {"it", {}, {}}, QStringLiteral("Italiano"), false},
      {"nl", {"nl", {}, {}}, QStringLiteral("Nederlands"), false},
      {"ja", {"ja", {}, {}}, QStringLiteral("日本語"), false},
      {"ko", {"ko", {}, {}}, QStringLiteral("한국어"), false},
      {"zh-Hans", {"zh", "Hans", {}}, QStringLiteral("简体中文"), false},
      {"zh-Hant", {"zh", "Hant", {}}, QStringLiteral("繁體中文"), false},
      {"ar", {"ar", {}, {}}, QStringLiteral("العربية"), true},
      {"sv", {"sv", {}, {}}, QStringLiteral("Svenska"), false},
      {"nb", {"nb", {}, {}}, QStringLiteral("Norsk"), false},
      {"da", {"da", {}, {}}, QStringLiteral("Dansk"), false},
      {"fi", {"fi", {}, {}}, QStringLiteral("Suomi"), false},
      {"pl", {"pl", {}, {}}, QStringLiteral("Polski"), false},
      {"he", {"he", {}, {}}, QStringLiteral("עברית"), true},
      {"id", {"id", {}, {}}, QStringLiteral("Bahasa Indonesia"), false},
      {"th", {"th", {}, {}}, QStringLiteral("ไทย"), false},
      {"vi", {"vi", {}, {}}, QStringLiteral("Tiếng Việt"), false},
      {"hi", {"hi", {}, {}}, QStringLiteral("हिन्दी"), false},
      {"ru", {"ru", {}, {}}, QStringLiteral("Русский"), false},
      {"uk", {"uk", {}, {}}, QStringLiteral("Українська"), false},
      {"cs", {"cs", {}, {}}, QStringLiteral("Čeština"), false},
      {"ms", {"ms", {}, {}}, QStringLiteral("Bahasa Melayu"), false},
  };
  return languages;
}

const QList<OmviaLocale>& supportedLocales() {
  static const QList<OmviaLocale> locales = [] {
    QList<OmviaLocale> list;
    for (const OmviaLanguage& language : omviaLanguages()) list << language.locale;
    return list;
  }();
  return locales;
}

const OmviaLanguage* findLanguage(const QString& key) {
  // The comparison is exact, so "pt-br" finds nothing. The result points into the static list and
  // must not be deleted.
  for (const OmviaLanguage& language : omviaLanguages()) {
    if (language.key == key) return &language;
  }
  return nullptr;
}

}  // namespace omvia::ui
