/*
 * Describes a VideoFormat as a DirectShow media type, judges proposed types against it, and
 * manages the task-memory copies. DescribeFormat only links the caller's two structures, while
 * CopyMediaType and NewMediaType produce types that own their format block and a reference on
 * pUnk. Owned types go back through ClearMediaType or DeleteMediaType, matching how they were
 * made.
 */
#include "media_type.h"

#include <cstring>

namespace omvia {

void DescribeFormat(const VideoFormat& format, AM_MEDIA_TYPE& type, VIDEOINFOHEADER& block) {
  std::memset(&block, 0, sizeof block);
  block.dwBitRate = format.BitRate();
  block.dwBitErrorRate = 0;
  block.AvgTimePerFrame = format.AverageTimePerFrame();
  BITMAPINFOHEADER& bitmap = block.bmiHeader;
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = format.width;
  bitmap.biHeight = format.height;  // positive: bottom-up rows
  bitmap.biPlanes = 1;
  bitmap.biBitCount = 24;
  bitmap.biCompression = BI_RGB;
  bitmap.biSizeImage = format.SampleSize();

  std::memset(&type, 0, sizeof type);
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = format.SampleSize();
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = sizeof(VIDEOINFOHEADER);
  // The type only borrows the caller's block, so it is valid no longer than that block and must
  // not go to ClearMediaType, which would pass this pointer to CoTaskMemFree.
  type.pbFormat = reinterpret_cast<BYTE*>(&block);
}

bool CopyMediaType(const AM_MEDIA_TYPE& source, AM_MEDIA_TYPE& target) {
  // Overwrites the target without freeing what it held. The two pointers are then cleared, so a
  // failed copy never leaves the source's block or interface in the target.
  target = source;
  target.pUnk = nullptr;
  target.pbFormat = nullptr;
  if (source.cbFormat && source.pbFormat) {
    target.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (!target.pbFormat) {
      target.cbFormat = 0;
      return false;
    }
    std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
  } else {
    // A size without a block, or a block without a size, is normalised to no format block.
    target.cbFormat = 0;
  }
  if (source.pUnk) {
    target.pUnk = source.pUnk;
    target.pUnk->AddRef();
  }
  return true;
}

AM_MEDIA_TYPE* NewMediaType(const AM_MEDIA_TYPE& source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (!CopyMediaType(source, *type)) {
    // A failed copy holds no block and no reference, so freeing the bare structure is enough.
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

void ClearMediaType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat) CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  type.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  ClearMediaType(*type);
  CoTaskMemFree(type);
}

bool AcceptsMediaType(const VideoFormat& format, const AM_MEDIA_TYPE& type) {
  if (type.majortype != GUID_NULL && type.majortype != MEDIATYPE_Video) return false;
  if (type.subtype != GUID_NULL && type.subtype != MEDIASUBTYPE_RGB24) return false;
  // With the format type left open, the size is not examined at all.
  if (type.formattype == GUID_NULL) return true;
  if (type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  const auto* block = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const BITMAPINFOHEADER& bitmap = block->bmiHeader;
  // The height is compared with its sign, so a top-down proposal of -720 does not match a format
  // of 720 rows.
  return bitmap.biWidth == format.width && bitmap.biHeight == format.height && bitmap.biBitCount == 24 &&
         bitmap.biCompression == BI_RGB;
}

}  // namespace omvia
