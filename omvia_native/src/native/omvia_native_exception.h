// A failure reported by the native video plug-in: the channel error's code
// ("vcam", "record", "snapshot", "segmenter", ...) and its message.
#pragma once

#include <stdexcept>
#include <string>

namespace omvia::app {

class OmviaNativeException : public std::runtime_error {
 public:
  OmviaNativeException(std::string code, std::string message)
      : std::runtime_error("OmviaNativeException(" + code + "): " + message),
        code_(std::move(code)),
        message_(std::move(message)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::string code_;
  std::string message_;
};

}  // namespace omvia::app
