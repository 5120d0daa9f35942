// Turns the controller's notices into the texts of the window's message bars,
// in the language in force: the catalog text with its arguments, followed by
// " – " and the detail when there is one (except for "connectedTo", whose
// detail is already the phone's name).
#pragma once

#include <QObject>
#include <QString>

#include "notice.h"

namespace omvia::app {
class ReceiverController;
}
namespace omvia::ui {
class OmviaStrings;
}

namespace omvia_ui {

QString noticeText(const omvia::app::Notice& notice, const omvia::ui::OmviaStrings& strings);

class NoticeFeed : public QObject {
  Q_OBJECT
 public:
  NoticeFeed(omvia::app::ReceiverController& controller, const omvia::ui::OmviaStrings& strings,
             QObject* parent = nullptr);

 signals:
  void notice(const QString& text, bool error);
};

}  // namespace omvia_ui
