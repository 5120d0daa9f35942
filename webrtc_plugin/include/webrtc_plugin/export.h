// Symbol visibility of the webrtc_plugin shared library.
#pragma once

#if defined(_WIN32)
#define OMVIA_WEBRTC_EXPORT __declspec(dllexport)
#else
#define OMVIA_WEBRTC_EXPORT __attribute__((visibility("default")))
#endif
