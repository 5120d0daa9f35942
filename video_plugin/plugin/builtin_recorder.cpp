/*
 * Supplies the recorder part from omvia::CreateRecorder and hands its ownership to the caller.
 */
#include "plugin/builtin_parts.h"
#include "recorder/create_recorder.h"

namespace omvia_native {

std::unique_ptr<omvia::VideoRecorder> BuiltInRecorder() { return omvia::CreateRecorder(); }

}  // namespace omvia_native
