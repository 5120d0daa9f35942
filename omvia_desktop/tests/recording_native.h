// A native channel for tests: records every call with its arguments and
// answers from a table a test fills (no entry: as with no native plug-in).
// A test may also run code inside a call through `during`.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "native/omvia_native.h"

namespace test_support {

struct RecordingNative {
  RecordingNative() {
    messenger.setHandler(omvia::app::OmviaNative::channelName, [this](const engine::MethodCall& call) {
      calls.push_back(call);
      if (auto hook = during.find(call.method); hook != during.end()) hook->second(call);
      auto it = answers.find(call.method);
      return it == answers.end() ? engine::MethodReply::missingPlugin() : it->second;
    });
  }

  int count(const std::string& method) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.method == method; }));
  }
  // The "textureId" arguments of every call of that method, in order.
  std::vector<int64_t> textureIds(const std::string& method) const {
    std::vector<int64_t> ids;
    for (const auto& c : calls) {
      if (c.method != method) continue;
      const engine::Value* id = c.arguments.find("textureId");
      if (id && id->is<int64_t>()) ids.push_back(id->as<int64_t>());
      if (id && id->is<int32_t>()) ids.push_back(id->as<int32_t>());
    }
    return ids;
  }
  // The arguments of the last call of that method.
  std::optional<engine::Value> last(const std::string& method) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->method == method) return it->arguments;
    }
    return std::nullopt;
  }

  engine::Messenger messenger;
  omvia::app::OmviaNative native{messenger};
  std::map<std::string, engine::MethodReply> answers;
  std::map<std::string, std::function<void(const engine::MethodCall&)>> during;
  std::vector<engine::MethodCall> calls;
};

}  // namespace test_support
