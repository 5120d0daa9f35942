/*
 * Keeps one handler per channel name under a mutex and calls it with the mutex released, so a
 * handler can itself use the messenger without deadlock.
 */
#include "engine/method_channel.h"

namespace engine {

void Messenger::setHandler(const std::string& channel, MethodHandler handler) {
  std::lock_guard lock(mutex_);
  // A fresh object replaces any earlier handler, so a call already running keeps the one it
  // fetched.
  handlers_[channel] = std::make_shared<MethodHandler>(std::move(handler));
}

void Messenger::removeHandler(const std::string& channel) {
  std::lock_guard lock(mutex_);
  handlers_.erase(channel);
}

bool Messenger::hasHandler(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  return handlers_.count(channel) != 0;
}

MethodReply Messenger::invoke(const std::string& channel, const MethodCall& call) const {
  std::shared_ptr<MethodHandler> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) return MethodReply::missingPlugin();
    handler = it->second;  // keeps the handler alive if it is replaced meanwhile
  }
  return (*handler)(call);
}

}  // namespace engine
