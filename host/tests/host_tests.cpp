/*
 * Exercises the single-instance claim and the plug-in loader inside one test process. The claim
 * test holds two objects of the same name side by side and runs the event loop itself until the
 * signal arrives. The loader test registers a real sample library, then calls it through a method
 * channel to show that its handler is in place.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "plugin_loader.h"
#include "single_instance.h"

namespace {
QCoreApplication& application() {
  // QCoreApplication keeps references to argc and argv, so they are static like the object itself.
  static int argc = 1;
  static char name[] = "host_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}
}  // namespace

TEST(SingleInstance, SecondClaimFailsAndAsksTheFirstToRaise) {
  application();
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  host::SingleInstance first(QStringLiteral("OmviaTest"));
  ASSERT_TRUE(first.claim());
  int raises = 0;
  QObject::connect(&first, &host::SingleInstance::raiseRequested, [&] { ++raises; });

  host::SingleInstance second(QStringLiteral("OmviaTest"));
  EXPECT_FALSE(second.claim());
  QElapsedTimer timer;
  timer.start();
  while (raises == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(raises, 1);

  host::SingleInstance other(QStringLiteral("OtherName"));
  EXPECT_TRUE(other.claim());
}

TEST(PluginLoader, RegistersPresentPluginsAndSkipsMissingOnes) {
  engine::Engine engine([](std::function<void()> task) { task(); });
  const std::vector<host::PluginEntry> plugins{
      {"no_such_plugin", "Missing", "MissingRegisterWithRegistrar"},
      {"host_sample_plugin", "Sample", "SamplePluginRegisterWithRegistrar"},
      {"host_sample_plugin", "WrongExport", "NotExported"},
  };
  // One of three counts: the first entry names no existing library, the third finds its library
  // but not the export.
  EXPECT_EQ(host::registerPlugins(engine, QStringLiteral(HOST_TEST_PLUGIN_DIR), plugins), 1);
  auto reply = engine::MethodChannel(engine.messenger(), "sample").invoke("ping");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.value.as<std::string>(), "Sample:ping");
}
