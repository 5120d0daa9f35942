// The DirectShow camera filter as an application sees it: registration in the
// video input device category, the device listed and bound by name, its format
// interfaces, and a running graph (camera -> Sample Grabber -> Null Renderer)
// that receives the sender's pictures, the dimmed last picture after the
// sender stops, and the pictures of a returning sender.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "camera_library.h"

namespace omvia::testing {
namespace {

// Not exported by the MinGW import libraries.
const CLSID kSampleGrabber = {0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kCameraClsid = {0xcf860bda, 0xc26a, 0x4db3, {0x90, 0x33, 0xa0, 0xa7, 0xff, 0xc8, 0xf3, 0x60}};

// Owns one COM reference. Copying is deleted because a copy would release the same reference twice
// without an AddRef to match.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  ~Ptr() { Reset(); }
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  // Drops the current reference before handing out the slot, so one variable can be refilled in a
  // loop without leaking. Passing it to a call therefore loses the old object even if that call
  // fails.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Frees a media type that the callee allocated as a whole: format block, attached object, then the
// struct itself. It must not be given a type that lives on the stack.
void FreeType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  if (type->pbFormat) CoTaskMemFree(type->pbFormat);
  if (type->pUnk) type->pUnk->Release();
  CoTaskMemFree(type);
}

// Finds "Omvia Camera" among the video input devices and binds it.
HRESULT BindCamera(Ptr<IBaseFilter>& filter) {
  Ptr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.OutVoid());
  if (FAILED(hr)) return hr;
  Ptr<IEnumMoniker> monikers;
  hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Out(), 0);
  // An empty category yields S_FALSE, which FAILED would let through although there is no
  // enumerator to use.
  if (hr != S_OK) return E_FAIL;
  for (;;) {
    Ptr<IMoniker> moniker;
    if (monikers->Next(1, moniker.Out(), nullptr) != S_OK) return E_FAIL;
    Ptr<IPropertyBag> bag;
    // A device whose properties cannot be read is passed over, so that an unrelated device cannot
    // end the search.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()))) continue;
    VARIANT name;
    VariantInit(&name);
    const bool ours = SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                      std::wstring(name.bstrVal) == L"Omvia Camera";
    // The comparison is already done, so the string can be freed here for matching and other
    // devices alike.
    VariantClear(&name);
    if (ours) return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid());
  }
}

// The returned pointer only tells success from failure; the pin itself is left in `pin`, which
// holds the reference. Pins of the other direction are released when the next Out() call refills
// the variable.
Ptr<IPin>* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, Ptr<IPin>& pin) {
  Ptr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) return nullptr;
  for (;;) {
    if (pins->Next(1, pin.Out(), nullptr) != S_OK) return nullptr;
    PIN_DIRECTION found;
    if (SUCCEEDED(pin->QueryDirection(&found)) && found == direction) return &pin;
  }
}

// Keeps a copy of every sample the grabber sees, with its time stamps.
class SampleLog final : public ISampleGrabberCB {
 public:
  struct Entry {
    std::vector<uint8_t> bytes;
    REFERENCE_TIME start = 0, end = 0;
  };
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the log is a local variable of a test: no Release may delete it,
  // and the test has to keep it in scope while samples can still arrive.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Runs on the graph's streaming thread. The bytes are copied because the sample's buffer is
  // reused after the callback returns, and the copy is made before taking the lock so that a
  // waiting test is held up only by the push.
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    Entry entry;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    entry.bytes.assign(data, data + sample->GetActualDataLength());
    sample->GetTime(&entry.start, &entry.end);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

  // Waits until a sample satisfies `predicate`; returns its index or -1.
  template <typename Predicate>
  int WaitFor(Predicate predicate, DWORD milliseconds, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    // The condition is tested before the first block, so a sample logged earlier, at or after
    // `from`, is found at once. Each wake-up scans again from `from`. The predicate runs with the
    // mutex held and must not call At or Count, which lock it too.
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
      for (size_t i = from; i < entries_.size(); ++i) {
        if (predicate(entries_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Returns a copy, since a reference could dangle when the streaming thread appends an entry and
  // the vector reallocates.
  Entry At(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.at(index);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

constexpr int kWidth = 64, kHeight = 48;
// 64 * 3 = 192 bytes is already a multiple of four, so bitmap rows carry no padding and a bitmap
// has the same 9216 bytes as the packed picture. Another width could break the size check in
// ShowsPicture.
constexpr size_t kStride = kWidth * 3;

// A picture with a uniform colour per row band: the top row (blue, green, red)
// = (0, 0, level), the bottom row (level, 0, 0), others (0, level, 0).
std::vector<uint8_t> Picture(uint8_t level) {
  std::vector<uint8_t> picture(kStride * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    // The distinct first and last rows make an upside-down picture differ from an upright one, and
    // the three channels reveal a swapped byte order.
    const int channel = y == 0 ? 2 : y == kHeight - 1 ? 0 : 1;
    for (int x = 0; x < kWidth; ++x) picture[y * kStride + x * 3 + channel] = level;
  }
  return picture;
}

// Whether `bitmap` is `picture` upside down with every byte shifted right by `shift`.
bool ShowsPicture(const std::vector<uint8_t>& bitmap, const std::vector<uint8_t>& picture, int shift) {
  if (bitmap.size() != picture.size()) return false;
  for (int row = 0; row < kHeight; ++row) {
    const uint8_t* got = bitmap.data() + row * kStride;
    // Bitmap row 0 is compared with picture row 47, and bitmap row 47 with picture row 0.
    const uint8_t* want = picture.data() + (kHeight - 1 - row) * kStride;
    for (size_t i = 0; i < kStride; ++i) {
      // With a shift of 2 a byte of 200 has to arrive as 50; with 0 it has to arrive unchanged.
      if (got[i] != (want[i] >> shift)) return false;
    }
  }
  return true;
}

// Each test registers the library machine-wide and removes it again, because BindCamera finds the
// filter only through its registration. The tests change system state and would disturb each other
// if run at the same time.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_TRUE(library.Load());
    ASSERT_EQ(library.registerServer(), S_OK);
  }
  void TearDown() override {
    // The result is not checked, since a test may already have removed or altered the registration
    // itself.
    library.unregisterServer();
    CoUninitialize();
  }
  CameraLibrary library;
};

TEST_F(FilterTest, WithoutSenderTheDeviceIsListedButOffersNoFormat) {
  EXPECT_EQ(library.canUnloadNow(), S_OK);
  Ptr<IBaseFilter> filter;
  ASSERT_EQ(BindCamera(filter), S_OK) << "Omvia Camera among the video input devices";
  Ptr<IAMStreamConfig> config;
  ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.OutVoid()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(config->GetFormat(&type), E_FAIL);
  int count = 0, size = 0;
  EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), E_FAIL);
  Ptr<IPin> pin;
  ASSERT_TRUE(FirstPin(filter.Get(), PINDIR_OUTPUT, pin));
  Ptr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);
  AM_MEDIA_TYPE* first = nullptr;
  // S_FALSE from Next means fewer types than requested: the enumerator exists but is empty, and
  // there is nothing to free in `first`.
  EXPECT_EQ(types->Next(1, &first, nullptr), S_FALSE);
  EXPECT_EQ(library.canUnloadNow(), S_FALSE) << "a filter is alive";
  // Released by hand because the destructors would run only at the end of the test, after the
  // check that the library can be unloaded.
  types.Reset();
  pin.Reset();
  config.Reset();
  filter.Reset();
  EXPECT_EQ(library.canUnloadNow(), S_OK) << "every object released";
}

TEST_F(FilterTest, RegistrationIsReportedAndRemoved) {
  EXPECT_TRUE(library.isRegistered()) << "machine-wide registration from this file";
  EXPECT_EQ(library.unregisterServer(), S_OK);
  EXPECT_FALSE(library.isRegistered());
  Ptr<IBaseFilter> filter;
  EXPECT_NE(BindCamera(filter), S_OK) << "still listed after removal";

  EXPECT_EQ(library.install(TRUE, L"USER"), S_OK) << "per-user registration";
  HKEY key = nullptr;
  const std::wstring server = L"Software\\Classes\\CLSID\\{CF860BDA-C26A-4DB3-9033-A0A7FFC8F360}\\InprocServer32";
  // Reads the per-user hive directly, so a machine-wide entry could not satisfy this check.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, server.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  wchar_t path[MAX_PATH] = {};
  // RegGetValueW takes and returns this size in bytes, not characters: 260 * 2 = 520 here.
  DWORD bytes = sizeof path;
  EXPECT_EQ(RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes), ERROR_SUCCESS);
  RegCloseKey(key);
  // Compared without regard to case, as Windows paths are.
  EXPECT_EQ(_wcsicmp(path, (ProgramFolder() + L"\\OmviaCamera.dll").c_str()), 0);
  EXPECT_EQ(library.registerForUser(false), S_OK);
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, server.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
      << "per-user class key left behind";

  // A registration that names a copy of the library elsewhere is not ours.
  ASSERT_EQ(library.registerServer(), S_OK);
  // HKEY_CLASSES_ROOT merges the per-user and machine-wide classes and prefers the per-user key.
  // That key has just been removed, so the write reaches the machine-wide entry that
  // registerServer made.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{CF860BDA-C26A-4DB3-9033-A0A7FFC8F360}\\InprocServer32", 0,
                          KEY_WRITE, &key),
            ERROR_SUCCESS);
  const std::wstring elsewhere = L"C:\\elsewhere\\OmviaCamera.dll";
  // The size of a REG_SZ value counts the terminating null: (28 + 1) * 2 = 58 bytes.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(elsewhere.c_str()),
                 static_cast<DWORD>((elsewhere.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  EXPECT_FALSE(library.isRegistered());
}

TEST_F(FilterTest, FormatInterfacesDescribeTheSendersPicture) {
  void* sender = library.create(1920, 1080, 0);
  ASSERT_NE(sender, nullptr);
  {
    // The inner scope releases the filter, the pin and their interfaces before the sender is
    // destroyed.
    Ptr<IBaseFilter> filter;
    ASSERT_EQ(BindCamera(filter), S_OK);
    Ptr<IPin> pin;
    ASSERT_TRUE(FirstPin(filter.Get(), PINDIR_OUTPUT, pin));
    Ptr<IAMStreamConfig> config;
    ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.OutVoid()), S_OK) << "the pin forwards it";

    int count = 0, size = 0;
    EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 1);
    // The size of VIDEO_STREAM_CONFIG_CAPS, which tells the caller how large a buffer
    // GetStreamCaps fills.
    EXPECT_EQ(size, 128);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // With one capability the only valid index is 0. Index 1 is past the end, which is answered
    // with S_FALSE rather than an error.
    EXPECT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_RGB24);
    // 1920 * 1080 * 3 bytes; a row of 5760 bytes needs no padding.
    EXPECT_EQ(type->lSampleSize, 6220800u);
    ASSERT_EQ(type->formattype, FORMAT_VideoInfo);
    // The size of a plain VIDEOINFOHEADER, checked before the format block is read through that
    // type.
    ASSERT_EQ(type->cbFormat, 88u);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    // In units of 100 ns: 10,000,000 / 60 = 166,666.67, rounded to 166667. The sender was created
    // with a rate of 0, which gives the default of 60.
    EXPECT_EQ(info->AvgTimePerFrame, 166667);
    EXPECT_EQ(info->dwBitRate, 2147483648u);
    EXPECT_EQ(info->bmiHeader.biWidth, 1920);
    // A positive height marks a bottom-up bitmap in the Windows convention, matching the row order
    // that ShowsPicture expects.
    EXPECT_EQ(info->bmiHeader.biHeight, 1080);
    EXPECT_EQ(info->bmiHeader.biBitCount, 24);
    EXPECT_EQ(caps.MaxOutputSize.cx, 1920);
    EXPECT_EQ(caps.MinFrameInterval, 166667);

    EXPECT_EQ(config->SetFormat(type), S_OK);
    // `info` points into the format block of `type`, so this edit changes what the next SetFormat
    // receives.
    info->bmiHeader.biWidth = 1280;
    EXPECT_EQ(config->SetFormat(type), E_FAIL) << "another width";
    // The width is still 1280, so acceptance here shows that the width is compared only for
    // FORMAT_VideoInfo.
    type->formattype = FORMAT_VideoInfo2;
    EXPECT_EQ(config->SetFormat(type), S_OK) << "another format type is not checked";
    FreeType(type);
    // Asks for a fresh copy: the SetFormat that was accepted with a width of 1280 must not have
    // altered the offered 1920.
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth, 1920) << "format unchanged";
    FreeType(type);

    Ptr<IKsPropertySet> properties;
    ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, properties.OutVoid()), S_OK);
    GUID category{};
    DWORD returned = 0;
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                              &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, 16u);
    // Eight bytes cannot hold the 16-byte category GUID, so the call has to fail instead of
    // writing part of it.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
              E_UNEXPECTED);
    // With neither a buffer nor a place for the size there is nothing the call could report.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr), E_POINTER);
    // PIN_CATEGORY_CAPTURE is a valid GUID but not a property set, so it stands for an unknown
    // set.
    EXPECT_NE(properties->Get(PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned),
              S_OK);
    DWORD support = 0;
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  }
  library.destroy(sender);
}

// Follows one graph through the sender's whole life. Each phase notes the log's count first and
// searches from there, so samples of an earlier phase cannot satisfy a later check.
TEST_F(FilterTest, GraphStreamsPicturesThenTheDimmedLastOneThenAReturningSender) {
  void* sender = library.create(kWidth, kHeight, 0);
  ASSERT_NE(sender, nullptr);

  Ptr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
            S_OK);
  Ptr<IBaseFilter> camera, grabberFilter, renderer;
  ASSERT_EQ(BindCamera(camera), S_OK);
  ASSERT_EQ(CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, grabberFilter.OutVoid()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()), S_OK);
  ASSERT_EQ(graph->AddFilter(camera.Get(), L"Omvia Camera"), S_OK);
  ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Renderer"), S_OK);

  Ptr<ISampleGrabber> grabber;
  ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.OutVoid()), S_OK);
  // Only the major type and subtype are filled in; the zeroed remainder leaves size and format
  // open for the camera to supply.
  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB24;
  ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);
  SampleLog log;
  // Mode 0 selects SampleCB, which delivers the sample with its time stamps; mode 1 would call
  // BufferCB, which the log ignores.
  ASSERT_EQ(grabber->SetCallback(&log, 0), S_OK);

  Ptr<IPin> cameraOut, grabberIn, grabberOut, rendererIn;
  ASSERT_TRUE(FirstPin(camera.Get(), PINDIR_OUTPUT, cameraOut));
  ASSERT_TRUE(FirstPin(grabberFilter.Get(), PINDIR_INPUT, grabberIn));
  ASSERT_TRUE(FirstPin(grabberFilter.Get(), PINDIR_OUTPUT, grabberOut));
  ASSERT_TRUE(FirstPin(renderer.Get(), PINDIR_INPUT, rendererIn));
  // ConnectDirect never inserts a converter, so success means the two pins agreed on the camera's
  // own type.
  ASSERT_EQ(graph->ConnectDirect(cameraOut.Get(), grabberIn.Get(), nullptr), S_OK) << "negotiation failed";
  ASSERT_EQ(graph->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(cameraOut->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(connected.lSampleSize, kStride * kHeight);
  // The struct is a local variable and only its format block was allocated, so FreeType, which
  // frees the struct as well, cannot be used here.
  CoTaskMemFree(connected.pbFormat);

  Ptr<IMediaFilter> timing;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, timing.OutVoid()), S_OK);
  timing->SetSyncSource(nullptr);  // render as samples come
  Ptr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));

  const auto bright = Picture(200);
  library.sendFrame(sender, bright.data());
  // Searches for the matching sample instead of taking the first one, as the graph may deliver
  // others before the sender's picture.
  const int first = log.WaitFor([&](const SampleLog::Entry& e) { return ShowsPicture(e.bytes, bright, 0); }, 20000);
  ASSERT_GE(first, 0) << "the sender's picture never arrived bottom-up";
  // Accepts any sample after `first`; it only makes sure that index first + 1 exists before At
  // reads it.
  ASSERT_GE(log.WaitFor([](const SampleLog::Entry&) { return true; }, 20000, first + 1), 0);
  const auto a = log.At(first), b = log.At(first + 1);
  EXPECT_EQ(a.end - a.start, 166667) << "stamped with the announced time per frame at the default 60 fps";
  EXPECT_EQ(b.start, a.end) << "samples follow each other on the stream clock";

  // The downstream filter asks for half the rate: the interval doubles.
  Ptr<IQualityControl> quality;
  ASSERT_EQ(cameraOut->QueryInterface(IID_IQualityControl, quality.OutVoid()), S_OK);
  // The proportion is in thousandths of the current rate, so 500 asks for half. The expected
  // interval is 166667 * 1000 / 500 = 333334.
  Quality slower{Famine, 500, 0, 0};
  EXPECT_EQ(quality->Notify(camera.Get(), slower), S_OK);
  const size_t afterNotify = log.Count();
  int stretched = -1;
  // The picture is sent again on each attempt so that new samples keep coming. The loop allows up
  // to 100 waits of 100 ms, about 10 seconds.
  for (int attempt = 0; attempt < 100 && stretched < 0; ++attempt) {
    library.sendFrame(sender, bright.data());
    stretched = log.WaitFor([](const SampleLog::Entry& e) { return e.end - e.start == 333334; }, 100, afterNotify);
  }
  EXPECT_GE(stretched, 0) << "no sample stamped with the doubled interval";

  library.destroy(sender);
  const size_t afterStop = log.Count();
  // A shift of 2 leaves a quarter of the brightness: 200 becomes 50. Neither the bright picture
  // nor a black one can match.
  const int dimmed =
      log.WaitFor([&](const SampleLog::Entry& e) { return ShowsPicture(e.bytes, bright, 2); }, 20000, afterStop);
  ASSERT_GE(dimmed, 0) << "no dimmed picture after the sender stopped";
  ASSERT_GE(log.WaitFor([](const SampleLog::Entry&) { return true; }, 20000, dimmed + 1), 0);
  EXPECT_TRUE(ShowsPicture(log.At(dimmed + 1).bytes, bright, 2)) << "the dimmed picture is repeated";

  // A new sender is refused while any receiver still holds the old area, so this create succeeds
  // only if the running filter has let go of it.
  sender = library.create(kWidth, kHeight, 0);
  ASSERT_NE(sender, nullptr) << "the filter must not keep the old area alive";
  // The level 120 differs from both 200 and its dimmed 50, so a leftover sample cannot pass for
  // the new sender's picture.
  const auto other = Picture(120);
  const size_t beforeReturn = log.Count();
  int back = -1;
  // Sends repeatedly because the filter may notice the new sender only after some of its pictures
  // have gone by; the limit is about 20 seconds.
  for (int attempt = 0; attempt < 200 && back < 0; ++attempt) {
    library.sendFrame(sender, other.data());
    back = log.WaitFor([&](const SampleLog::Entry& e) { return ShowsPicture(e.bytes, other, 0); }, 100, beforeReturn);
  }
  EXPECT_GE(back, 0) << "the returning sender was not picked up";

  // Ends streaming while `log` is still in scope, since the streaming thread calls into it.
  control->Stop();
  library.destroy(sender);
}

// Covers the way capture applications build a graph: the builder picks the pin and makes the
// connections that the previous test made by hand.
TEST_F(FilterTest, CaptureGraphBuilderFindsTheCapturePinAndRendersIt) {
  void* sender = library.create(kWidth, kHeight, 30);
  ASSERT_NE(sender, nullptr);
  {
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
              S_OK);
    Ptr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.OutVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    Ptr<IBaseFilter> camera, grabberFilter, renderer;
    ASSERT_EQ(BindCamera(camera), S_OK);
    ASSERT_EQ(CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabberFilter.OutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
              S_OK);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Omvia Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Grabber"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Renderer"), S_OK);
    Ptr<ISampleGrabber> grabber;
    ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.OutVoid()), S_OK);
    SampleLog log;
    ASSERT_EQ(grabber->SetCallback(&log, 0), S_OK);

    // How applications find a camera's stream: by pin category, through IKsPropertySet.
    Ptr<IAMStreamConfig> config;
    // The builder is given the filter and a category, not a pin, so this succeeds only if it can
    // identify the camera's output as a capture pin.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                     config.OutVoid()),
              S_OK);
    // Connects camera, grabber and renderer in that order. The grabber was given no media type
    // here, so it does not narrow the negotiation.
    ASSERT_TRUE(SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                                grabberFilter.Get(), renderer.Get())));
    Ptr<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    const auto picture = Picture(77);
    int shown = -1;
    for (int attempt = 0; attempt < 200 && shown < 0; ++attempt) {
      library.sendFrame(sender, picture.data());
      shown = log.WaitFor([&](const SampleLog::Entry& e) { return ShowsPicture(e.bytes, picture, 0); }, 100);
    }
    // The size of the first sample helps tell a different negotiated format from wrong pixels:
    // 9216 bytes are expected.
    EXPECT_GE(shown, 0) << "no picture through the capture graph; samples: " << log.Count()
                        << (log.Count() ? " of " + std::to_string(log.At(0).bytes.size()) + " bytes" : "");
    // `shown` is -1 when nothing matched; converted to an unsigned index it would make At throw
    // and hide the failure reported above.
    if (shown >= 0) {
      const auto entry = log.At(shown);
      // 10,000,000 / 30 = 333,333.33, rounded to 333333 units of 100 ns.
      EXPECT_EQ(entry.end - entry.start, 333333) << "the announced time per frame at 30 frames per second";
    }
    control->Stop();
  }
  library.destroy(sender);
}

}  // namespace
}  // namespace omvia::testing
