#include "store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QtDebug>
#include <algorithm>

#include "feedwire/limits.h"
#include "feedwire/pairing.h"
#include "outside_text.h"

namespace omvia::app {

namespace {

const QString kReceiverId = QStringLiteral("receiverId");
const QString kPin = QStringLiteral("pin");
const QString kRequirePin = QStringLiteral("requirePin");
const QString kReceiverName = QStringLiteral("receiverName");
const QString kTrusted = QStringLiteral("trusted");
const QString kDeviceNames = QStringLiteral("deviceNames");
const QString kOutput = QStringLiteral("output");
const QString kPresets = QStringLiteral("presets");
const QString kLanguage = QStringLiteral("language");
const QString kPreviewMode = QStringLiteral("previewMode");
const QString kCloseToTray = QStringLiteral("closeToTray");
const QString kVcamAutoStart = QStringLiteral("vcamAutoStart");
const QString kAudioOutputId = QStringLiteral("audioOutputId");
const QString kOverlayImage = QStringLiteral("overlayImage");
const QString kBackgroundImage = QStringLiteral("backgroundImage");
const QString kAllowedOrigins = QStringLiteral("allowedOrigins");

constexpr auto kMaxNameChars = static_cast<qsizetype>(feedwire::kMaxNameChars);

// A device id the store can keep: named, and no longer than a real one.
bool isRememberable(const QString& deviceId) {
  return !deviceId.isEmpty() && deviceId.size() <= static_cast<qsizetype>(feedwire::kMaxDeviceIdChars);
}

// Only the owner may read or write the file: it holds the PIN.
void restrictToOwner(const QString& file) {
  const QFileInfo info(file);
  if (info.isFile()) QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

// Creates the file empty and owner-only before the first write, so the PIN
// is never in a file that others may read, not even for a moment.
void createOwnerOnly(const QString& file) {
  const QFileInfo info(file);
  if (info.exists() || file.isEmpty()) return;
  QDir().mkpath(info.absolutePath());
  QFile created(file);
  if (created.open(QIODevice::WriteOnly)) created.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

std::string securePin() {
  return feedwire::generatePin([](std::uint32_t bound) { return QRandomGenerator::system()->bounded(bound); });
}

QString toBase36(qint64 value) { return QString::number(value, 36).toLower(); }

// "r-", six random digits, then the time in microseconds since the epoch in base 36.
QString newReceiverId() {
  const qint64 micros = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
  return QStringLiteral("r-") + QString::fromStdString(securePin()) + toBase36(micros);
}

// A JSON object stored as text; anything else reads as an empty object.
Json readObjectText(const QSettings& settings, const QString& key) {
  const QString text = settings.value(key).toString();
  if (text.isEmpty()) return Json::object();
  Json parsed = Json::parse(text.toStdString(), nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

}  // namespace

std::unique_ptr<Store> Store::open() {
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QStringLiteral("Omvia"), QStringLiteral("Omvia"));
  // A file on Linux; a registry key (no file path) on Windows.
  if (QFileInfo(settings->fileName()).isAbsolute()) {
    createOwnerOnly(settings->fileName());
    restrictToOwner(settings->fileName());
  }
  if (settings->status() == QSettings::FormatError) {
    // Reported once: the lines that could not be read are gone after the next write.
    qWarning().noquote() << "omvia: preferences" << settings->fileName()
                         << "held lines that could not be read; what could be read is kept";
  }
  std::unique_ptr<Store> store(new Store(std::move(settings)));
  store->ensureIdentity();
  store->dropOversizedPhones();
  return store;
}

Store::Store(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

QString Store::location() const { return settings_->fileName(); }

void Store::ensureIdentity() {
  if (!settings_->contains(kReceiverId)) write(kReceiverId, newReceiverId());
  if (!settings_->contains(kPin)) {
    write(kPin, QString::fromStdString(securePin()));
  } else if (!feedwire::isValidPin(pin().toStdString())) {
    // A damaged PIN would either admit a two-digit guess or nobody at all.
    write(kPin, QString::fromStdString(securePin()));
    qWarning().noquote() << "omvia: the stored PIN was not six digits; a new PIN was made";
  }
  flush();
}

// Entries written before names and ids were bounded: too long an id is
// forgotten, too long a name is cut, so every later write stays small.
void Store::dropOversizedPhones() {
  const QSet<QString> ids = trusted();
  QSet<QString> keptIds;
  for (const QString& id : ids) {
    if (isRememberable(id)) keptIds.insert(id);
  }
  if (keptIds.size() != ids.size()) writeTrusted(keptIds);

  const QMap<QString, QString> names = deviceNames();
  QMap<QString, QString> keptNames;
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    if (isRememberable(it.key())) keptNames.insert(it.key(), capText(it.value(), kMaxNameChars));
  }
  if (keptNames != names) writeDeviceNames(keptNames);
}

void Store::write(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  flush();
}

void Store::remove(const QString& key) {
  settings_->remove(key);
  flush();
}

void Store::flush() {
  settings_->sync();
  // Whatever the outcome, the file carries the PIN: only its owner may read it.
  restrictToOwner(settings_->fileName());
  // A format error only says that the file read at open held unreadable
  // lines (reported then); it stays set for the life of the settings object.
  if (settings_->status() == QSettings::AccessError) {
    qWarning().noquote() << "omvia: preferences could not be written to" << settings_->fileName();
  }
}

std::optional<QString> Store::optionalString(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  return settings_->value(key).toString();
}

QString Store::receiverId() const { return settings_->value(kReceiverId).toString(); }
QString Store::pin() const { return settings_->value(kPin).toString(); }
bool Store::requirePin() const { return settings_->value(kRequirePin, true).toBool(); }

QString Store::receiverName() const {
  if (!settings_->contains(kReceiverName)) return QSysInfo::machineHostName();
  return settings_->value(kReceiverName).toString();
}

QSet<QString> Store::trusted() const {
  const QStringList ids = settings_->value(kTrusted).toStringList();
  return QSet<QString>(ids.begin(), ids.end());
}

QMap<QString, QString> Store::deviceNames() const {
  QMap<QString, QString> names;
  const Json stored = readObjectText(*settings_, kDeviceNames);
  for (const auto& [id, name] : stored.items()) {
    if (name.is_string()) names.insert(QString::fromStdString(id), QString::fromStdString(name.get<std::string>()));
  }
  return names;
}

OutputSettings Store::output() const {
  if (!settings_->contains(kOutput)) return OutputSettings{};
  try {
    return OutputSettings::fromJsonText(settings_->value(kOutput).toString().toStdString());
  } catch (const OutputFormatError&) {
    return OutputSettings{};
  }
}

Presets Store::presets() const {
  Presets presets;
  const Json stored = readObjectText(*settings_, kPresets);
  for (const auto& [name, json] : stored.items()) {
    try {
      presets.emplace_back(QString::fromStdString(name), OutputSettings::fromJson(json));
    } catch (const OutputFormatError&) {
      // An unreadable preset is not offered, but it stays stored (see rewritePresets).
    }
  }
  return presets;
}

std::optional<QString> Store::language() const { return optionalString(kLanguage); }
QString Store::previewMode() const { return settings_->value(kPreviewMode, QStringLiteral("quality")).toString(); }
bool Store::closeToTray() const { return settings_->value(kCloseToTray, true).toBool(); }
bool Store::vcamAutoStart() const { return settings_->value(kVcamAutoStart, true).toBool(); }
std::optional<QString> Store::audioOutputId() const { return optionalString(kAudioOutputId); }
std::optional<QString> Store::overlayImagePath() const { return optionalString(kOverlayImage); }
std::optional<QString> Store::backgroundImagePath() const { return optionalString(kBackgroundImage); }
QStringList Store::allowedOrigins() const { return settings_->value(kAllowedOrigins).toStringList(); }

void Store::setReceiverName(const QString& name) { write(kReceiverName, name); }
void Store::setRequirePin(bool value) { write(kRequirePin, value); }
void Store::setOutput(const OutputSettings& settings) {
  write(kOutput, QString::fromStdString(settings.toJsonText()));
}
void Store::setLanguage(const std::optional<QString>& code) { code ? write(kLanguage, *code) : remove(kLanguage); }
void Store::setPreviewMode(const QString& mode) { write(kPreviewMode, mode); }
void Store::setCloseToTray(bool value) { write(kCloseToTray, value); }
void Store::setVcamAutoStart(bool value) { write(kVcamAutoStart, value); }
void Store::setAudioOutputId(const std::optional<QString>& id) {
  id ? write(kAudioOutputId, *id) : remove(kAudioOutputId);
}
void Store::setOverlayImagePath(const std::optional<QString>& path) {
  path ? write(kOverlayImage, *path) : remove(kOverlayImage);
}
void Store::setBackgroundImagePath(const QString& path) { write(kBackgroundImage, path); }

void Store::writeTrusted(const QSet<QString>& ids) {
  QStringList list(ids.begin(), ids.end());
  list.sort();
  write(kTrusted, list);
}

void Store::writeDeviceNames(const QMap<QString, QString>& names) {
  Json object = Json::object();
  for (auto it = names.cbegin(); it != names.cend(); ++it) object[it.key().toStdString()] = it.value().toStdString();
  write(kDeviceNames, QString::fromStdString(object.dump()));
}

void Store::trust(const QString& deviceId) {
  if (!isRememberable(deviceId)) return;
  QSet<QString> ids = trusted();
  ids.insert(deviceId);
  writeTrusted(ids);
}

void Store::forget(const QString& deviceId) {
  QSet<QString> ids = trusted();
  ids.remove(deviceId);
  writeTrusted(ids);
  QMap<QString, QString> names = deviceNames();
  names.remove(deviceId);
  writeDeviceNames(names);
}

void Store::rememberName(const QString& deviceId, const QString& name) {
  if (!isRememberable(deviceId)) return;
  const QString trimmed = capText(name.trimmed(), kMaxNameChars).trimmed();
  QMap<QString, QString> names = deviceNames();
  QStringList replaced;
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    if (it.key() != deviceId && it.value().toLower() == trimmed.toLower()) replaced.append(it.key());
  }
  for (const QString& id : replaced) names.remove(id);
  names.insert(deviceId, trimmed.isEmpty() ? deviceId : trimmed);
  writeDeviceNames(names);
  if (replaced.isEmpty()) return;
  QSet<QString> ids = trusted();
  ids.insert(deviceId);
  for (const QString& id : replaced) ids.remove(id);
  writeTrusted(ids);
}

QString Store::rotatePin() {
  const QString pin = QString::fromStdString(securePin());
  write(kPin, pin);
  writeTrusted({});
  return pin;
}

// Re-encodes every stored preset through the model, in order, then lets `edit`
// change the object. A member that does not decode is kept as it was stored.
template <typename Edit>
void Store::rewritePresets(Edit edit) {
  Json object = Json::object();
  const Json stored = readObjectText(*settings_, kPresets);
  for (const auto& [name, json] : stored.items()) {
    try {
      object[name] = OutputSettings::fromJson(json).toJson();
    } catch (const OutputFormatError&) {
      object[name] = json;
    }
  }
  edit(object);
  write(kPresets, QString::fromStdString(object.dump()));
}

void Store::savePreset(const QString& name, const OutputSettings& settings) {
  rewritePresets([&](Json& object) { object[name.toStdString()] = settings.toJson(); });
}

void Store::deletePreset(const QString& name) {
  rewritePresets([&](Json& object) { object.erase(name.toStdString()); });
}

bool Store::renamePreset(const QString& from, const QString& to) {
  const std::string oldName = from.toStdString();
  const std::string newName = to.toStdString();
  bool found = false;
  rewritePresets([&](Json& object) {
    if (!object.contains(oldName)) return;
    found = true;
    if (oldName == newName) return;
    Json renamed = Json::object();
    for (auto& [name, json] : object.items()) {
      if (name == newName) continue;
      renamed[name == oldName ? newName : name] = json;
    }
    object = std::move(renamed);
  });
  return found;
}

}  // namespace omvia::app
