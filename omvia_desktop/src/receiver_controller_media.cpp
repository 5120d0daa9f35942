// The controller's operations on the native pipeline's outputs and the
// computer's devices: presets, preview mode, virtual camera, recording,
// snapshots, images, the placeholder picture and the language.
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "feedwire/quality.h"
#include "images.h"
#include "media_files.h"
#include "omvia_texts.h"
#include "placeholder.h"
#include "receiver_controller.h"

namespace omvia::app {

namespace {

// The side passed to the native preview in performance mode; quality mode passes 0 instead, see
// _applyPreviewMode.
constexpr int kPerformancePreviewSide = 960;
constexpr int kBackgroundLongestSide = 1920;
// Both fractions apply to the output height, so the overlay keeps its proportion to the picture.
// At a height of 1080 the image is loaded for a side of 432 (0.4 * 1080) and the margin is 32
// (32.4 rounded).
constexpr double kOverlaySideOfHeight = 0.4;
constexpr double kOverlayMarginOfHeight = 0.03;

// Recording bit rate: the phone's "quality" profile for the smallest
// resolution class that holds the output height.
int recordingBitrateKbps(const OutputSettings& output) {
  // Stays p2160 when the output is taller than every class. The loop stops at the first class that
  // is tall enough, so it finds the smallest one only while `all` runs in ascending order.
  feedwire::VideoResolution resolution = feedwire::VideoResolution::p2160;
  for (feedwire::VideoResolution::Value r : feedwire::VideoResolution::all) {
    if (feedwire::VideoResolution(r).height() >= output.height) {
      resolution = r;
      break;
    }
  }
  return feedwire::StreamProfile(feedwire::StreamProfile::quality).bitrateKbps(resolution, output.fps);
}

}  // namespace

QCoro::Task<> ReceiverController::updateAdjust(std::function<ImageAdjust(const ImageAdjust&)> change) {
  // Works on a copy, so only the adjust part differs from the current settings, and the change
  // takes effect through updateOutput like any other output change.
  OutputSettings settings = output_;
  settings.adjust = change(output_.adjust);
  co_await updateOutput(settings);
}

Presets ReceiverController::presets() const { return store_.presets(); }

QCoro::Task<> ReceiverController::applyPreset(QString name) {
  // The name must match exactly, case included; an unknown name changes nothing and reports
  // nothing.
  for (auto& [presetName, settings] : store_.presets()) {
    if (presetName != name) continue;
    OutputSettings chosen = settings;
    // The picture-in-picture source stays as it is now; the one saved in the preset is ignored.
    chosen.pipSource = output_.pipSource;
    co_await updateOutput(chosen);
    co_return;
  }
}

bool ReceiverController::savePreset(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return false;
  store_.savePreset(trimmed, output_);
  emit changed();
  return true;
}

bool ReceiverController::renamePreset(const QString& from, const QString& to) {
  const QString trimmed = to.trimmed();
  if (trimmed.isEmpty()) return false;
  // Only the new name is trimmed. The old one must match a stored name as it stands, and the store
  // answers false when there is none.
  if (!store_.renamePreset(from, trimmed)) return false;
  emit changed();
  return true;
}

void ReceiverController::deletePreset(const QString& name) {
  store_.deletePreset(name);
  emit changed();
}

// Everything except "performance" counts as lossless, so an unknown value in the preferences
// behaves like "quality".
bool ReceiverController::previewLossless() const { return previewMode() != QStringLiteral("performance"); }

QString ReceiverController::previewMode() const { return store_.previewMode(); }

QCoro::Task<> ReceiverController::setPreviewMode(QString mode) {
  // Stored before it is applied, because _applyPreviewMode reads the mode back from the store. Any
  // unknown mode is stored as "quality".
  store_.setPreviewMode(mode == QStringLiteral("performance") ? mode : QStringLiteral("quality"));
  co_await _applyPreviewMode();
  emit changed();
}

QCoro::Task<> ReceiverController::_applyPreviewMode() {
  co_await native_.setPreviewMaxSide(previewLossless() ? 0 : kPerformancePreviewSide);
}

QCoro::Task<> ReceiverController::setVirtualCamera(bool on, bool quiet) {
  try {
    if (on) {
      co_await native_.startVirtualCamera();
    } else {
      co_await native_.stopVirtualCamera();
    }
  } catch (const OmviaNativeException& e) {
    // Quiet drops only the message; the status below is still read again.
    if (!quiet) _publish({QStringLiteral("vcamFailed"), {}, true, QString::fromStdString(e.message())});
  }
  // Read after success and failure alike, so the status shown is what the native side reports and
  // not what was asked for.
  vcamStatus_ = co_await native_.virtualCameraStatus();
  emit changed();
}

QCoro::Task<> ReceiverController::installVirtualCamera() { co_await setVirtualCamera(true); }

QCoro::Task<> ReceiverController::unregisterVirtualCamera() {
  // Stopped first and quietly: a camera that fails to stop neither shows a message nor keeps the
  // unregistration from being tried.
  co_await setVirtualCamera(false, true);
  co_await native_.registerVirtualCamera(false);
  // The status that setVirtualCamera read dates from before the unregistration, so it is read once
  // more.
  vcamStatus_ = co_await native_.virtualCameraStatus();
  emit changed();
}

void ReceiverController::setVcamAutoStart(bool value) {
  store_.setVcamAutoStart(value);
  emit changed();
}

QString ReceiverController::recordingFolder() const {
  const QString base = options_.videosFolder.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                           : options_.videosFolder;
  return QDir(base).filePath(QStringLiteral("Omvia"));
}

QString ReceiverController::snapshotFolder() const {
  const QString base = options_.picturesFolder.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                           : options_.picturesFolder;
  return QDir(base).filePath(QStringLiteral("Omvia"));
}

QCoro::Task<> ReceiverController::toggleRecording() {
  if (recording_) {
    co_await _stopRecording();
  } else {
    co_await _startRecording();
  }
  emit changed();
}

void ReceiverController::setTimelapse(int factor) {
  // Zero and negative factors become 1, the only factor at which _startRecording asks for sound.
  // The factor is copied into the request at the start, so a later change does not alter that
  // request.
  timelapse_ = std::max(1, factor);
  emit changed();
}

QCoro::Task<> ReceiverController::_startRecording() {
  const MediaFile file = MediaFile::create(recordingFolder(), QDateTime::currentDateTime(), QStringLiteral(".mp4"));
  if (!file.error.isEmpty()) {
    _publish({QStringLiteral("recordFailed"), {}, true, file.error});
    co_return;
  }
  // Taken once, so the bit rate and the frame rate in the request belong to the same settings.
  const OutputSettings effective = output();
  RecordingRequest request;
  request.path = QDir::toNativeSeparators(file.path).toStdString();
  request.bitrateKbps = recordingBitrateKbps(effective);
  request.fps = effective.fps;
  request.audio = timelapse_ == 1;
  // The request names the sound device by its label, while the choice is kept as an id, hence the
  // lookup. With no choice, or a chosen device missing from the list, audioDevice keeps its
  // default.
  for (const AudioDevice& device : audioOutputs_) {
    if (audioOutputId_ && device.deviceId == *audioOutputId_) {
      request.audioDevice = device.label.toStdString();
      break;
    }
  }
  request.timelapse = timelapse_;
  try {
    co_await native_.startRecording(request);
  } catch (const OmviaNativeException& e) {
    // Nothing is left behind at the path when the start fails, and recording_ stays false, so the
    // next toggle tries a start again.
    QFile::remove(file.path);
    _publish({QStringLiteral("recordFailed"), {}, true, QString::fromStdString(e.message())});
    co_return;
  }
  // Set only once the native side has started. The path is kept for _reportRecordingEnd, which
  // checks the file after the stop.
  recording_ = true;
  recordingPath_ = file.path;
}

// A recording that leaves no picture behind is a failure, never "saved".
QCoro::Task<> ReceiverController::_stopRecording() {
  std::optional<QString> failure;
  try {
    co_await native_.stopRecording();
  } catch (const OmviaNativeException& e) {
    failure = QString::fromStdString(e.message());
  }
  // Cleared even when the stop failed, so the next toggle starts a new recording instead of
  // repeating the stop.
  recording_ = false;
  _reportRecordingEnd(failure);
}

void ReceiverController::_reportRecordingEnd(std::optional<QString> failure) {
  // QFileInfo gives size 0 for a missing file too, so a missing and an empty file both turn a
  // clean stop into a failure.
  if (!failure && recordingPath_ && QFileInfo(*recordingPath_).size() <= 0) {
    failure = QStringLiteral("nothing was written to ") + *recordingPath_;
  }
  if (failure) {
    // Only an empty file is removed. If the stop fails after some data was written, the failure is
    // published but the partial recording stays on disk.
    if (recordingPath_ && QFileInfo(*recordingPath_).size() <= 0) QFile::remove(*recordingPath_);
    _publish({QStringLiteral("recordFailed"), {}, true, failure});
  } else {
    _publish({QStringLiteral("recordingSaved"), {}, false, recordingPath_});
  }
}

QCoro::Task<> ReceiverController::snapshot() {
  const MediaFile file = MediaFile::create(snapshotFolder(), QDateTime::currentDateTime(), QStringLiteral(".png"));
  if (!file.error.isEmpty()) {
    _publish({QStringLiteral("snapshotFailed"), {}, true, file.error});
    co_return;
  }
  try {
    co_await native_.snapshot(QDir::toNativeSeparators(file.path).toStdString());
  } catch (const OmviaNativeException& e) {
    QFile::remove(file.path);
    _publish({QStringLiteral("snapshotFailed"), {}, true, QString::fromStdString(e.message())});
    co_return;
  }
  _publish({QStringLiteral("snapshotSaved"), {}, false, file.path});
}

QCoro::Task<> ReceiverController::setOverlayImage(std::optional<QString> path, bool save) {
  if (!path) {
    // With save false the overlay leaves the picture but its stored path remains, so
    // _loadStoredImages can bring it back.
    if (save) store_.setOverlayImagePath(std::nullopt);
    co_await native_.setOverlay(std::nullopt);
    emit changed();
    co_return;
  }
  const int height = output().height;
  RgbaLoad loaded = co_await loadRgba(*path, int(std::lround(kOverlaySideOfHeight * height)));
  if (!loaded.image) {
    _publish({QStringLiteral("imageFailed"), {}, true, loaded.error});
    co_return;
  }
  const int margin = int(std::lround(height * kOverlayMarginOfHeight));
  // Only the pixel buffer is moved out; width and height are still valid to read afterwards.
  OutputBitmap bitmap{std::move(loaded.image->rgba), loaded.image->width, loaded.image->height, margin, margin, 1.0};
  co_await native_.setOverlay(bitmap);
  // Stored last, so an image that could not be loaded or set does not replace the path of the one
  // stored before.
  if (save) store_.setOverlayImagePath(path);
  emit changed();
}

QCoro::Task<> ReceiverController::setBackgroundImage(QString path, bool save) {
  RgbaLoad loaded = co_await loadRgba(path, kBackgroundLongestSide);
  if (!loaded.image) {
    _publish({QStringLiteral("imageFailed"), {}, true, loaded.error});
    co_return;
  }
  co_await native_.setBackgroundImage(engine::Bytes(std::move(loaded.image->rgba)), loaded.image->width,
                                      loaded.image->height);
  if (save) store_.setBackgroundImagePath(path);
  emit changed();
}

QCoro::Task<> ReceiverController::_loadStoredImages() {
  // The paths come from the store, so they are not saved again. An image that cannot be loaded is
  // reported by its setter, keeps its stored path and does not hold up the other one.
  if (const auto background = store_.backgroundImagePath()) co_await setBackgroundImage(*background, false);
  if (const auto overlay = store_.overlayImagePath()) co_await setOverlayImage(*overlay, false);
}

QCoro::Task<> ReceiverController::setLanguage(std::optional<QString> code) {
  // Must come before the rendering: _renderPlaceholder gets its text through _catalogText, which
  // reads the language from the store. The text is part of the picture, so each language change
  // needs a new one.
  store_.setLanguage(code);
  co_await _renderPlaceholder();
  emit changed();
}

QString ReceiverController::_catalogText(const QString& key) const {
  return omvia::ui::OmviaTexts::forStoredLanguage(store_.language()).t(key);
}

QCoro::Task<> ReceiverController::_renderPlaceholder() {
  // Text needs fonts, which only a GUI application has; without one the
  // native side keeps its own plain waiting picture.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    qWarning().noquote() << "omvia: no waiting picture without a GUI application";
    co_return;
  }
  const RgbaImage image = renderPlaceholder(_catalogText(QStringLiteral("vcamWaiting")));
  co_await native_.setPlaceholder(engine::Bytes(image.rgba), image.width, image.height);
}

}  // namespace omvia::app
