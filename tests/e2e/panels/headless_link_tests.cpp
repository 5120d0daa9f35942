// The connection panel's operations from the headless receiver's console:
// the computer's name (cleaned as the name dialog cleans it), the PIN switch
// and a new PIN, with clear refusals for lines that cannot run.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "receiver_process.h"

namespace {

// Opens the settings file anew on each call, so a polling wait sees what the receiver process has
// written since the last look.
QVariant preference(const QTemporaryDir& home, const QString& key) {
  return QSettings(home.filePath(".config/Omvia/Omvia.conf"), QSettings::IniFormat).value(key);
}

}  // namespace

TEST(HeadlessLinkCommands, NamePinAndRefusals) {
  e2e::ensureApplication();
  QTemporaryDir home;
  e2e::ReceiverProcess receiver(OMVIA_DESKTOP_PATH, home.path());
  int port = 0;
  QString pin;
  ASSERT_TRUE(receiver.pairing(port, pin)) << receiver.errors().toStdString();

  // The tab, the bell character and the runs of spaces must come out as one space between the
  // words and none at the end.
  receiver.command(QString("name \tStudio\x07   PC "));
  EXPECT_TRUE(e2e::waitUntil([&] { return preference(home, "receiverName") == "Studio PC"; }))
      << receiver.errors().toStdString();

  struct Refused {
    QString line;
    QString reason;
  } refused[] = {
      {QString("name \x01\x02"), "omvia: name needs a text"},
      {"pin maybe", "omvia: pin needs on, off or new"},
      {"phone 3", "omvia: no phone in slot 3"},
      {"pip 2", "omvia: no phone in slot 2"},
      {"preview fast", "omvia: preview needs quality or performance"},
      {"forget", "omvia: forget needs a device id"},
  };
  // The reasons all differ, down to the slot number, so a match cannot come from an earlier row of
  // the table.
  for (const auto& r : refused) {
    receiver.command(r.line);
    EXPECT_TRUE(e2e::waitUntil([&] { return receiver.errors().contains(r.reason); }, 5000)) << r.line.toStdString();
  }
  EXPECT_EQ(preference(home, "receiverName"), "Studio PC") << "a refused name changes nothing";

  receiver.command("pin off");
  EXPECT_TRUE(e2e::waitUntil([&] { return preference(home, "requirePin") == false; }));
  // With the PIN switched off there is none to renew, so this line is refused.
  receiver.command("pin new");
  EXPECT_TRUE(e2e::waitUntil([&] { return receiver.errors().contains("omvia: no PIN is required"); }, 5000));
  // Both lines go in without a wait between them. The second works only if the receiver handles
  // them in order, because "pin new" was refused while the PIN was off.
  receiver.command("pin on");
  receiver.command("pin new");
  EXPECT_TRUE(e2e::waitUntil([&] { return preference(home, "pin").toString() != pin; }));
  EXPECT_EQ(receiver.terminate(), 0);
}
