// Exported functions of the virtual camera library, for the sending process.
// The handle is opaque; every function checks it against the one live camera of
// the process and ignores a null or stale handle.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef _WIN32
#define OMVIA_CAMERA_API
#else
#define OMVIA_CAMERA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* OmviaCamHandle;

// width and height: 1..16384, multiples of 4; frameRate >= 0 (0: unspecified).
OMVIA_CAMERA_API OmviaCamHandle OmviaCamCreate(int width, int height, float frameRate);
OMVIA_CAMERA_API void OmviaCamDelete(OmviaCamHandle camera);
// picture: width x height x 3 bytes, blue-green-red, top row first, no padding.
OMVIA_CAMERA_API void OmviaCamSendFrame(OmviaCamHandle camera, const uint8_t* picture);
OMVIA_CAMERA_API bool OmviaCamIsConnected(OmviaCamHandle camera);
// timeoutSeconds <= 0 waits without limit.
OMVIA_CAMERA_API bool OmviaCamWaitForConnection(OmviaCamHandle camera, float timeoutSeconds);

// Registers (install true) or removes the camera device for the current user;
// returns a status code, negative on failure.
OMVIA_CAMERA_API int32_t OmviaCameraRegister(bool install);
OMVIA_CAMERA_API bool OmviaCameraIsRegistered(void);

#ifdef __cplusplus
}
#endif
