// One receiver per user session. The first instance holds the lock and listens
// for "raise" requests; a later start finds the lock taken, asks the first to
// raise its window and exits.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLockFile;
class QLocalServer;

namespace host {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `name` identifies the instance within the user's session.
  explicit SingleInstance(const QString& name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the first instance (and now holds the lock).
  // False when another instance runs; it has then been asked to raise itself.
  bool claim();

 signals:
  void raiseRequested();

 private:
  // Listens on the session's socket for a later start's "raise" request.
  void listenForRaise();

  QString lockPath_;
  QString socketName_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace host
