// A screen reader's view of a running program, over the accessibility bus
// (AT-SPI): find controls and texts by their accessible names and press
// them, as assistive technology does.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace e2e {

struct AccessibleNode {
  QString service;
  QString path;
};

class AccessibilityClient {
 public:
  // Connects to the accessibility bus of that session bus.
  explicit AccessibilityClient(QDBusConnection& sessionBus);
  ~AccessibilityClient();
  bool connected() const { return bus_ != nullptr; }

  // Waits until the application named `application` (its accessible root's
  // name) is on the bus.
  bool attach(const QString& application, int timeoutMs = 20000);

  // Every accessible name in the application's tree right now.
  QStringList names();
  // The first node whose name `accept`s, waiting for it at most `timeoutMs`.
  std::optional<AccessibleNode> find(const std::function<bool(const QString&)>& accept, int timeoutMs = 10000);
  std::optional<AccessibleNode> find(const QString& name, int timeoutMs = 10000) {
    return find([name](const QString& n) { return n == name; }, timeoutMs);
  }
  // Runs the node's "Press" action; false when it has none.
  bool press(const AccessibleNode& node);
  bool press(const QString& name, int timeoutMs = 10000);
  QString name(const AccessibleNode& node);

 private:
  void children(const AccessibleNode& node, QList<AccessibleNode>& out);
  std::unique_ptr<QDBusConnection> bus_;
  QString service_;
};

// The name with the direction marks and isolates of bidirectional text left out.
QString withoutDirectionMarks(QString text);

}  // namespace e2e
