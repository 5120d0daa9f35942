/*
 * Keeps the last built rows and uses them both to tell the window what changed and to judge what
 * the window sends. refresh() rebuilds and compares, then queues notify(), which emits the signals
 * later. Input runs through activate(), row() and checked() before a panel's onActivate() sees it,
 * so the rows of the latest refresh decide what is accepted.
 */
#include "panel_model.h"

#include <cmath>
#include <utility>

namespace omvia_ui {

PanelModel::PanelModel(Translate translate, QObject* parent) : QObject(parent), translate_(std::move(translate)) {}

void PanelModel::refresh() {
  QVariantList layout;
  QVariantMap rows;
  QMap<QString, QString> actionRows;
  for (const PanelSection& section : build()) {
    // A section without rows is left out, title included.
    if (section.rows.isEmpty()) continue;
    QStringList ids;
    for (const QVariant& entry : section.rows) {
      const QVariantMap row = entry.toMap();
      const QString id = row.value("id").toString();
      ids << id;
      rows.insert(id, row);
      const QString action = row.value("trailingAction").toMap().value("id").toString();
      if (!action.isEmpty()) actionRows.insert(action, id);
    }
    layout << QVariantMap{{"title", section.title}, {"ids", ids}, {"plain", section.plain}};
  }
  actionRows_ = actionRows;
  // The flags add up over several refreshes until notify() clears them, so an earlier change is
  // not lost when a later refresh finds no difference.
  layoutDirty_ = layoutDirty_ || layout != layout_;
  rowsDirty_ = rowsDirty_ || rows != rows_;
  layout_ = layout;
  rows_ = rows;
  // The window hears of it on the next turn of the event loop: a control
  // whose handler caused the change may be replaced, and must not be
  // destroyed while its handler still runs.
  if ((layoutDirty_ || rowsDirty_) && !notifying_) {
    // Further refreshes before the queued call runs share it instead of queuing more.
    notifying_ = true;
    QMetaObject::invokeMethod(this, &PanelModel::notify, Qt::QueuedConnection);
  }
}

void PanelModel::notify() {
  // Cleared before the signals go out, so a refresh() made by a slot can queue a new notification.
  notifying_ = false;
  const bool layout = std::exchange(layoutDirty_, false);
  const bool rows = std::exchange(rowsDirty_, false);
  if (layout) emit layoutChanged();
  if (rows) emit rowsChanged();
}

QVariantMap PanelModel::row(const QString& id) const {
  // A trailing button's id leads to the row that holds it; other ids stand for themselves.
  return rows_.value(actionRows_.value(id, id)).toMap();
}

std::optional<QVariant> PanelModel::checked(const QVariantMap& row, const QString& id, const QVariant& value) const {
  const QString kind = row.value("kind").toString();
  if (row.value("enabled", true).toBool() == false) return std::nullopt;
  // Tested before the kind, so a trailing button works on a row that is not tappable itself. A
  // disabled row has already refused it.
  if (row.value("trailingAction").toMap().value("id") == id) return QVariant();
  if (kind == "row") return row.value("tappable").toBool() ? std::optional<QVariant>(QVariant()) : std::nullopt;
  if (kind == "switch") {
    // Strict on type: the text "true" is refused, not converted.
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value;
  }
  if (kind == "slider") {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return std::clamp(number, row.value("min").toDouble(), row.value("max").toDouble());
  }
  // Returns the row's own key, not the caller's value, so "30" sent for a key of 30 reaches the
  // panel as the number.
  for (const QVariant& option : row.value("options").toList()) {
    const QVariant key = option.toMap().value("key");
    // Keys compare by value: a number typed as text still picks its item.
    if (key == value || key.toString() == value.toString()) return key;
  }
  return std::nullopt;
}

void PanelModel::activate(const QString& id, const QVariant& value) {
  const QVariantMap shown = row(id);
  if (shown.isEmpty()) return;
  if (const auto accepted = checked(shown, id, value)) onActivate(id, *accepted);
}

QString PanelModel::readout(const QString& id, double value) const {
  const QVariantMap shown = row(id);
  if (!shown.isEmpty()) value = std::clamp(value, shown.value("min").toDouble(), shown.value("max").toDouble());
  return format(id, value);
}

QString PanelModel::format(const QString&, double value) const { return QString::number(value, 'f', 2); }

}  // namespace omvia_ui
