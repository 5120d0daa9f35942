// OmviaCameraPin: the filter's one output pin. Offers the RGB24 type of the
// sender's format, negotiates an allocator with the downstream input pin and
// runs the streaming thread that fills samples from the frame exchange. Its
// reference count is the filter's.
#pragma once

#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "video_format.h"

namespace omvia {

class OmviaCameraFilter;

class OmviaCameraPin final : public IPin, public IQualityControl, public IKsPropertySet, public IAMStreamConfig {
 public:
  explicit OmviaCameraPin(OmviaCameraFilter& filter);
  ~OmviaCameraPin();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                                DWORD dataSize) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                                DWORD dataSize, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // IAMStreamConfig, forwarded to the filter's
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // Called by the filter, under its state lock.
  HRESULT Activate();    // stopped -> paused: commit the allocator, start streaming
  void Deactivate();     // -> stopped: end streaming, decommit the allocator

 private:
  HRESULT AttachAllocator(IMemInputPin* input);
  HRESULT SizeAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES wanted);
  void ReleaseConnection();
  void StreamLoop();
  void FillSample(IMediaSample* sample);
  // Reads the sender's newest picture into `buffer`; false when the sender is gone.
  bool ReadFromSender(BYTE* buffer, size_t size);

  OmviaCameraFilter& filter_;
  const bool valid_;
  const VideoFormat format_;

  IPin* connected_ = nullptr;
  IMemInputPin* input_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
  AM_MEDIA_TYPE connectedType_{};

  std::thread streamer_;
  std::atomic<bool> stopStreaming_{false};
  uint64_t lastCounter_ = 0;      // streaming thread only
  std::vector<uint8_t> saved_;    // dimmed last picture; streaming thread only

  std::mutex streamLock_;         // stream time and frame interval
  REFERENCE_TIME streamTime_ = 0;
  REFERENCE_TIME frameInterval_ = 100000;  // 100-ns units
};

}  // namespace omvia
