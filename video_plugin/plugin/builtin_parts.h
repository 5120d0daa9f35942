// The pipeline parts this build of the plug-in carries. Each part comes from
// one source file chosen in CMakeLists.txt: the real one when its library is
// part of the build, otherwise a "no_*" file that leaves the part out, so the
// pipeline behaves as with a missing camera library, no recorder or no model.
//
//   part                   library target               real file
//   BuiltInSegmenterLoader  omvia_segmentation           builtin_segmenter.cpp
//   BuiltInVirtualCamera    omvia_virtual_camera_client  builtin_virtual_camera.cpp
//   BuiltInRecorder         omvia_recorder               builtin_recorder.cpp
#pragma once

#include <memory>

#include "pipeline/outputs.h"
#include "pipeline/pipeline.h"

namespace omvia_native {

omvia::SegmenterLoader BuiltInSegmenterLoader();
std::unique_ptr<omvia::VirtualCamera> BuiltInVirtualCamera();
std::unique_ptr<omvia::VideoRecorder> BuiltInRecorder();

inline omvia::PipelineParts BuiltInParts() {
  return omvia::PipelineParts{BuiltInVirtualCamera(), BuiltInRecorder(), BuiltInSegmenterLoader()};
}

}  // namespace omvia_native
