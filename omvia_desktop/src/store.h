// The receiver's persistent configuration on the per-user preferences store
// (QSettings: "$XDG_CONFIG_HOME/Omvia/Omvia.conf" on Linux, the registry on
// Windows). Nothing is cached: every getter reads the preferences again and
// every setter writes and flushes at once, so a value written by one part of
// the program is seen at once by every other.
//
// The file holds the pairing PIN, so it is created owner-only and kept so on
// every write.
#pragma once

#include <QMap>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "effects/output_settings.h"

namespace omvia::app {

using Presets = std::vector<std::pair<QString, OutputSettings>>;

class Store {
 public:
  // Opens the preferences and creates the receiver id and PIN when absent
  // (existing values are never replaced).
  static std::unique_ptr<Store> open();

  // Where the preferences live (a file path, or a registry key on Windows).
  QString location() const;

  QString receiverId() const;
  QString pin() const;
  bool requirePin() const;
  QString receiverName() const;  // the computer's host name when never set
  QSet<QString> trusted() const;
  QMap<QString, QString> deviceNames() const;
  OutputSettings output() const;  // the defaults when absent or unreadable
  Presets presets() const;        // in stored order
  std::optional<QString> language() const;
  QString previewMode() const;  // "quality" or "performance"
  bool closeToTray() const;
  bool vcamAutoStart() const;
  std::optional<QString> audioOutputId() const;
  std::optional<QString> overlayImagePath() const;
  std::optional<QString> backgroundImagePath() const;
  // Web page origins whose WebSocket the signaling server accepts (for the
  // browser phone simulator in development and tests). The program only
  // reads this key; nobody is allowed when it is absent.
  QStringList allowedOrigins() const;

  void setReceiverName(const QString& name);
  void setRequirePin(bool value);
  void setOutput(const OutputSettings& settings);
  void setLanguage(const std::optional<QString>& code);  // none removes the key
  void setPreviewMode(const QString& mode);
  void setCloseToTray(bool value);
  void setVcamAutoStart(bool value);
  void setAudioOutputId(const std::optional<QString>& id);        // none removes the key
  void setOverlayImagePath(const std::optional<QString>& path);   // none removes the key
  void setBackgroundImagePath(const QString& path);

  // Device ids longer than a real phone's (feedwire::kMaxDeviceIdChars) and
  // empty ids are not remembered by trust() and rememberName(); names are
  // kept up to feedwire::kMaxNameChars characters.
  void trust(const QString& deviceId);
  // Removes the id from the trusted set and from the remembered names.
  void forget(const QString& deviceId);
  // Keeps one entry per phone name: another device remembered under the same
  // name (compared case-insensitively) is replaced by this one and loses its
  // trust, which passes to this device. A blank name stores the device id.
  void rememberName(const QString& deviceId, const QString& name);
  // A new PIN; every trusted phone must pair again. Names are kept.
  QString rotatePin();

  // Saves under `name`, in place when the name exists, else at the end.
  void savePreset(const QString& name, const OutputSettings& settings);
  void deletePreset(const QString& name);
  // Renames in place; a preset already stored under `to` is replaced. False
  // when there is no preset `from`.
  bool renamePreset(const QString& from, const QString& to);

 private:
  explicit Store(std::unique_ptr<QSettings> settings);
  // Creates a missing receiver id, and a new PIN when it is missing or not six digits.
  void ensureIdentity();
  void dropOversizedPhones();
  void write(const QString& key, const QVariant& value);
  void remove(const QString& key);
  void flush();
  std::optional<QString> optionalString(const QString& key) const;
  void writeTrusted(const QSet<QString>& ids);
  void writeDeviceNames(const QMap<QString, QString>& names);
  template <typename Edit>
  void rewritePresets(Edit edit);

  std::unique_ptr<QSettings> settings_;
};

}  // namespace omvia::app
