// DirectShow media types of the camera filter: the one uncompressed RGB24 type
// it offers, and the task-memory copies that COM callers receive and free.
#pragma once

#include <dshow.h>

#include "video_format.h"

namespace omvia {

// Fills `type` and its VIDEOINFOHEADER `block` (which `type` points to).
void DescribeFormat(const VideoFormat& format, AM_MEDIA_TYPE& type, VIDEOINFOHEADER& block);

// Deep copy into task memory; false when out of memory.
bool CopyMediaType(const AM_MEDIA_TYPE& source, AM_MEDIA_TYPE& target);
// A new task-memory type holding a deep copy; null when out of memory.
AM_MEDIA_TYPE* NewMediaType(const AM_MEDIA_TYPE& source);
// Frees what CopyMediaType allocated, and the type itself for NewMediaType.
void ClearMediaType(AM_MEDIA_TYPE& type);
void DeleteMediaType(AM_MEDIA_TYPE* type);

// Whether a proposed type names exactly the format (fields left open count as matching).
bool AcceptsMediaType(const VideoFormat& format, const AM_MEDIA_TYPE& type);

}  // namespace omvia
