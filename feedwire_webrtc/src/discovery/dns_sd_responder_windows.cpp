// Windows: the system's own mDNS responder through DnsServiceRegister
// (Windows 10 and later). dnsapi.dll is loaded at run time, so the receiver
// starts on systems without it and only the announcement is missing. The
// completion callbacks come on a system thread.
#include <windows.h>
#include <windns.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "dns_sd_responder.h"

// windns.h of some SDKs lacks it: the status of a request under way.
#ifndef DNS_REQUEST_PENDING
#define DNS_REQUEST_PENDING 9506L
#endif

namespace feedwire {

namespace {

using ConstructInstanceFn = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD,
                                                           DWORD, PCWSTR*, PCWSTR*);
using FreeInstanceFn = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
using RegisterFn = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
using CancelFn = DWORD(WINAPI*)(PDNS_SERVICE_CANCEL);

// The five entry points are used together, so Load() hands out the table only when all of them
// were found.
struct DnsServiceApi {
  ConstructInstanceFn construct = nullptr;
  FreeInstanceFn free = nullptr;
  RegisterFn registerService = nullptr;
  RegisterFn deregisterService = nullptr;
  CancelFn cancel = nullptr;

  // The functions, or a reason why they are missing.
  static const DnsServiceApi* Load(std::string& missing) {
    // Filled once per process, on the first call. The library is not unloaded, so the pointers
    // stay valid, and a failed load is not tried again.
    static const DnsServiceApi api = [] {
      DnsServiceApi loaded;
      HMODULE module = LoadLibraryW(L"dnsapi.dll");
      if (!module) return loaded;
      auto find = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
      loaded.construct = reinterpret_cast<ConstructInstanceFn>(find("DnsServiceConstructInstance"));
      loaded.free = reinterpret_cast<FreeInstanceFn>(find("DnsServiceFreeInstance"));
      loaded.registerService = reinterpret_cast<RegisterFn>(find("DnsServiceRegister"));
      loaded.deregisterService = reinterpret_cast<RegisterFn>(find("DnsServiceDeRegister"));
      loaded.cancel = reinterpret_cast<CancelFn>(find("DnsServiceRegisterCancel"));
      return loaded;
    }();
    if (api.construct && api.free && api.registerService && api.deregisterService && api.cancel) return &api;
    missing = "DnsServiceRegister is not available on this system";
    return nullptr;
  }
};

// Converts in two passes, first for the length and then for the text. The byte count is passed
// explicitly, so the length has no terminator in it. Empty input returns early because
// MultiByteToWideChar rejects a length of zero.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

// Status 5 from DnsServiceRegister, for example, reads "DnsServiceRegister failed: 0x00000005".
std::string statusText(const char* what, DWORD status) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed: 0x%08lX", what, static_cast<unsigned long>(status));
  return text;
}

// Holds one registration at a time. announce() and withdraw() start a request and onComplete()
// ends it on a system thread; mutex_ guards the state they share, and pending_ with done_ lets
// withdraw() wait for the completion.
class WindowsResponder final : public DnsSdResponder {
 public:
  // The system holds this object as the callback context, so the registration has to be withdrawn
  // before the members go.
  ~WindowsResponder() override { withdraw(); }

  std::string announce(const ServiceAnnouncement& announcement, Listener listener) override {
    // An earlier announcement goes first, even when only its attributes differ, because instance_,
    // request_ and cancel_ serve a single registration. This can block while withdraw() waits.
    withdraw();
    std::string missing;
    api_ = DnsServiceApi::Load(missing);
    if (!api_) return missing;

    const std::wstring instanceName = wide(serviceInstanceName(announcement));
    wchar_t computer[256] = {};
    DWORD computerLength = 256;
    GetComputerNameExW(ComputerNameDnsHostname, computer, &computerLength);
    // A computer named desk is announced as desk.local.
    const std::wstring host = std::wstring(computer) + L".local";
    std::vector<std::wstring> keys, values;
    for (const auto& [key, value] : announcement.txt) {
      // The API takes keys and values as separate arrays, so each entry is split at its first
      // equals sign: a=b=c gives the key a and the value b=c.
      const std::string entry = txtEntry(key, value);
      keys.push_back(wide(entry.substr(0, entry.find('='))));
      values.push_back(wide(entry.substr(entry.find('=') + 1)));
    }
    // Pointers are taken only once both vectors are complete, since a later push_back could move
    // the strings they point to.
    std::vector<PCWSTR> keyPointers, valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
      keyPointers.push_back(keys[i].c_str());
      valuePointers.push_back(values[i].c_str());
    }
    // The two zeros after the port are the priority and the weight of the service record.
    PDNS_SERVICE_INSTANCE instance =
        api_->construct(instanceName.c_str(), host.c_str(), nullptr, nullptr, announcement.port, 0, 0,
                        static_cast<DWORD>(keys.size()), keyPointers.data(), valuePointers.data());
    // The listener is not stored yet, so this failure is reported through the return value alone.
    if (!instance) return "DnsServiceConstructInstance failed";

    std::unique_lock<std::mutex> lock(mutex_);
    instance_ = instance;
    name_ = announcement.name;
    listener_ = std::move(listener);
    request_ = {};
    request_.Version = DNS_QUERY_REQUEST_VERSION1;
    request_.InterfaceIndex = 0;  // every interface
    request_.pServiceInstance = instance_;
    request_.pRegisterCompletionCallback = &WindowsResponder::onComplete;
    request_.pQueryContext = this;
    cancel_ = {};
    // Set before the request starts, because the completion can arrive before registerService
    // returns.
    pending_ = true;
    // onComplete() takes the same mutex, so it must be free during the call.
    lock.unlock();
    const DWORD status = api_->registerService(&request_, &cancel_);
    // Pending is the status of an accepted request. With any other, the instance is freed here and
    // set to null, so a later withdraw() finds nothing to do.
    if (status != DNS_REQUEST_PENDING) {
      lock.lock();
      pending_ = false;
      listener_ = nullptr;
      api_->free(instance_);
      instance_ = nullptr;
      return statusText("DnsServiceRegister", status);
    }
    // Checking pending_ under the lock keeps a registering event from following an established or
    // failed one.
    lock.lock();
    // Unless the system has answered already.
    if (pending_ && listener_) listener_(ResponderEvent{ResponderState::registering, name_, {}});
    return {};
  }

  void withdraw() override {
    std::unique_lock<std::mutex> lock(mutex_);
    // A null instance means nothing is registered, so repeated calls and the destructor are
    // harmless.
    if (!instance_) return;
    // Cleared under the lock before anything else: a completion from here on updates pending_ but
    // reports no event.
    listener_ = nullptr;
    if (pending_) {
      lock.unlock();
      api_->cancel(&cancel_);
      lock.lock();
    } else {
      // The goodbye goes out; its completion comes through onComplete too.
      pending_ = true;
      lock.unlock();
      if (api_->deregisterService(&request_, nullptr) != DNS_REQUEST_PENDING) {
        lock.lock();
        // A request that was not accepted leaves no completion to wait for, so the wait below ends
        // at once.
        pending_ = false;
      } else {
        lock.lock();
      }
    }
    // The request and its instance stay valid until the system is done.
    done_.wait_for(lock, std::chrono::seconds(2), [this] { return !pending_; });
    api_->free(instance_);
    instance_ = nullptr;
  }

 private:
  // Ends both registration and withdrawal; context is the responder set in pQueryContext.
  static VOID WINAPI onComplete(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
    auto* self = static_cast<WindowsResponder*>(context);
    // Only the instance passed to the callback is freed here; instance_ is left to withdraw().
    if (instance) self->api_->free(instance);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->pending_ = false;
    self->done_.notify_all();
    // The listener is gone during a withdrawal, so the events below always concern a registration.
    // It is called with mutex_ held and therefore must not call announce() or withdraw() itself.
    if (!self->listener_) return;
    if (status == ERROR_SUCCESS) {
      self->listener_(ResponderEvent{ResponderState::established, self->name_, {}});
    } else {
      self->listener_(ResponderEvent{ResponderState::failed, self->name_, statusText("DnsServiceRegister", status)});
    }
  }

  // Set by announce() before instance_, so withdraw() can rely on it whenever an instance exists.
  const DnsServiceApi* api_ = nullptr;
  std::mutex mutex_;
  std::condition_variable done_;
  PDNS_SERVICE_INSTANCE instance_ = nullptr;
  // The request and its cancel handle are members because the system still uses them after
  // announce() has returned.
  DNS_SERVICE_REGISTER_REQUEST request_{};
  DNS_SERVICE_CANCEL cancel_{};
  // True from just before a register or deregister call until its completion or its refusal.
  bool pending_ = false;
  std::string name_;
  Listener listener_;
};

}  // namespace

std::unique_ptr<DnsSdResponder> makeDnsSdResponder() { return std::make_unique<WindowsResponder>(); }

}  // namespace feedwire
