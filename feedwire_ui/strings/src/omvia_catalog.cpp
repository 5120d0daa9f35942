#include "omvia_catalog.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>
#include <vector>

#include "omvia_languages.h"

namespace omvia::ui {
namespace {

using Table = QHash<QString, QString>;

// A table that cannot be read stays empty, so its texts fall back to English.
Table loadTable(const QString& key) {
  QFile file(catalogResourcePath(key));
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning().noquote() << "omvia: string table" << key << "missing";
    return {};
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (!document.isObject()) {
    qWarning().noquote() << "omvia: string table" << key << "unreadable:" << error.errorString();
    return {};
  }
  Table table;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().isString()) table.insert(it.key(), it.value().toString());
  }
  return table;
}

// A table is read on its first use and never changed afterwards, so any thread
// may read it; a language nobody picks costs nothing.
const Table* findTable(const QString& key) {
  const QList<OmviaLanguage>& languages = omviaLanguages();
  static std::vector<std::once_flag> loaded(languages.size());
  static std::vector<Table> tables(languages.size());
  for (qsizetype i = 0; i < languages.size(); ++i) {
    if (languages[i].key != key) continue;
    std::call_once(loaded[i], [&] { tables[i] = loadTable(key); });
    return &tables[i];
  }
  return nullptr;
}

}  // namespace

QString catalogResourcePath(const QString& table) { return QStringLiteral(":/omvia/strings/%1.json").arg(table); }

std::optional<QString> catalogEntry(const QString& table, const QString& key) {
  const Table* t = findTable(table);
  if (!t) return std::nullopt;
  const auto entry = t->constFind(key);
  if (entry == t->constEnd()) return std::nullopt;
  return *entry;
}

const QStringList& catalogKeys() {
  static const QStringList keys = findTable("en")->keys();
  return keys;
}

QString fillPlaceholders(QString text, const QVariantMap& args) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
  }
  return text;
}

}  // namespace omvia::ui
