// Which attached phones' frames reach the pipeline. Every attached phone
// keeps its source in the pipeline, but the frame-sink hook is installed only
// for the sources whose pictures are used: the active one and the
// picture-in-picture one. A phone in the background then costs its decoding
// only, no colour conversion and no copy. Switching installs the hook for the
// new source, which hands over that phone's latest picture at once.
#pragma once

#include <cstdint>
#include <set>

#include "pipeline/frame_sink.h"
#include "pipeline/pipeline.h"

namespace omvia_native {

class SourceTaps {
 public:
  explicit SourceTaps(omvia::Pipeline& pipeline) : pipeline_(pipeline) {}
  // Removes every installed sink.
  ~SourceTaps();
  SourceTaps(const SourceTaps&) = delete;
  SourceTaps& operator=(const SourceTaps&) = delete;

  // The WebRTC module's hook; nothing is installed before it is known.
  void SetHook(OmviaSetFrameSinkFn hook) { hook_ = hook; }
  // The source is in the pipeline already; its sink follows the use.
  void Attach(int64_t id);
  // Removes the sink; the caller removes the source from the pipeline.
  void Detach(int64_t id);
  // Installs and removes sinks after the active or picture-in-picture
  // source changed.
  void Update();

 private:
  bool Used(int64_t id);

  omvia::Pipeline& pipeline_;
  OmviaSetFrameSinkFn hook_ = nullptr;
  std::set<int64_t> attached_;
  std::set<int64_t> tapped_;  // attached ids with the sink installed
};

}  // namespace omvia_native
