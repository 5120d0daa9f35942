// The in-process server entry points: DllMain, the class factory of the one
// class (the camera filter), DllGetClassObject and DllCanUnloadNow.
#include <windows.h>
#include <unknwn.h>

#include "camera_filter.h"
#include "dll_module.h"
#include "guids.h"

namespace omvia {
namespace {

class FilterFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One static instance: its references only keep the module loaded.
  ULONG STDMETHODCALLTYPE AddRef() override {
    LockModule(true);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LockModule(false);
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return OmviaCameraFilter::Create(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    LockModule(lock != FALSE);
    return S_OK;
  }
};

FilterFactory factory;

}  // namespace
}  // namespace omvia

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    omvia::SetModuleHandle(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != omvia::kCameraFilterClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return omvia::factory.QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return omvia::ModuleInUse() ? S_FALSE : S_OK; }

}  // extern "C"
