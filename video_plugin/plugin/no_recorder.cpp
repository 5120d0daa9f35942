/*
 * Leaves recording out by returning a null recorder part.
 */
#include "plugin/builtin_parts.h"

namespace omvia_native {

std::unique_ptr<omvia::VideoRecorder> BuiltInRecorder() { return nullptr; }

}  // namespace omvia_native
