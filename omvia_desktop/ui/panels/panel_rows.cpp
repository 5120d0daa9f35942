/*
 * Builds the maps that describe a panel's rows. Each builder starts from base(), which sets the
 * kind and the id, and then inserts the keys that its kind needs. Rows with options turn their key
 * and label pairs into a list of maps and give the selection as a position in that list. The
 * functions keep no state, so a changed setting shows only once its row is built again.
 */
#include "panel_rows.h"

#include <algorithm>

namespace omvia_ui {

namespace {

QVariantList optionList(const Options& options) {
  QVariantList list;
  for (const auto& [key, label] : options) list << QVariantMap{{"key", key}, {"label", label}};
  return list;
}

// Returns the position of the first option whose key equals the value, so of two equal keys the
// earlier wins. With keys 15, 24 and 30, the value 24 gives 1 and the value 60 gives -1, meaning
// no selection.
int indexOf(const Options& options, const QVariant& value) {
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i].first == value) return int(i);
  }
  return -1;
}

QVariantMap base(const QString& kind, const QString& id) { return {{"kind", kind}, {"id", id}}; }

}  // namespace

QVariantMap infoRow(const QString& id, const RowContent& content) {
  QVariantMap row = base("row", id);
  row.insert({{"title", content.title},
              {"subtitle", content.subtitle},
              {"icon", content.icon},
              {"tappable", content.tappable},
              {"error", content.error},
              {"trailingText", content.trailingText}});
  return row;
}

// The content is taken by value, so setting `tappable` here leaves the caller's own copy
// unchanged.
QVariantMap tapRow(const QString& id, RowContent content) {
  content.tappable = true;
  return infoRow(id, content);
}

QVariantMap buttonRow(const QString& id, const RowContent& content, const QString& actionId, const QString& buttonLabel,
                      const QString& buttonIcon, const QString& tooltip) {
  QVariantMap row = infoRow(id, content);
  // The button has its own id inside the nested map, apart from the row's id, so pressing the
  // button can be told from tapping the row.
  row["trailingAction"] =
      QVariantMap{{"id", actionId}, {"label", buttonLabel}, {"icon", buttonIcon}, {"tooltip", tooltip}};
  return row;
}

QVariantMap switchRow(const QString& id, const QString& title, bool value, const QString& subtitle) {
  QVariantMap row = base("switch", id);
  row.insert({{"title", title}, {"subtitle", subtitle}, {"value", value}});
  return row;
}

QVariantMap choiceRow(const QString& id, const QString& title, const Options& options, const QVariant& value,
                      bool enabled) {
  QVariantMap row = base("choice", id);
  row.insert({{"title", title},
              {"options", optionList(options)},
              {"index", indexOf(options, value)},
              {"enabled", enabled}});
  return row;
}

QVariantMap dropdownRow(const QString& id, const QString& title, const Options& options, const QVariant& value,
                        const QString& hint) {
  QVariantMap row = base("dropdown", id);
  row.insert({{"title", title}, {"subtitle", hint}, {"options", optionList(options)}, {"index", indexOf(options, value)}});
  return row;
}

QVariantMap sliderRow(const QString& id, const QString& title, double min, double max, double value,
                      const QString& readout, double step, bool enabled) {
  QVariantMap row = base("slider", id);
  row.insert({{"title", title},
              {"min", min},
              {"max", max},
              {"value", std::clamp(value, min, max)},
              {"readout", readout},
              {"step", step},
              {"enabled", enabled}});
  return row;
}

// Here `selected` is already a position in `colors`, not a key, and is passed on without a lookup.
QVariantMap swatchesRow(const QString& id, const std::vector<std::pair<int, QString>>& colors, int selected) {
  QVariantList list;
  for (const auto& [key, color] : colors) list << QVariantMap{{"key", key}, {"color", color}};
  QVariantMap row = base("swatches", id);
  row.insert({{"options", list}, {"index", selected}});
  return row;
}

QVariantMap chipsRow(const QString& id, const Options& options, const QVariant& value) {
  QVariantMap row = base("chips", id);
  row.insert({{"options", optionList(options)}, {"index", indexOf(options, value)}});
  return row;
}

}  // namespace omvia_ui
