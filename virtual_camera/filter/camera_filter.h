// OmviaCameraFilter: the DirectShow video source filter behind "Omvia Camera".
// At creation it opens a receiver view of the frame exchange and freezes the
// sender's format; a filter made while no sender exists offers no format.
#pragma once

#include <dshow.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "camera_pin.h"
#include "receiver_view.h"
#include "video_format.h"

namespace omvia {

class OmviaCameraFilter final : public IBaseFilter, public IAMStreamConfig {
 public:
  // Class factory entry: a new filter answering `iid`.
  static HRESULT Create(REFIID iid, void** out);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPersist, IMediaFilter, IBaseFilter
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // For the pin.
  bool Valid() const { return valid_; }
  const VideoFormat& Format() const { return format_; }
  const AM_MEDIA_TYPE& MediaType() const { return mediaType_; }
  bool IsStopped();
  std::recursive_mutex& StateLock() { return stateLock_; }
  IFilterGraph* Graph() const { return graph_; }
  // The receiver view, replaced and released under ViewLock().
  std::mutex& ViewLock() { return viewLock_; }
  std::unique_ptr<ReceiverView>& View() { return view_; }

 private:
  OmviaCameraFilter();
  ~OmviaCameraFilter();

  std::atomic<ULONG> refs_{1};
  std::mutex viewLock_;
  std::unique_ptr<ReceiverView> view_;
  bool valid_ = false;
  VideoFormat format_;
  VIDEOINFOHEADER formatBlock_{};
  AM_MEDIA_TYPE mediaType_{};

  std::recursive_mutex stateLock_;  // re-entered when a downstream pin calls back during a connection
  FILTER_STATE state_ = State_Stopped;
  IReferenceClock* clock_ = nullptr;
  IFilterGraph* graph_ = nullptr;  // not held: the graph holds the filter
  WCHAR name_[MAX_FILTER_NAME] = {};

  OmviaCameraPin pin_;  // last: built from the format above
};

}  // namespace omvia
