// A loadable library that has only some of the camera library's exports.
extern "C" __attribute__((visibility("default"))) void* OmviaCamCreate(int, int, float) { return nullptr; }
