/*
 * Connects the camera's output to a downstream input pin and feeds it pictures from its own
 * thread. Connect agrees on the type and an allocator, Activate commits that allocator and starts
 * StreamLoop, and each pass takes a sample, fills it through ReadFromSender, stamps it and hands
 * it downstream. Deactivate must end the thread before ReleaseConnection drops the pointers the
 * loop uses. Connection fields are guarded by the filter's recursive state lock, stream time and
 * frame interval by streamLock_, and the shared receiver view by the filter's view lock.
 */
#include "camera_pin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "camera_filter.h"
#include "enumerators.h"
#include "guids.h"
#include "media_type.h"
#include "timing.h"

namespace omvia {
namespace {

// Property-set errors of IKsPropertySet (Win32 ERROR_NOT_FOUND / ERROR_SET_NOT_FOUND).
constexpr HRESULT kPropertySetUnsupported = static_cast<HRESULT>(0x80070492L);
constexpr HRESULT kPropertyIdUnsupported = static_cast<HRESULT>(0x80070490L);

// Seconds a sample waits for a newer picture before repeating the current one.
constexpr double kNewFrameWaitSeconds = 0.5;
// Samples in the allocator.
constexpr long kMinimumBuffers = 2;
// Pause between samples while no sender is attached.
constexpr double kNoSenderPauseSeconds = 0.1;

}  // namespace

// Both values are copied once into const members, so the filter must have settled its format
// before it builds the pin.
OmviaCameraPin::OmviaCameraPin(OmviaCameraFilter& filter)
    : filter_(filter), valid_(filter.Valid()), format_(filter.Format()) {}

// The thread is joined first because it still uses allocator_ and input_, which ReleaseConnection
// then frees.
OmviaCameraPin::~OmviaCameraPin() {
  Deactivate();
  ReleaseConnection();
}

HRESULT OmviaCameraPin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered with the IPin base, which gives callers one stable identity; every other
  // interface needs the cast to its own base.
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *out = static_cast<IPin*>(this);
  } else if (iid == IID_IQualityControl) {
    *out = static_cast<IQualityControl*>(this);
  } else if (iid == IID_IKsPropertySet) {
    *out = static_cast<IKsPropertySet*>(this);
  } else if (iid == IID_IAMStreamConfig) {
    *out = static_cast<IAMStreamConfig*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The pin is a member of the filter, so a reference to the pin has to keep the whole filter alive.
ULONG OmviaCameraPin::AddRef() { return filter_.AddRef(); }
ULONG OmviaCameraPin::Release() { return filter_.Release(); }

HRESULT OmviaCameraPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (!receivePin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_.IsStopped()) return VFW_E_NOT_STOPPED;
  if (!valid_) return VFW_E_NO_ACCEPTABLE_TYPES;
  // The caller's type, which may be null, serves only as a filter: what is offered below is the
  // filter's own complete type.
  if (type && !AcceptsMediaType(format_, *type)) return VFW_E_TYPE_NOT_ACCEPTED;

  const AM_MEDIA_TYPE& offered = filter_.MediaType();
  HRESULT result = receivePin->ReceiveConnection(this, &offered);
  if (FAILED(result)) return VFW_E_NO_ACCEPTABLE_TYPES;

  IMemInputPin* input = nullptr;
  result = receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (SUCCEEDED(result)) result = AttachAllocator(input);
  // input is still null here when the query for IMemInputPin failed. The other side has already
  // accepted the connection, so it must be told to disconnect.
  if (FAILED(result)) {
    if (input) input->Release();
    receivePin->Disconnect();
    return result;
  }
  // At this point only allocator_ is set among the connection fields, so the local input reference
  // is released by hand and ReleaseConnection frees the allocator.
  if (!CopyMediaType(offered, connectedType_)) {
    input->Release();
    ReleaseConnection();
    receivePin->Disconnect();
    return E_OUTOFMEMORY;
  }
  // The fields are set only after every step has succeeded, so a non-null connected_ means that
  // input_, allocator_ and connectedType_ are ready too. input_ takes over the reference from
  // QueryInterface.
  connected_ = receivePin;
  connected_->AddRef();
  input_ = input;
  return S_OK;
}

// Tries the input pin's own allocator first and falls back to the standard memory allocator when
// there is none, or when it can't be sized or is refused. On success allocator_ owns the one
// reference.
HRESULT OmviaCameraPin::AttachAllocator(IMemInputPin* input) {
  ALLOCATOR_PROPERTIES wanted{};
  input->GetAllocatorRequirements(&wanted);  // optional: zeros when the pin has none
  IMemAllocator* allocator = nullptr;
  HRESULT result = input->GetAllocator(&allocator);
  if (SUCCEEDED(result)) {
    result = SizeAllocator(allocator, wanted);
    if (SUCCEEDED(result)) result = input->NotifyAllocator(allocator, FALSE);
    if (FAILED(result)) {
      allocator->Release();
      // Null sends control into the fallback below.
      allocator = nullptr;
    }
  }
  if (!allocator) {
    result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void**>(&allocator));
    if (FAILED(result)) return result;
    result = SizeAllocator(allocator, wanted);
    if (SUCCEEDED(result)) result = input->NotifyAllocator(allocator, FALSE);
    if (FAILED(result)) {
      allocator->Release();
      return result;
    }
  }
  allocator_ = allocator;
  return S_OK;
}

// The request arrives by value, so changes made here don't reach a second attempt with the
// fallback allocator. An input pin that asks for 1 buffer gets 2, one that asks for 5 keeps 5.
HRESULT OmviaCameraPin::SizeAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES wanted) {
  // Two buffers, or more when the input pin asks: a downstream filter that
  // copies each sample into another buffer of the same allocator (Wine's Smart
  // Tee does) would otherwise wait for ever for a free one.
  wanted.cBuffers = std::max<long>(wanted.cBuffers, kMinimumBuffers);
  wanted.cbBuffer = static_cast<LONG>(format_.SampleSize());
  if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES granted{};
  const HRESULT result = allocator->SetProperties(&wanted, &granted);
  if (FAILED(result)) return result;
  // An allocator may grant less than was asked; a buffer too small for a whole picture counts as
  // failure.
  return granted.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

// Every pointer is tested and then nulled, so this works on a half-made connection and does
// nothing harmful when called again.
void OmviaCameraPin::ReleaseConnection() {
  if (allocator_) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (input_) {
    input_->Release();
    input_ = nullptr;
  }
  if (connected_) {
    connected_->Release();
    connected_ = nullptr;
  }
  ClearMediaType(connectedType_);
  std::memset(&connectedType_, 0, sizeof connectedType_);
}

HRESULT OmviaCameraPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT OmviaCameraPin::Disconnect() {
  std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
  // A joinable thread marks the pin as active, even if StreamLoop has already returned by itself;
  // only Deactivate clears that state.
  if (streamer_.joinable()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  ReleaseConnection();
  return S_OK;
}

HRESULT OmviaCameraPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
  *pin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT OmviaCameraPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
  if (!connected_) {
    std::memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(connectedType_, *type) ? S_OK : E_OUTOFMEMORY;
}

HRESULT OmviaCameraPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = &filter_;
  // The caller receives a counted filter pointer and has to release it.
  filter_.AddRef();
  info->dir = PINDIR_OUTPUT;
  wcsncpy_s(info->achName, MAX_PIN_NAME, kCameraPinName, _TRUNCATE);
  return S_OK;
}

HRESULT OmviaCameraPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT OmviaCameraPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // The extra character is the terminating zero. The caller frees the block with CoTaskMemFree.
  const size_t bytes = (std::wcslen(kCameraPinName) + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, kCameraPinName, bytes);
  return S_OK;
}

HRESULT OmviaCameraPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  return valid_ && AcceptsMediaType(format_, *type) ? S_OK : S_FALSE;
}

HRESULT OmviaCameraPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) MediaTypeEnumerator(this, valid_ ? &filter_.MediaType() : nullptr);
  return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT OmviaCameraPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT OmviaCameraPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT OmviaCameraPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT OmviaCameraPin::EndFlush() { return E_UNEXPECTED; }
HRESULT OmviaCameraPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT OmviaCameraPin::Notify(IBaseFilter*, Quality quality) {
  std::lock_guard<std::mutex> lock(streamLock_);
  frameInterval_ = AdjustedFrameInterval(frameInterval_, quality.Proportion);
  // Lateness moves the next start time forward: Late = 50,000 shifts it by 5 ms. Zero or negative
  // values leave the stream time alone.
  if (quality.Late > 0) streamTime_ += quality.Late;
  return S_OK;
}

HRESULT OmviaCameraPin::SetSink(IQualityControl*) { return S_OK; }

HRESULT OmviaCameraPin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

HRESULT OmviaCameraPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataSize, DWORD* returned) {
  if (set != AMPROPSETID_Pin) return kPropertySetUnsupported;
  if (id != AMPROPERTY_PIN_CATEGORY) return kPropertyIdUnsupported;
  if (!data && !returned) return E_POINTER;
  // The size is reported before data is checked, so a caller can pass null data to learn that 16
  // bytes are needed.
  if (returned) *returned = sizeof(GUID);
  if (!data) return S_OK;
  if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
  *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
  return S_OK;
}

HRESULT OmviaCameraPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AMPROPSETID_Pin) return kPropertySetUnsupported;
  if (id != AMPROPERTY_PIN_CATEGORY) return kPropertyIdUnsupported;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

HRESULT OmviaCameraPin::SetFormat(AM_MEDIA_TYPE* type) { return filter_.SetFormat(type); }
HRESULT OmviaCameraPin::GetFormat(AM_MEDIA_TYPE** type) { return filter_.GetFormat(type); }
HRESULT OmviaCameraPin::GetNumberOfCapabilities(int* count, int* size) {
  return filter_.GetNumberOfCapabilities(count, size);
}
HRESULT OmviaCameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  return filter_.GetStreamCaps(index, type, caps);
}

HRESULT OmviaCameraPin::Activate() {
  // An unconnected pin reports success, so it does not stop the filter from changing state.
  if (!connected_ || streamer_.joinable()) return S_OK;
  // Commit comes before the thread starts, since GetBuffer fails on an allocator that is not
  // committed and the loop would end at once.
  const HRESULT result = allocator_->Commit();
  if (FAILED(result)) return result;
  {
    std::lock_guard<std::mutex> lock(streamLock_);
    // Each start begins again at time zero and discards earlier quality adjustments.
    streamTime_ = 0;
    frameInterval_ = format_.FrameInterval();
  }
  stopStreaming_ = false;
  streamer_ = std::thread([this] { StreamLoop(); });
  return S_OK;
}

void OmviaCameraPin::Deactivate() {
  if (!streamer_.joinable()) return;
  // The flag is set before the decommit, so the thread finds it when it wakes.
  stopStreaming_ = true;
  allocator_->Decommit();  // wakes a GetBuffer that waits for a free sample
  streamer_.join();
}

void OmviaCameraPin::StreamLoop() {
  while (!stopStreaming_) {
    IMediaSample* sample = nullptr;
    if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) break;
    FillSample(sample);
    // Filling can take as long as the frame wait, so the flag is tested again before delivery.
    // S_FALSE, chosen here or returned by Receive, ends the loop like an error does.
    const HRESULT delivered = stopStreaming_ ? S_FALSE : input_->Receive(sample);
    sample->Release();
    if (delivered != S_OK) break;
  }
}

bool OmviaCameraPin::ReadFromSender(BYTE* buffer, size_t size) {
  std::unique_lock<std::mutex> lock(filter_.ViewLock());
  std::unique_ptr<ReceiverView>& view = filter_.View();
  if (!view) {
    // The sender was lost earlier: pick up a new one of the same size.
    auto fresh = ReceiverView::Open();
    if (fresh && fresh->IsActive() && fresh->Width() == format_.width && fresh->Height() == format_.height) {
      view = std::move(fresh);
    }
  }
  if (!view) return false;
  ReceiverView* current = view.get();
  // The lock is not kept during the wait, which would block other users of the view for up to half
  // a second.
  lock.unlock();

  const bool alive = current->WaitForNewFrame(lastCounter_, kNewFrameWaitSeconds);
  const uint64_t counter = current->ReadBitmap(buffer, size);
  // A zero counter leaves the last known one in place.
  if (counter) lastCounter_ = counter;
  if (alive) return true;

  // The sender is gone: show its last picture at a quarter of the brightness.
  lock.lock();
  // Dropping the view makes the next call look for a new sender.
  view.reset();
  lock.unlock();
  // Shifting by two divides each colour byte by four: 200 becomes 50 and 255 becomes 63.
  for (size_t i = 0; i < size; ++i) buffer[i] >>= 2;
  saved_.assign(buffer, buffer + size);
  return true;
}

void OmviaCameraPin::FillSample(IMediaSample* sample) {
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  const long available = sample->GetSize();
  const size_t size = buffer && available > 0 ? std::min<size_t>(static_cast<size_t>(available), format_.SampleSize()) : 0;
  // Clearing the whole buffer gives black wherever no picture is written, rather than leftovers
  // from an earlier sample.
  if (size) std::memset(buffer, 0, static_cast<size_t>(available));

  if (!(valid_ && size && ReadFromSender(buffer, size))) {
    // Counting starts again from zero for the next sender. Until then the dimmed picture is
    // repeated, or black if none was saved.
    lastCounter_ = 0;
    PreciseSleep(kNoSenderPauseSeconds);
    if (size && !saved_.empty()) std::memcpy(buffer, saved_.data(), std::min(size, saved_.size()));
  }

  {
    std::lock_guard<std::mutex> lock(streamLock_);
    REFERENCE_TIME start = streamTime_;
    // The interval the format announces (AvgTimePerFrame), not whole
    // milliseconds: 333,333 at 30 fps, so the stream clock does not drift
    // from the frame count.
    REFERENCE_TIME end = start + frameInterval_;
    sample->SetTime(&start, &end);
    // The next sample starts exactly where this one ends.
    streamTime_ = end;
  }
  sample->SetActualDataLength(static_cast<long>(size));
  sample->SetSyncPoint(TRUE);
}

}  // namespace omvia
