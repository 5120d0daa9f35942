// Runs a coroutine started from a signal or timer, where nobody awaits it: its
// failure is logged instead of being lost or ending the program.
#pragma once

#include <QCoro/QCoroTask>
#include <QtDebug>
#include <exception>

namespace omvia::app {

inline QCoro::Task<> guarded(QCoro::Task<> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qWarning().noquote() << "omvia:" << what << "failed:" << e.what();
  }
}

}  // namespace omvia::app
