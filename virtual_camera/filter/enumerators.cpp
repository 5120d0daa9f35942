/*
 * Walks lists of at most one entry: the filter's pin, and the pin's media type. Each enumerator
 * starts with one reference that belongs to its creator, holds a reference to its owner, and
 * counts as a live object until its last Release deletes it. position_ is 0 before the entry and 1
 * after it.
 */
#include "enumerators.h"

#include "dll_module.h"
#include "media_type.h"

namespace omvia {

PinEnumerator::PinEnumerator(IBaseFilter* filter, IPin* pin, ULONG position)
    : filter_(filter), pin_(pin), position_(position) {
  filter_->AddRef();
  // Counted so that the library stays loaded while a client holds the enumerator; the destructor
  // takes it back.
  ObjectCreated();
}

PinEnumerator::~PinEnumerator() {
  filter_->Release();
  ObjectDestroyed();
}

HRESULT PinEnumerator::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumPins) {
    *out = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG PinEnumerator::AddRef() { return ++refs_; }

ULONG PinEnumerator::Release() {
  // The count is kept in a local because refs_ no longer exists after the delete.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  ULONG given = 0;
  if (count > 0 && position_ < 1) {
    pins[0] = pin_;
    pin_->AddRef();
    ++position_;
    given = 1;
  }
  if (fetched) *fetched = given;
  // Asking for 3 from the start gives 1 pin and S_FALSE; asking for 0 gives S_OK.
  return given == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count) {
  const ULONG target = position_ + count;
  position_ = target > 1 ? 1 : target;
  return target <= 1 ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = new PinEnumerator(filter_, pin_, position_);
  return S_OK;
}

MediaTypeEnumerator::MediaTypeEnumerator(IPin* pin, const AM_MEDIA_TYPE* type, ULONG position)
    : pin_(pin), type_(type), position_(position) {
  // The type is borrowed, not copied, and this reference keeps its owner alive.
  pin_->AddRef();
  ObjectCreated();
}

MediaTypeEnumerator::~MediaTypeEnumerator() {
  pin_->Release();
  ObjectDestroyed();
}

HRESULT MediaTypeEnumerator::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
    *out = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG MediaTypeEnumerator::AddRef() { return ++refs_; }

ULONG MediaTypeEnumerator::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  ULONG given = 0;
  if (count > 0 && position_ < Count()) {
    // The caller receives its own copy to free. If the allocation fails, position_ has not moved
    // and the entry can be requested again.
    types[0] = NewMediaType(*type_);
    if (!types[0]) return E_OUTOFMEMORY;
    ++position_;
    given = 1;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
  const ULONG target = position_ + count;
  position_ = target > Count() ? Count() : target;
  return target <= Count() ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = new MediaTypeEnumerator(pin_, type_, position_);
  return S_OK;
}

}  // namespace omvia
