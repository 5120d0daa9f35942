// Reads the "configure" map into PipelineConfig as a partial update: keys that
// are absent or hold a kind their reader does not accept leave the field as
// it was. Sanitising is the pipeline's (UpdateConfig).
#pragma once

#include "engine/value.h"
#include "pipeline/pipeline_config.h"

namespace omvia_native {

void ReadConfigure(const engine::Value& map, omvia::PipelineConfig& config);

}  // namespace omvia_native
