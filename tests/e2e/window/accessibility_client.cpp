/*
 * Walks a running program's accessibility tree over D-Bus and presses its controls. The
 * constructor asks the session bus for the accessibility bus's address and opens a separate
 * connection there; attach() then remembers the unique bus name whose root object carries the
 * application's name. Searches start from that service and go breadth first, with one blocking
 * call for a node's name and one for its children. So connected() must be true and attach() must
 * have succeeded before names() or find() can give a meaningful answer.
 */
#include "accessibility_client.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusConnectionInterface>

#include "receiver_process.h"

namespace e2e {

namespace {
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
// Numbers the connections "a11y-1", "a11y-2" and so on: Qt hands back the existing connection when
// a name is already in use, so two clients must not share one.
int connections = 0;
}  // namespace

// Lets names be compared with plain strings: "First phone" wrapped in U+2068 and U+2069 shrinks
// from 13 characters to 11.
QString withoutDirectionMarks(QString text) {
  for (const char16_t mark : {u'\u200E', u'\u200F', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) text.remove(QChar(mark));
  return text;
}

AccessibilityClient::AccessibilityClient(QDBusConnection& sessionBus) {
  QString address;
  // The launcher starts the accessibility bus on the first request.
  waitUntil(
      [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> reply = sessionBus.call(call, QDBus::Block, 5000);
        // An error reply leaves the address empty, which makes waitUntil ask again.
        if (reply.isValid()) address = reply.value();
        return !address.isEmpty();
      },
      15000);
  if (address.isEmpty()) return;
  const QString name = QStringLiteral("a11y-%1").arg(++connections);
  bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name));
  // Dropping a failed connection keeps the rule that a non-null bus_ was connected when it was
  // made.
  if (!bus_->isConnected()) bus_.reset();
}

AccessibilityClient::~AccessibilityClient() {
  // Qt keeps named connections in a registry of its own, so destroying the QDBusConnection object
  // alone would leave this one open.
  if (bus_) QDBusConnection::disconnectFromBus(bus_->name());
}

// An error or a reply later than 2 s gives an empty string, the same as a node without a name.
QString AccessibilityClient::name(const AccessibleNode& node) {
  QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"));
  call << kAccessible << QStringLiteral("Name");
  const QDBusMessage reply = bus_->call(call, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

bool AccessibilityClient::attach(const QString& application, int timeoutMs) {
  if (!bus_) return false;
  return waitUntil(
      [&] {
        const QStringList services = bus_->interface()->registeredServiceNames().value();
        for (const QString& service : services) {
          // Unique names start with ':'. Skipping the well-known ones avoids asking the same
          // connection twice.
          if (!service.startsWith(':')) continue;
          if (name({service, kRoot}) == application) {
            service_ = service;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
}

// Appends to `out` without clearing it. Callers pass an element of `out` itself as `node`, so
// `node` must not be read once the appending starts: growth may move the list's storage.
void AccessibilityClient::children(const AccessibleNode& node, QList<AccessibleNode>& out) {
  QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, kAccessible, QStringLiteral("GetChildren"));
  const QDBusMessage reply = bus_->call(call, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  // Has to be const: that selects QDBusArgument's reading overloads of beginArray() and
  // beginStructure() instead of the writing ones.
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString service;
    QDBusObjectPath path;
    list.beginStructure();
    list >> service >> path;
    list.endStructure();
    out.append({service, path.path()});
  }
  list.endArray();
}

QStringList AccessibilityClient::names() {
  QStringList found;
  QList<AccessibleNode> queue{{service_, kRoot}};
  // The queue grows inside the loop, so its size is read anew at each step and an index is used,
  // which survives reallocation. The 5000 limit ends the walk even if the tree has a cycle.
  for (int i = 0; i < queue.size() && i < 5000; ++i) {
    found << withoutDirectionMarks(name(queue[i]));
    children(queue[i], queue);
  }
  return found;
}

std::optional<AccessibleNode> AccessibilityClient::find(const std::function<bool(const QString&)>& accept,
                                                        int timeoutMs) {
  std::optional<AccessibleNode> found;
  waitUntil(
      [&] {
        // Each try starts again from the root, so controls created since the last one are seen.
        // Breadth first, the match nearest the root wins.
        QList<AccessibleNode> queue{{service_, kRoot}};
        for (int i = 0; i < queue.size() && i < 5000; ++i) {
          if (accept(withoutDirectionMarks(name(queue[i])))) {
            found = queue[i];
            return true;
          }
          children(queue[i], queue);
        }
        return false;
      },
      timeoutMs);
  return found;
}

// DoAction takes a position in the GetActions list, not a name: with "SetFocus" and "Press" listed
// in that order, it is called with 1. True means the call was answered; the answer's own value is
// not looked at.
bool AccessibilityClient::press(const AccessibleNode& node) {
  QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, kAction, QStringLiteral("GetActions"));
  const QDBusMessage reply = bus_->call(call, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QDBusArgument actions = reply.arguments().first().value<QDBusArgument>();
  int index = 0, press = -1;
  actions.beginArray();
  while (!actions.atEnd()) {
    QString action, description, keys;
    actions.beginStructure();
    actions >> action >> description >> keys;
    actions.endStructure();
    if (press < 0 && action == QLatin1String("Press")) press = index;
    ++index;
  }
  actions.endArray();
  if (press < 0) return false;
  QDBusMessage doAction = QDBusMessage::createMethodCall(node.service, node.path, kAction, QStringLiteral("DoAction"));
  doAction << press;
  return bus_->call(doAction, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

bool AccessibilityClient::press(const QString& name, int timeoutMs) {
  const auto node = find(name, timeoutMs);
  return node && press(*node);
}

}  // namespace e2e
