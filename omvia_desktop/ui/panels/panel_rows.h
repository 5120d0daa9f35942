// The rows a side panel shows, as plain maps that the panel's QML lays out
// with the shared row controls. A panel model builds its sections from the
// controller's state; the QML reports the user's input back by row id.
//
// Every row has "kind" and "id". Kinds and their further keys:
//   row       title, subtitle, icon, tappable, error, trailingText,
//             trailingAction {id, label, icon, tooltip}
//   switch    title, subtitle, value
//   choice    title, options [{key, label}], index, enabled
//   dropdown  title, subtitle, options [{key, label}], index (-1: no selection)
//   slider    title, min, max, step (0: continuous), value, readout, enabled
//   swatches  options [{key, color}], index (-1: none)
//   chips     options [{key, label}], index
//   qr        value (the text the code holds)
//   heading   title (a large line such as the PIN), subtitle
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace omvia_ui {

using Options = std::vector<std::pair<QVariant, QString>>;

struct PanelSection {
  QString title;  // empty: a section without title
  QVariantList rows;
  bool plain = false;  // the rows stand on the panel itself, not on a card
};

struct RowContent {
  QString title;
  QString subtitle;
  QString icon;
  bool tappable = false;
  bool error = false;
  QString trailingText;
};

// Numbers, addresses and units keep their left-to-right order inside
// right-to-left text (a left-to-right isolate).
inline QString ltr(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

QVariantMap infoRow(const QString& id, const RowContent& content);
QVariantMap tapRow(const QString& id, RowContent content);
// A row with a trailing text or icon button that reports `actionId`.
QVariantMap buttonRow(const QString& id, const RowContent& content, const QString& actionId, const QString& buttonLabel,
                      const QString& buttonIcon, const QString& tooltip = {});
QVariantMap switchRow(const QString& id, const QString& title, bool value, const QString& subtitle = {});
QVariantMap choiceRow(const QString& id, const QString& title, const Options& options, const QVariant& value,
                      bool enabled = true);
QVariantMap dropdownRow(const QString& id, const QString& title, const Options& options, const QVariant& value,
                        const QString& hint = {});
QVariantMap sliderRow(const QString& id, const QString& title, double min, double max, double value,
                      const QString& readout, double step = 0, bool enabled = true);
QVariantMap swatchesRow(const QString& id, const std::vector<std::pair<int, QString>>& colors, int selected);
QVariantMap chipsRow(const QString& id, const Options& options, const QVariant& value);

}  // namespace omvia_ui
