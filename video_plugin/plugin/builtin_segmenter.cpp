/*
 * Supplies omvia::CreateSegmenter as the loader, so no model is opened until it is called.
 */
#include "plugin/builtin_parts.h"
#include "segmentation/create_segmenter.h"

namespace omvia_native {

omvia::SegmenterLoader BuiltInSegmenterLoader() { return &omvia::CreateSegmenter; }

}  // namespace omvia_native
