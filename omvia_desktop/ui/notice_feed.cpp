/*
 * Words each controller notice as it arrives and emits it with its error flag.
 */
#include "notice_feed.h"

#include "omvia_strings.h"
#include "receiver_controller.h"

namespace omvia_ui {

QString noticeText(const omvia::app::Notice& notice, const omvia::ui::OmviaStrings& strings) {
  QString text = strings.text(notice.key, notice.args);
  if (notice.detail && !notice.detail->isEmpty() && notice.key != QLatin1String("connectedTo"))
    text += QStringLiteral(" \u2013 ") + *notice.detail;
  return text;
}

NoticeFeed::NoticeFeed(omvia::app::ReceiverController& controller, const omvia::ui::OmviaStrings& strings,
                       QObject* parent)
    : QObject(parent) {
  // The catalog is captured by reference and must outlive the feed. The signal needs "this->"
  // because the lambda's parameter has the same name.
  connect(&controller, &omvia::app::ReceiverController::notice, this,
          [this, &strings](const omvia::app::Notice& notice) { emit this->notice(noticeText(notice, strings), notice.error); });
}

}  // namespace omvia_ui
