// Test entry for code that needs Qt's event loop: a QCoreApplication lives for
// the whole run so coroutines, timers and sockets can be driven from tests.
//
// Every run gets a home and XDG folders of its own, removed at the end, so a
// test program started by hand (outside ctest) never reads or wipes the
// user's own preferences.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool usePrivateHome(const QTemporaryDir& home) {
  if (!home.isValid()) return false;
  const QDir root(home.path());
  const struct {
    const char* variable;
    const char* folder;
  } places[] = {{"HOME", "."}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
                {"XDG_CACHE_HOME", ".cache"}};
  for (const auto& place : places) {
    if (!root.mkpath(place.folder)) return false;
    qputenv(place.variable, QDir::cleanPath(root.filePath(place.folder)).toLocal8Bit());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const QTemporaryDir home;
  if (!usePrivateHome(home)) {
    std::fprintf(stderr, "no private home folder could be made; not running\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
