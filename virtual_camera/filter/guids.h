// Identifiers of the camera filter.
#pragma once

#include <windows.h>

namespace omvia {

// {CF860BDA-C26A-4DB3-9033-A0A7FFC8F360}
inline constexpr GUID kCameraFilterClsid = {0xcf860bda, 0xc26a, 0x4db3, {0x90, 0x33, 0xa0, 0xa7, 0xff, 0xc8, 0xf3, 0x60}};
// Text form of kCameraFilterClsid. Registry paths are built from this string while COM and the
// filter mapper get the GUID, so the two must change together.
inline constexpr const wchar_t* kCameraFilterClsidText = L"{CF860BDA-C26A-4DB3-9033-A0A7FFC8F360}";
inline constexpr const wchar_t* kVideoInputCategoryText = L"{860BB310-5D01-11d0-BD3B-00A0C911CE86}";
inline constexpr const wchar_t* kCameraFriendlyName = L"Omvia Camera";
inline constexpr const wchar_t* kCameraPinName = L"Omvia Camera Stream";

}  // namespace omvia
