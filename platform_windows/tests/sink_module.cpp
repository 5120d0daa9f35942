// Stands in for the WebRTC module: exports the frame-sink hook and remembers
// its last call.
#include <cstdint>

namespace {
int64_t lastTextureId = -1;
}

extern "C" __declspec(dllexport) void OmviaSetFrameSink(int64_t textureId, void*, void*) { lastTextureId = textureId; }
extern "C" __declspec(dllexport) int64_t LastTextureId() { return lastTextureId; }
