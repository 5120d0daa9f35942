// Collects every message Qt logs (qDebug, qWarning, ...) while it lives, for
// tests that check what the program writes to its log.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace feedwire::testing {

class QtLog {
 public:
  QtLog() {
    current_ = this;
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      if (current_) current_->lines.push_back(text.toStdString());
    });
  }
  ~QtLog() {
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  QtLog(const QtLog&) = delete;
  QtLog& operator=(const QtLog&) = delete;

  // How many lines contain `text`.
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  std::vector<std::string> lines;

 private:
  static inline QtLog* current_ = nullptr;
  QtMessageHandler previous_;
};

}  // namespace feedwire::testing
