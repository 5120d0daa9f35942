// Named method channels between the application and its plug-ins. A plug-in
// installs a handler on a channel name; the application invokes methods by name
// and receives the reply synchronously on the calling thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/value.h"

namespace engine {

struct MethodCall {
  std::string method;
  Value arguments;
};

struct MethodReply {
  enum class Kind {
    Success,
    Error,
    NotImplemented,
    MissingPlugin,  // no handler is installed on the channel
  };
  Kind kind = Kind::MissingPlugin;
  Value value;  // result for Success, details for Error
  std::string code;
  std::string message;

  static MethodReply success(Value value = {}) { return {Kind::Success, std::move(value), {}, {}}; }
  static MethodReply error(std::string code, std::string message, Value details = {}) {
    return {Kind::Error, std::move(details), std::move(code), std::move(message)};
  }
  static MethodReply notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }
  static MethodReply missingPlugin() { return {Kind::MissingPlugin, {}, {}, {}}; }
  bool ok() const { return kind == Kind::Success; }
};

using MethodHandler = std::function<MethodReply(const MethodCall&)>;

// Routes calls to the handler installed for a channel name. Thread-safe; the
// handler runs on the caller's thread.
class Messenger {
 public:
  void setHandler(const std::string& channel, MethodHandler handler);
  void removeHandler(const std::string& channel);
  bool hasHandler(const std::string& channel) const;
  MethodReply invoke(const std::string& channel, const MethodCall& call) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<MethodHandler>> handlers_;
};

// The application's end of one channel.
class MethodChannel {
 public:
  MethodChannel(Messenger& messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}
  MethodReply invoke(const std::string& method, Value arguments = {}) const {
    return messenger_.invoke(name_, MethodCall{method, std::move(arguments)});
  }
  const std::string& name() const { return name_; }

 private:
  Messenger& messenger_;
  std::string name_;
};

}  // namespace engine
