/*
 * Prints the receiver's state to standard output as plain lines. The timer calls print(), which
 * has headlessStatusLines() compose the whole list afresh and writes just the lines absent from
 * the previous tick's list. Notices take a separate path: the controller's signal leads straight
 * to printNotice(), which compares nothing, so a repeated notice is printed again. Both paths
 * flush, so output reaches a pipe or log file without waiting for the buffer to fill.
 */
#include "headless_status.h"

#include <cmath>
#include <cstdio>

#include "headless_link.h"
#include "headless_media_status.h"
#include "outside_text.h"
#include "receiver_controller.h"

namespace omvia_ui {

namespace {

template <class T>
QString orDash(const std::optional<T>& value) {
  if (!value) return QStringLiteral("-");
  // Rounding also keeps the output quiet: 29.7 and 30.2 both give "30", so such a change does not
  // make a new line.
  if constexpr (std::is_floating_point_v<T>) return QString::number(std::lround(*value));
  return QString::number(*value);
}

QString phoneLine(const omvia::app::PhoneSlot& slot) {
  using omvia::app::logText;
  const feedwire::LinkStats& stats = slot.stats();
  const QString name = logText(slot.name());
  if (!stats.width || !stats.height) return QStringLiteral("omvia: phone %1 waiting for video").arg(name);
  // The strings go in with one arg() call, so a phone name that contains "%2" is not taken for a
  // place marker.
  return QStringLiteral("omvia: phone %1 %2x%3 %4 fps %5 %6 kbit/s")
      .arg(name, QString::number(*stats.width), QString::number(*stats.height), orDash(stats.fps),
           stats.codec ? logText(*stats.codec) : QStringLiteral("-"), orDash(stats.bitrateKbps));
}

QString pipelineLine(const omvia::app::PipelineStats& stats) {
  // The test is on the unrounded rate: 0.4 still counts as running and prints as "0 fps".
  if (stats.inFps() > 0) {
    return QStringLiteral("omvia: pipeline %1 fps %2x%3")
        .arg(std::lround(stats.inFps()))
        .arg(stats.sourceWidth())
        .arg(stats.sourceHeight());
  }
  return stats.frameTap() ? QStringLiteral("omvia: pipeline no frames")
                          : QStringLiteral("omvia: pipeline no frames (frame tap missing)");
}

}  // namespace

QStringList headlessStatusLines(const omvia::app::ReceiverController& controller) {
  QStringList lines;
  for (const auto* slot : controller.phoneSlots()) lines << phoneLine(*slot);
  // With no phone connected the pipeline line is left out, so an idle receiver does not report
  // missing frames.
  if (!lines.isEmpty()) lines << pipelineLine(controller.stats());
  return lines + headlessMediaStatusLines(controller) + headlessLinkLines(controller);
}

HeadlessStatus::HeadlessStatus(omvia::app::ReceiverController& controller, QObject* parent,
                               std::chrono::milliseconds interval)
    : QObject(parent), controller_(controller) {
  connect(&timer_, &QTimer::timeout, this, &HeadlessStatus::print);
  connect(&controller_, &omvia::app::ReceiverController::notice, this, &HeadlessStatus::printNotice);
  // The first lines appear after one interval, not on construction.
  timer_.start(interval);
}

void HeadlessStatus::print() {
  const QStringList lines = headlessStatusLines(controller_);
  for (const QString& line : lines) {
    if (!printed_.contains(line)) std::printf("%s\n", line.toUtf8().constData());
  }
  // The list is replaced, not extended: a line that disappears and later returns is printed again.
  // Replacing it after the loop also lets two phones with identical lines both be printed.
  printed_ = lines;
  std::fflush(stdout);
}

}  // namespace omvia_ui

namespace omvia_ui {

// Arguments and details carry phone names and error texts: escaped, so that
// each notice stays one line of bounded length. A detail may be a file path
// or a native error message, longer than a name.
void HeadlessStatus::printNotice(const omvia::app::Notice& notice) {
  using omvia::app::logText;
  QString line = QStringLiteral("omvia: notice ") + notice.key;
  for (const QVariant& value : notice.args) line += QLatin1Char(' ') + logText(value.toString());
  if (notice.detail) line += QStringLiteral(" \u2013 ") + logText(*notice.detail, 512);
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace omvia_ui
