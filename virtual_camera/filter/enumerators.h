// The filter's pin enumerator (its one pin) and the pin's media type
// enumerator (its one type, or none when no sender existed at creation).
#pragma once

#include <dshow.h>

#include <atomic>

namespace omvia {

class PinEnumerator final : public IEnumPins {
 public:
  PinEnumerator(IBaseFilter* filter, IPin* pin, ULONG position = 0);
  ~PinEnumerator();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

 private:
  std::atomic<ULONG> refs_{1};
  IBaseFilter* filter_;  // holds a reference so the pin stays alive
  IPin* pin_;
  ULONG position_;
};

class MediaTypeEnumerator final : public IEnumMediaTypes {
 public:
  // `type` null: enumerates nothing.
  MediaTypeEnumerator(IPin* pin, const AM_MEDIA_TYPE* type, ULONG position = 0);
  ~MediaTypeEnumerator();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

 private:
  ULONG Count() const { return type_ ? 1 : 0; }

  std::atomic<ULONG> refs_{1};
  IPin* pin_;  // holds a reference so the type stays alive
  const AM_MEDIA_TYPE* type_;
  ULONG position_;
};

}  // namespace omvia
