/*
 * Presents the sender's shared pictures as a DirectShow source filter with one output pin. The
 * constructor opens the receiver view once and takes width, height and rate from it; valid_
 * records whether that worked, and the stream-config methods return E_FAIL when it did not. Pause
 * and Run activate the pin when leaving the stopped state, and Stop deactivates it. State, clock
 * and graph pointer are guarded by stateLock_, while the view has its own viewLock_.
 */
#include "camera_filter.h"

#include <cstring>
#include <new>

#include "dll_module.h"
#include "enumerators.h"
#include "guids.h"
#include "media_type.h"

namespace omvia {

HRESULT OmviaCameraFilter::Create(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* filter = new (std::nothrow) OmviaCameraFilter;
  if (!filter) return E_OUTOFMEMORY;
  // QueryInterface takes the caller's reference before Release drops the creator's, so the filter
  // survives only if the interface was found.
  const HRESULT result = filter->QueryInterface(iid, out);
  filter->Release();
  return result;
}

// With no usable sender area the filter is still built, with a default format and valid_ false.
// The initialisers of valid_ and format_ read view_, so view_ has to be declared before them.
OmviaCameraFilter::OmviaCameraFilter()
    : view_(ReceiverView::Open()),
      valid_(view_ != nullptr),
      format_(view_ ? VideoFormat{view_->Width(), view_->Height(), view_->FrameRate()} : VideoFormat{}),
      pin_(*this) {
  DescribeFormat(format_, mediaType_, formatBlock_);
  ObjectCreated();
}

OmviaCameraFilter::~OmviaCameraFilter() {
  {
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    pin_.Deactivate();
  }
  if (clock_) clock_->Release();
  {
    std::lock_guard<std::mutex> lock(viewLock_);
    view_.reset();
  }
  ObjectDestroyed();
}

HRESULT OmviaCameraFilter::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown maps to the IBaseFilter base each time, because COM compares that pointer to tell
  // whether two interfaces belong to one object.
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (iid == IID_IAMStreamConfig) {
    *out = static_cast<IAMStreamConfig*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG OmviaCameraFilter::AddRef() { return ++refs_; }

ULONG OmviaCameraFilter::Release() {
  // The count is kept in a local, since refs_ is gone once the object deletes itself.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT OmviaCameraFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kCameraFilterClsid;
  return S_OK;
}

bool OmviaCameraFilter::IsStopped() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  return state_ == State_Stopped;
}

HRESULT OmviaCameraFilter::Stop() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  pin_.Deactivate();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT OmviaCameraFilter::Pause() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  // Only leaving the stopped state activates the pin; going from running to paused keeps it
  // active. On failure state_ stays stopped.
  if (state_ == State_Stopped) {
    const HRESULT result = pin_.Activate();
    if (FAILED(result)) return result;
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT OmviaCameraFilter::Run(REFERENCE_TIME) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  // Run may be called straight from the stopped state, so activation is handled here as well; the
  // start time is not used.
  if (state_ == State_Stopped) {
    const HRESULT result = pin_.Activate();
    if (FAILED(result)) return result;
  }
  state_ = State_Running;
  return S_OK;
}

HRESULT OmviaCameraFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  *state = state_;
  // A live source produces no data while paused.
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT OmviaCameraFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  // Adding the new reference first keeps the clock alive when the same one is set again.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT OmviaCameraFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT OmviaCameraFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = new (std::nothrow) PinEnumerator(this, static_cast<IPin*>(&pin_));
  return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT OmviaCameraFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  if (std::wcscmp(id, kCameraPinName) != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = &pin_;
  pin_.AddRef();
  return S_OK;
}

HRESULT OmviaCameraFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  std::memcpy(info->achName, name_, sizeof name_);
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT OmviaCameraFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  // Stored without AddRef: the graph holds its filters, and a reference back would form a cycle
  // that never frees.
  graph_ = graph;
  name_[0] = 0;
  if (name) wcsncpy_s(name_, MAX_FILTER_NAME, name, _TRUNCATE);
  return S_OK;
}

HRESULT OmviaCameraFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT OmviaCameraFilter::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!valid_) return E_FAIL;
  if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB24) return E_FAIL;
  // Without a VIDEOINFOHEADER block there is no size to compare, so the bare RGB24 type is
  // accepted.
  if (type->formattype != FORMAT_VideoInfo || !type->pbFormat) return S_OK;
  if (type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_FAIL;
  const BITMAPINFOHEADER& bitmap = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
  // Sizes must match exactly, sign included: with a 640x480 sender, a height of -480 is refused.
  const bool same = bitmap.biWidth == format_.width && bitmap.biHeight == format_.height &&
                    bitmap.biBitCount == 24 && bitmap.biCompression == BI_RGB;
  return same ? S_OK : E_FAIL;
}

HRESULT OmviaCameraFilter::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  if (!valid_) return E_FAIL;
  *type = NewMediaType(mediaType_);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT OmviaCameraFilter::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  if (!valid_) return E_FAIL;
  *count = 1;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT OmviaCameraFilter::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (!type || !caps) return E_POINTER;
  if (!valid_) return E_FAIL;
  if (index < 0) return E_INVALIDARG;
  // Past the only entry S_FALSE ends the enumeration, while a negative index is an error.
  if (index > 0) return S_FALSE;
  *type = NewMediaType(mediaType_);
  if (!*type) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS& config = *reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps);
  std::memset(&config, 0, sizeof config);
  const SIZE size{format_.width, format_.height};
  config.guid = FORMAT_VideoInfo;
  config.VideoStandard = 0;
  // Size and interval limits are the sender's own values, so minimum equals maximum and no other
  // size or rate is offered.
  config.InputSize = size;
  config.MinCroppingSize = size;
  config.MaxCroppingSize = size;
  config.CropGranularityX = 1;
  config.CropGranularityY = 1;
  config.CropAlignX = 1;
  config.CropAlignY = 1;
  config.MinOutputSize = size;
  config.MaxOutputSize = size;
  config.OutputGranularityX = 1;
  config.OutputGranularityY = 1;
  config.StretchTapsX = 0;
  config.StretchTapsY = 0;
  config.ShrinkTapsX = 0;
  config.ShrinkTapsY = 0;
  config.MinFrameInterval = formatBlock_.AvgTimePerFrame;
  config.MaxFrameInterval = formatBlock_.AvgTimePerFrame;
  // The capability field is a signed LONG, so a bit rate such as 3000000000 is capped at
  // 2147483647.
  config.MinBitsPerSecond = static_cast<LONG>(formatBlock_.dwBitRate > 0x7FFFFFFFu ? 0x7FFFFFFF : formatBlock_.dwBitRate);
  config.MaxBitsPerSecond = config.MinBitsPerSecond;
  return S_OK;
}

}  // namespace omvia
