// Registration of the camera device: machine-wide (DllRegisterServer,
// DllUnregisterServer), per user (OmviaCameraRegister, DllInstall "user"), and
// the check that the registered server is this very file.
#include <windows.h>
#include <dshow.h>

#include <cwchar>
#include <string>

#include "dll_module.h"
#include "guids.h"
#include "omvia_camera/omvia_camera.h"

namespace omvia {
namespace {

const std::wstring kClassKey = std::wstring(L"CLSID\\") + kCameraFilterClsidText;
const std::wstring kUserClassesKey = L"Software\\Classes";
const std::wstring kUserClassKey = kUserClassesKey + L"\\" + kClassKey;
const std::wstring kUserDeviceKey =
    kUserClassesKey + L"\\CLSID\\" + kVideoInputCategoryText + L"\\Instance\\" + kCameraFilterClsidText;

HRESULT FromWin32(LONG status) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(status)); }

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // REG_SZ data is sized in bytes including the terminating null: "Both" gives (4 + 1) * 2 = 10. A
  // null name sets the key's default value.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The class key with its InprocServer32 subkey under `root`.
LONG WriteClassKeys(HKEY root, const std::wstring& classKey) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(root, classKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = SetString(key, nullptr, kCameraFriendlyName);
  HKEY server = nullptr;
  // Each step runs only if the previous one succeeded, and the first error is returned. Keys
  // already written stay in place.
  if (status == ERROR_SUCCESS) {
    status = RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
  }
  if (status == ERROR_SUCCESS) {
    status = SetString(server, nullptr, ModulePath());
    // Lets COM create the filter directly in either a single-threaded or a multithreaded
    // apartment, without a proxy.
    if (status == ERROR_SUCCESS) status = SetString(server, L"ThreadingModel", L"Both");
    RegCloseKey(server);
  }
  RegCloseKey(key);
  return status;
}

// COM for the calling thread while registration runs.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    // S_FALSE, meaning COM was already initialised on this thread, also counts as success and
    // needs its matching CoUninitialize. RPC_E_CHANGED_MODE is a failure and must not be balanced,
    // or the caller's own initialisation would be undone.
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

IFilterMapper2* CreateMapper() {
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper)))) {
    return nullptr;
  }
  return mapper;
}

HRESULT RegisterWithMapper(IFilterMapper2* mapper) {
  // Drops an earlier entry so that registering again replaces it. The result is ignored because a
  // first registration has nothing to remove.
  mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kCameraFriendlyName, kCameraFilterClsid);
  REGPINTYPES type{&MEDIATYPE_Video, &GUID_NULL};
  REGFILTERPINS pin{};
  pin.strName = const_cast<LPWSTR>(L"Output");
  pin.bRendered = FALSE;
  pin.bOutput = TRUE;
  pin.bZero = FALSE;
  pin.bMany = FALSE;
  pin.clsConnectsToFilter = &GUID_NULL;
  pin.strConnectsToPin = nullptr;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &type;
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  // Keeps the filter out of automatic graph building; applications reach it by enumerating the
  // video input category.
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = 1;
  filter.rgPins = &pin;
  return mapper->RegisterFilter(kCameraFilterClsid, kCameraFriendlyName, nullptr, &CLSID_VideoInputDeviceCategory,
                                kCameraFriendlyName, &filter);
}

// Runs `body` with the classes root redirected to the user's own classes.
template <typename Body>
HRESULT WithUserClassesRoot(Body body) {
  HKEY userClasses = nullptr;
  const LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, kUserClassesKey.c_str(), 0, KEY_ALL_ACCESS, &userClasses);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  // The override applies to the whole process, so other threads using HKEY_CLASSES_ROOT are
  // redirected too until it is reset below. Keep the body short and without early exits past the
  // reset.
  RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses);
  const HRESULT result = body();
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(userClasses);
  return result;
}

HRESULT RegisterForUser() {
  // The class keys come first because a device entry is useless without a server to load. Any
  // registry error here is reported as E_ACCESSDENIED.
  if (WriteClassKeys(HKEY_CURRENT_USER, kUserClassKey) != ERROR_SUCCESS) return E_ACCESSDENIED;
  ComScope com;
  IFilterMapper2* mapper = CreateMapper();
  HRESULT result = E_FAIL;
  if (mapper) {
    // The mapper writes under HKEY_CLASSES_ROOT; the redirection makes those entries land in the
    // user's classes. It is created beforehand, so only the registration call runs redirected.
    result = WithUserClassesRoot([&] { return RegisterWithMapper(mapper); });
    mapper->Release();
  }
  if (mapper && SUCCEEDED(result)) return result;
  // No usable filter mapper: write the device entry directly.
  HKEY device = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserDeviceKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &device,
                      nullptr) != ERROR_SUCCESS) {
    // The result is a failure code at this point: E_FAIL when there was no mapper, otherwise the
    // mapper's own error.
    return result;
  }
  const bool written = SetString(device, L"CLSID", kCameraFilterClsidText) == ERROR_SUCCESS &&
                       SetString(device, L"FriendlyName", kCameraFriendlyName) == ERROR_SUCCESS;
  RegCloseKey(device);
  return written ? S_OK : result;
}

// Undoes both ways RegisterForUser can add the device: the mapper removes the entry named by the
// friendly name, and the registry deletes remove the directly written one, named by the class
// identifier. Every outcome is ignored and S_OK returned, so removing an absent registration
// succeeds.
HRESULT UnregisterForUser() {
  {
    ComScope com;
    if (IFilterMapper2* mapper = CreateMapper()) {
      WithUserClassesRoot([&] {
        return mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kCameraFriendlyName, kCameraFilterClsid);
      });
      mapper->Release();
    }
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kUserDeviceKey.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, kUserDeviceKey.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, kUserClassKey.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, kUserClassKey.c_str());
  return S_OK;
}

HRESULT RegisterForMachine() {
  const LONG status = WriteClassKeys(HKEY_CLASSES_ROOT, kClassKey);
  HRESULT result = status == ERROR_SUCCESS ? S_OK : FromWin32(status);
  ComScope com;
  IFilterMapper2* mapper = CreateMapper();
  // The mapper is tried even if writing the class keys failed, but the class key error takes
  // precedence in the return value.
  const HRESULT mapped = mapper ? RegisterWithMapper(mapper) : REGDB_E_CLASSNOTREG;
  if (mapper) mapper->Release();
  return FAILED(result) ? result : mapped;
}

HRESULT UnregisterForMachine() {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey.c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey.c_str());
  ComScope com;
  HRESULT mapped = S_OK;
  if (IFilterMapper2* mapper = CreateMapper()) {
    mapped = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kCameraFriendlyName, kCameraFilterClsid);
    mapper->Release();
  }
  // A class key that is already absent counts as removed. Other registry errors win over the
  // mapper's result, which stays S_OK when no mapper could be created.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromWin32(status);
  return mapped;
}

}  // namespace
}  // namespace omvia

extern "C" {

HRESULT STDAPICALLTYPE DllRegisterServer() { return omvia::RegisterForMachine(); }

HRESULT STDAPICALLTYPE DllUnregisterServer() { return omvia::UnregisterForMachine(); }

HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  // The comparison ignores case. A null command line or any other text selects the machine-wide
  // path.
  if (commandLine && _wcsicmp(commandLine, L"user") == 0) {
    return install ? omvia::RegisterForUser() : omvia::UnregisterForUser();
  }
  return install ? DllRegisterServer() : DllUnregisterServer();
}

int32_t OmviaCameraRegister(bool install) {
  return install ? omvia::RegisterForUser() : omvia::UnregisterForUser();
}

bool OmviaCameraIsRegistered(void) {
  const std::wstring key = omvia::kClassKey + L"\\InprocServer32";
  wchar_t path[260] = {};
  DWORD size = sizeof path;  // 520 bytes
  // HKEY_CLASSES_ROOT merges user and machine classes, so either kind of registration is found,
  // with the user's taking precedence. A path that does not fit in 260 characters with its null
  // makes the call fail and counts as not registered.
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS) {
    return false;
  }
  // A registration pointing at another copy of the library yields false; letter case is ignored,
  // as in Windows paths.
  return _wcsicmp(path, omvia::ModulePath().c_str()) == 0;
}

}  // extern "C"
