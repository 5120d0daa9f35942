// Test entry for code that needs Qt's event loop: a QCoreApplication lives for
// the whole run so coroutines, timers and sockets can be driven from tests.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
