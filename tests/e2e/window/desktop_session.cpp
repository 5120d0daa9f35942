/*
 * Brings up a throwaway desktop and acts on it from outside the program under test. DesktopSession
 * starts the X display, then a dbus-daemon, reads the bus address from the daemon's output,
 * connects to it and hands that connection to a TrayHost; a failure on the way leaves bus_ null,
 * which started() reports. environment() passes the display and the address on to the program.
 * Tray actions are D-Bus calls to the first item registered, while window checks and close
 * requests open an X connection for each call.
 */
#include "desktop_session.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <algorithm>

#include "receiver_process.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// A layout node (ia{sv}av) and its children, depth first.
void readLayout(const QDBusArgument& node, QList<std::pair<int, QVariantMap>>& out) {
  int id = 0;
  QVariantMap properties;
  node.beginStructure();
  node >> id >> properties;
  // The parent goes in before its children, so the list keeps the order in which the menu reads
  // from top to bottom.
  out.append({id, properties});
  node.beginArray();
  while (!node.atEnd()) {
    // The children array holds variants, each wrapping another such structure, so a child is
    // unwrapped before the recursion.
    QDBusVariant child;
    node >> child;
    readLayout(child.variant().value<QDBusArgument>(), out);
  }
  node.endArray();
  node.endStructure();
}

// Runs `use` with the X display; false when it cannot be opened.
template <typename Use>
bool withDisplay(const QString& name, Use use) {
  Display* display = XOpenDisplay(qPrintable(name));
  if (!display) return false;
  const bool result = use(display);
  XCloseDisplay(display);
  return result;
}

// The top-level windows titled `title` (by _NET_WM_NAME).
QList<Window> findWindows(Display* display, const QString& title) {
  // XQueryTree gives the root's direct children only. A window that a window manager has
  // reparented into a frame would not be among them.
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return {};
  QList<Window> found;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (unsigned i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 256 reads at most 1024 bytes of the title; a
    // longer one is cut and does not match. Data stays null for a window without the property.
    if (XGetWindowProperty(display, children[i], netName, 0, 256, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
      if (QString::fromUtf8(reinterpret_cast<char*>(data), static_cast<int>(items)) == title) found.append(children[i]);
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  // IsViewable needs the window and its ancestors to be mapped. A window that has gone in the
  // meantime counts as not viewable.
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace

TrayHost::TrayHost(QDBusConnection bus) : bus_(std::move(bus)) {}

bool TrayHost::listen() {
  // The object is registered before the service name, so a program that sees the name appear finds
  // the watcher already there.
  return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAllSignals) &&
         bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

// QtDBus fills in `message` with the incoming call. If an item at ":1.7" registers with a path,
// the name kept is ":1.7", and later calls go to kItemPath on it.
void TrayHost::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
  // An item names either its bus name or its object path on the caller's connection.
  const QString name = service.startsWith('/') ? message.service() : service;
  // A repeated registration adds no second entry but is still announced. The first item keeps its
  // place, and it is the one that the menu calls and activate() use.
  if (!items_.contains(name)) items_.append(name);
  emit StatusNotifierItemRegistered(name);
}

void TrayHost::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

QList<TrayHost::Item> TrayHost::menu() {
  if (items_.isEmpty()) return {};
  QDBusInterface item(items_.first(), kItemPath, kItemInterface, bus_);
  const QString menuPath = item.property("Menu").value<QDBusObjectPath>().path();
  if (menuPath.isEmpty()) return {};
  QDBusMessage call = QDBusMessage::createMethodCall(items_.first(), menuPath, kMenuInterface, QStringLiteral("GetLayout"));
  // Asks for the layout from the root (0), to unlimited depth (-1), with all properties (an empty
  // list of names).
  call << 0 << -1 << QStringList{};
  const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
  // The reply carries the layout's revision first and the layout second, hence two arguments and
  // at(1) below.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
  QList<std::pair<int, QVariantMap>> nodes;
  readLayout(reply.arguments().at(1).value<QDBusArgument>(), nodes);
  QList<Item> entries;
  for (const auto& [id, properties] : nodes) {
    // Id 0 is the root that holds the entries, not an entry itself.
    if (id == 0 || properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) continue;
    // An underscore marks the access key in a dbusmenu label: "_Quit" becomes "Quit".
    entries.append({id, properties.value(QStringLiteral("label")).toString().remove('_')});
  }
  return entries;
}

QStringList TrayHost::menuLabels() {
  QStringList labels;
  for (const Item& entry : menu()) labels << entry.label;
  return labels;
}

bool TrayHost::choose(const QString& label) {
  QDBusInterface item(items_.value(0), kItemPath, kItemInterface, bus_);
  const QString menuPath = item.property("Menu").value<QDBusObjectPath>().path();
  // Fetches the layout afresh, so the id sent belongs to the current menu. Without a registered
  // item the list is empty and the result is false; of two equal labels the first is taken.
  for (const Item& entry : menu()) {
    if (entry.label != label) continue;
    QDBusMessage call = QDBusMessage::createMethodCall(items_.first(), menuPath, kMenuInterface, QStringLiteral("Event"));
    // The Event call has the signature isvu, so the data must be wrapped as a variant and the time
    // cast to an unsigned 32-bit number.
    call << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
         << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }
  return false;
}

bool TrayHost::activate() {
  if (items_.isEmpty()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(items_.first(), kItemPath, kItemInterface, QStringLiteral("Activate"));
  call << 0 << 0;
  return bus_.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

DesktopSession::DesktopSession(bool withTray) {
  if (!display_.started()) return;
  // With --nofork the daemon stays the child that QProcess started, so its state can be watched
  // and it can be terminated. Its address goes to file descriptor 1, standard output.
  busDaemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
  QByteArray printed;
  waitUntil(
      [&] {
        // The address may arrive in pieces, so the output is collected until the line ends. A
        // daemon that has exited ends the wait early.
        printed += busDaemon_.readAllStandardOutput();
        return printed.contains('\n') || busDaemon_.state() == QProcess::NotRunning;
      },
      10000);
  busAddress_ = QString::fromUtf8(printed.trimmed());
  if (busAddress_.isEmpty()) return;
  // The fixed name allows one session at a time in a process; the destructor frees it for the
  // next.
  bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress_, QStringLiteral("desktop")));
  if (!bus_->isConnected()) {
    bus_.reset();
    return;
  }
  // Made even without a tray, so tray() stays valid: a host that does not listen() just has no
  // items.
  tray_ = std::make_unique<TrayHost>(*bus_);
  if (withTray && !tray_->listen()) bus_.reset();
}

DesktopSession::~DesktopSession() {
  // The tray host holds a copy of the connection and goes first, then the connection is closed,
  // and the daemon is stopped last.
  tray_.reset();
  if (bus_) QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
  bus_.reset();
  if (busDaemon_.state() != QProcess::NotRunning) {
    busDaemon_.terminate();
    if (!busDaemon_.waitForFinished(5000)) busDaemon_.kill();
  }
}

QProcessEnvironment DesktopSession::environment() const {
  QProcessEnvironment env;
  env.insert(QStringLiteral("DISPLAY"), display_.name());
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
  env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
  return env;
}

// Sends the WM_DELETE_WINDOW message that a window manager would. True means that a shown window
// was found and the message sent, not that the window closed, so callers poll isShown()
// afterwards.
bool DesktopSession::requestClose(const QString& title) {
  return withDisplay(display_.name(), [&](Display* display) {
    const QList<Window> windows = findWindows(display, title);
    // Several windows may bear the same title; the request goes to the first that is on screen.
    const auto shown = std::find_if(windows.begin(), windows.end(), [&](Window w) { return viewable(display, w); });
    if (shown == windows.end()) return false;
    const Window window = *shown;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    return true;
  });
}

bool DesktopSession::isShown(const QString& title) {
  return withDisplay(display_.name(), [&](Display* display) {
    const QList<Window> windows = findWindows(display, title);
    return std::any_of(windows.begin(), windows.end(), [&](Window w) { return viewable(display, w); });
  });
}

}  // namespace e2e
