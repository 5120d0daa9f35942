// Names of new recordings and snapshots: "Omvia_<yyyyMMdd_HHmmss><ext>" in
// their folder, which is created when missing. The file is created empty at
// once, so it can never be an existing file written over: a name already
// taken gets "_2", "_3", ... before its extension.
#pragma once

#include <QDateTime>
#include <QString>

namespace omvia::app {

struct MediaFile {
  QString path;   // the new, empty file; empty on failure
  QString error;  // why no file could be made, for the user

  static MediaFile create(const QString& folder, const QDateTime& when, const QString& extension);
};

// "20260305_090407" for 5 March 2026, 09:04:07.
QString mediaTimeStamp(const QDateTime& when);

}  // namespace omvia::app
