// The string catalog: one table per language, key → text, compiled into the
// program as JSON resources (":/omvia/strings/<table key>.json").
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace omvia::ui {

// The text of `key` in the table `table`; none when the table or the key is missing.
std::optional<QString> catalogEntry(const QString& table, const QString& key);

// Every key of the English table, which holds the full key set.
const QStringList& catalogKeys();

// The resource path of a language table.
QString catalogResourcePath(const QString& table);

// `text` with every "{name}" replaced by the text form of args["name"];
// placeholders without an argument stay as written, arguments without a
// placeholder are ignored.
QString fillPlaceholders(QString text, const QVariantMap& args);

}  // namespace omvia::ui
