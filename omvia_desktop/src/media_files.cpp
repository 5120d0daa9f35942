/*
 * Reserves a name for a new media file by creating it empty, trying numbered names until one is
 * free, creation fails for another reason, or the attempts run out.
 */
#include "media_files.h"

#include <QDir>
#include <QFile>

namespace omvia::app {

namespace {

constexpr int kMaxNameAttempts = 1000;

}  // namespace

QString mediaTimeStamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyyMMdd_HHmmss")); }

MediaFile MediaFile::create(const QString& folder, const QDateTime& when, const QString& extension) {
  if (!QDir().mkpath(folder)) return {{}, QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(folder)};
  const QString stem = QDir(folder).filePath(QStringLiteral("Omvia_") + mediaTimeStamp(when));
  QString lastError;
  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    const QString path = n == 1 ? stem + extension : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(extension);
    QFile file(path);
    // NewOnly tests and creates in one step, so two callers within the same second cannot both get
    // one name. The file closes on return.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return {path, {}};
    lastError = file.errorString();
    if (!file.exists()) break;  // not taken, so it cannot be written at all
  }
  return {{}, QStringLiteral("cannot create a file in ") + QDir::toNativeSeparators(folder) + QStringLiteral(": ") +
                  lastError};
}

}  // namespace omvia::app
