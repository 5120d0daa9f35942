/*
 * Reads the loosely typed answers of the native side with a fallback for each mismatch: lookup
 * turns a missing key into null, and asNumber and isTrue turn null or another type into zero or
 * false. PipelineStats looks its keys up at each read, while VirtualCameraStatus is filled once.
 */
#include "native/pipeline_stats.h"

#include "effects/json_fields.h"

namespace omvia::app {

namespace {

const engine::Value* lookup(const engine::ValueMap& map, const char* key) {
  auto it = map.find(engine::Value(key));
  return it == map.end() ? nullptr : &it->second;
}

// The three number kinds are tried in turn, so int64 3 reads as 3.0 while the text "720" reads as
// 0.
double asNumber(const engine::Value* v) {
  if (!v) return 0.0;
  if (auto d = v->tryAs<double>()) return *d;
  if (auto i = v->tryAs<int32_t>()) return *i;
  if (auto l = v->tryAs<int64_t>()) return static_cast<double>(*l);
  return 0.0;
}

// The type test comes first, so an integer 1 is false.
bool isTrue(const engine::Value* v) { return v && v->is<bool>() && v->as<bool>(); }

}  // namespace

double PipelineStats::number(const char* key) const { return asNumber(lookup(values_, key)); }

int PipelineStats::truncated(const char* key) const { return json_fields::truncateToInt(number(key)); }

bool PipelineStats::flag(const char* key) const { return isTrue(lookup(values_, key)); }

// Empty text counts as no error.
std::optional<QString> PipelineStats::recordError() const {
  const engine::Value* v = lookup(values_, "recordError");
  const std::string* text = v ? v->tryAs<std::string>() : nullptr;
  if (!text || text->empty()) return std::nullopt;
  return QString::fromStdString(*text);
}

VirtualCameraStatus VirtualCameraStatus::fromValue(const engine::Value& answer) {
  VirtualCameraStatus status;
  const auto* map = answer.tryAs<engine::ValueMap>();
  if (!map) return status;
  status.loaded = isTrue(lookup(*map, "loaded"));
  status.registered = isTrue(lookup(*map, "registered"));
  status.running = isTrue(lookup(*map, "running"));
  status.connected = isTrue(lookup(*map, "connected"));
  if (const auto* path = lookup(*map, "dllPath"); path && path->is<std::string>()) {
    status.dllPath = path->as<std::string>();
  }
  return status;
}

}  // namespace omvia::app
