// The base of every side panel's model: it rebuilds the panel's sections from
// the receiver's state whenever that changes, and takes the user's input by
// row id. Input is checked against the rows currently shown before a panel
// acts on it: a row that is hidden, a disabled control, a value that is not
// among a menu's items or a switch value that is not a boolean does nothing;
// a slider value is clamped to its row's range (a value that is not a number
// does nothing). So whatever the window (or a typed-in value) sends, only
// values the panel offers reach the controller and the phone.
#pragma once

#include <QObject>
#include <QMap>
#include <QVariantList>
#include <optional>
#include <functional>
#include <vector>

#include "panel_rows.h"

namespace omvia_ui {

// Catalog text of a key with its named arguments.
using Translate = std::function<QString(const QString& key, const QVariantMap& args)>;

// The window reads the panel in two parts so that it rebuilds controls only
// when rows come or go: `layout`, the sections as {title, ids, plain}, which changes
// only when a row appears or disappears or a section title changes, and
// `rows`, row id → row, which changes with every shown value.
class PanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList layout READ layout NOTIFY layoutChanged)
  Q_PROPERTY(QVariantMap rows READ rows NOTIFY rowsChanged)

 public:
  explicit PanelModel(Translate translate, QObject* parent = nullptr);

  QVariantList layout() const { return layout_; }
  QVariantMap rows() const { return rows_; }
  // The row of that id (or holding a trailing button of that id) as
  // currently shown; empty when it is not shown.
  Q_INVOKABLE QVariantMap row(const QString& id) const;

  // The user changed a row: a switch's boolean, the key of a menu item, a
  // chip or a swatch, a slider position; nothing for a tap. The id of a
  // trailing button is its own row id.
  Q_INVOKABLE void activate(const QString& id, const QVariant& value = {});
  // The read-out a slider shows at a position the user is moving it to.
  Q_INVOKABLE QString readout(const QString& id, double value) const;
  // Builds the sections again from the current state; row() sees them at
  // once, the window on the next turn of the event loop.
  Q_INVOKABLE void refresh();

 signals:
  void layoutChanged();
  void rowsChanged();

 protected:
  virtual std::vector<PanelSection> build() const = 0;
  // Called with a value already checked against the row.
  virtual void onActivate(const QString& id, const QVariant& value) = 0;
  // Slider read-outs by row id; two decimals unless a panel says otherwise.
  virtual QString format(const QString& id, double value) const;

  QString t(const QString& key, const QVariantMap& args = {}) const { return translate_(key, args); }

 private:
  void notify();
  std::optional<QVariant> checked(const QVariantMap& row, const QString& id, const QVariant& value) const;

  Translate translate_;
  QVariantList layout_;
  QVariantMap rows_;
  QMap<QString, QString> actionRows_;  // trailing button id → its row's id
  bool layoutDirty_ = false;
  bool rowsDirty_ = false;
  bool notifying_ = false;
};

}  // namespace omvia_ui
