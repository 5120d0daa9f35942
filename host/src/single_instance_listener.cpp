// The first instance's side of the raise request, the same on every platform.
#include <QLocalServer>
#include <QLocalSocket>

#include "single_instance.h"

namespace host {

void SingleInstance::listenForRaise() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    // One signal may cover several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::readyRead, this, [this, client] {
        // The prefix is enough, as the sender adds a newline; other requests are dropped, and the
        // connection is closed either way.
        if (client->readAll().startsWith("raise")) emit raiseRequested();
        client->disconnectFromServer();
      });
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    }
  });
  // A failure is only logged: this instance still counts as the first, but later starts cannot
  // reach it here.
  if (!server_->listen(socketName_))
    qWarning("omvia: single-instance listener failed: %s", qPrintable(server_->errorString()));
}

}  // namespace host
