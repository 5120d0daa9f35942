// Readies, once per process and off the main thread, what a phone's media
// branches are built from, so the first phone's first picture does not wait
// for it.
#pragma once

namespace omvia_webrtc {

// Loads the plug-ins of the depayloaders, parsers, decoders and converters
// (a few hundred milliseconds on the streaming thread otherwise) and runs one
// small colour conversion to BGRA, which compiles the converter's code.
void warmUpMediaElements();

}  // namespace omvia_webrtc
