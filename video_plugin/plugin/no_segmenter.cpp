/*
 * Leaves segmentation out by returning a null loader.
 */
#include "plugin/builtin_parts.h"

namespace omvia_native {

omvia::SegmenterLoader BuiltInSegmenterLoader() { return nullptr; }

}  // namespace omvia_native
