/*
 * Keeps tapped_ equal to the attached ids in use once the hook is known. The results of insert and
 * erase gate the hook calls, so repeating Update installs nothing twice.
 */
#include "plugin/source_taps.h"

namespace omvia_native {

SourceTaps::~SourceTaps() {
  if (hook_) {
    for (int64_t id : tapped_) hook_(id, nullptr, nullptr);
  }
}

void SourceTaps::Attach(int64_t id) {
  attached_.insert(id);
  Update();
}

void SourceTaps::Detach(int64_t id) {
  attached_.erase(id);
  if (tapped_.erase(id) > 0 && hook_) hook_(id, nullptr, nullptr);
}

bool SourceTaps::Used(int64_t id) { return id == pipeline_.ActiveSource() || id == pipeline_.Config().pipSource; }

void SourceTaps::Update() {
  // Ids attached before SetHook wait in attached_ for the next Update.
  if (!hook_) return;
  for (int64_t id : attached_) {
    const bool used = Used(id);
    if (used && tapped_.insert(id).second) {
      hook_(id, &omvia::Pipeline::FrameSink, &pipeline_);
    } else if (!used && tapped_.erase(id) > 0) {
      hook_(id, nullptr, nullptr);
    }
  }
}

}  // namespace omvia_native
