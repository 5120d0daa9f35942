// The Windows platform files under Wine: what Wine implements is exercised for
// real; where it lacks an interface (DnsServiceRegister) the test checks that
// the receiver notices and goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <windows.h>

#include <atomic>
#include <string>

#include "dns_sd_responder.h"
#include "instance_lock_windows.h"
#include "plugin/frame_sink_locator.h"

namespace {

std::wstring programFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

TEST(InstanceMutex, OnlyTheFirstHolderIsFirstUntilItGoes) {
  const wchar_t* name = L"Local\\OmviaPlatformTestInstance";
  {
    host::windows::InstanceMutex first(name);
    EXPECT_TRUE(first.first());
    host::windows::InstanceMutex second(name);
    EXPECT_FALSE(second.first());
  }
  host::windows::InstanceMutex again(name);
  EXPECT_TRUE(again.first());
}

TEST(ActivateWindow, ShowsAHiddenWindowByTitle) {
  const wchar_t* title = L"Omvia Platform Test Window";
  HWND window = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    // Only a run that was given a display must be able to make a window.
    if (std::getenv("OMVIA_WINDOWS_DISPLAY") != nullptr) FAIL() << "no window although a display was given";
    GTEST_SKIP() << "Wine cannot create windows here (no display driver)";
  }
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(host::windows::ActivateWindow(title));
  EXPECT_TRUE(IsWindowVisible(window));
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(host::windows::ActivateWindow(title));
  EXPECT_FALSE(IsIconic(window)) << "a minimised window is restored";
  DestroyWindow(window);
  EXPECT_FALSE(host::windows::ActivateWindow(title));
}

TEST(FrameSinkLocator, FindsTheHookOnlyInALoadedModuleThatExportsIt) {
  EXPECT_EQ(omvia_native::FindFrameSinkHook(), nullptr) << "nothing is loaded yet";

  HMODULE hookless = LoadLibraryW((programFolder() + L"hookless\\webrtc_plugin.dll").c_str());
  ASSERT_NE(hookless, nullptr);
  EXPECT_EQ(omvia_native::FindFrameSinkHook(), nullptr);
  // The lookup keeps no reference to a module without the hook.
  ASSERT_TRUE(FreeLibrary(hookless));
  EXPECT_EQ(GetModuleHandleW(L"webrtc_plugin.dll"), nullptr);

  HMODULE module = LoadLibraryW((programFolder() + L"webrtc_plugin.dll").c_str());
  ASSERT_NE(module, nullptr);
  const OmviaSetFrameSinkFn hook = omvia_native::FindFrameSinkHook();
  ASSERT_NE(hook, nullptr);
  hook(42, nullptr, nullptr);
  auto last = reinterpret_cast<int64_t (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "LastTextureId")));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last(), 42);
  // The hook stays usable after the module's loader lets go of it.
  FreeLibrary(module);
  hook(7, nullptr, nullptr);
  EXPECT_EQ(last(), 7);
}

TEST(DnsSdResponder, AnnouncesOrSaysWhyNot) {
  auto responder = feedwire::makeDnsSdResponder();
  std::atomic<int> events{0};
  const std::string error = responder->announce(feedwire::receiverAnnouncement("rx-1", "Wine Box", true, 47800),
                                                [&](const feedwire::ResponderEvent&) { ++events; });
  HMODULE dnsapi = LoadLibraryW(L"dnsapi.dll");
  const bool available = dnsapi && GetProcAddress(dnsapi, "DnsServiceRegister");
  if (!available) {
    EXPECT_EQ(error, "DnsServiceRegister is not available on this system");
    EXPECT_EQ(events.load(), 0);
  } else {
    EXPECT_TRUE(error.empty() || error.rfind("DnsServiceRegister failed: 0x", 0) == 0) << error;
  }
  responder->withdraw();
  responder->withdraw();  // twice is harmless
}

}  // namespace
