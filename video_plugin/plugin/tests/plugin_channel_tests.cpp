// The "omvia_native" channel driven through the plug-in's real registration
// export, a real engine and a stand-in WebRTC module that exports the
// frame-sink hook under the real module's file name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "plugin_fixture.h"

namespace {

using namespace plugin_testing;

// Runs first, before the stand-in module is loaded into the process.
TEST_F(PluginTest, WithoutTheWebrtcModuleAttachAnswersFalseAndStatsShowNoFrameTap) {
  // RTLD_NOLOAD only asks whether the library is already in the process and does not load it. A
  // handle here means another test loaded it earlier, and the answers below would then prove
  // nothing.
  EXPECT_EQ(dlopen("libwebrtc_plugin.so", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "module already loaded";
  const MethodReply attach = Call("attachSource", ValueMap{{"textureId", int64_t{5}}});
  ASSERT_TRUE(attach.ok());
  // A missing hook is an ordinary answer, a successful reply with the value false, and not a
  // channel error.
  EXPECT_EQ(attach.value, Value(false));
  const MethodReply stats = Call("stats");
  EXPECT_EQ(Key(stats, "frameTap"), Value(false));
  // The refused attach left no source behind, so -1 stands for "none active".
  EXPECT_EQ(Key(stats, "activeSource"), Value(int64_t{-1}));
}

TEST_F(PluginWithHookTest, MethodNamesMatchExactlyAndArgumentsOfAnyKindNeverFail) {
  // Matching respects case and trailing spaces: "stats " is not "stats".
  for (const char* name : {"AttachSource", "STATS", "stats ", "unknown", ""}) {
    EXPECT_EQ(Call(name).kind, MethodReply::Kind::NotImplemented) << name;
  }
  // The last entry is a map whose key is an integer, so looking up names in it must cope with keys
  // that are not strings.
  const Value oddArguments[] = {Value(), Value("text"), Value(ValueList{Value(1)}), Value(int32_t{3}),
                                Value(ValueMap{{Value(int32_t{1}), Value(true)}})};
  // An error reply also passes, since some of these methods need arguments they do not get here.
  // What must not happen is a reply of another kind, such as NotImplemented.
  for (const char* name : {"attachSource", "detachSource", "setActiveSource", "createPreviewTexture",
                           "setPreviewEnabled", "setPreviewMaxSide", "configure", "setOverlay", "setBackgroundImage",
                           "setPlaceholder", "stopVirtualCamera", "startRecording", "stopRecording", "snapshot",
                           "loadSegmenter", "stats"}) {
    for (const Value& args : oddArguments) {
      const MethodReply reply = channel_->invoke(name, args);
      EXPECT_TRUE(reply.kind == MethodReply::Kind::Success || reply.kind == MethodReply::Kind::Error) << name;
    }
  }
}

TEST_F(PluginWithHookTest, AttachDetachAndTheActiveSource) {
  EXPECT_FALSE(Attach(-1));
  // The id is given as text, which is not read as a number, so the call is refused like the one
  // with no arguments.
  EXPECT_EQ(Call("attachSource", ValueMap{{"textureId", "3"}}).value, Value(false));
  EXPECT_EQ(Call("attachSource").value, Value(false));
  EXPECT_EQ(sinkCount_(), 0);

  EXPECT_TRUE(Attach(7));
  // The double 7.0 names the same source as the integer 7, so there is still one sink.
  EXPECT_TRUE(Call("attachSource", ValueMap{{"textureId", 7.0}}).value == Value(true));  // again: one source
  EXPECT_EQ(sinkCount_(), 1);
  EXPECT_TRUE(Attach(9));
  EXPECT_TRUE(Attach(3));
  // Ids 9 and 3 came later, and 3 is smaller, yet 7 stays active: attaching does not move the
  // active source once there is one.
  EXPECT_EQ(Key(Call("stats"), "activeSource"), Value(int64_t{7}));  // the first attached
  // Only a source whose pictures are used has a sink: the active one ...
  const auto frame = SolidBgra(4, 4, 16, 1, 2, 3);
  EXPECT_EQ(sinkCount_(), 1);
  // The result of deliver_ tells whether the id has a sink, so it shows directly which sources are
  // tapped.
  EXPECT_TRUE(deliver_(7, frame.data(), 4, 4, 16, 0));
  EXPECT_FALSE(deliver_(9, frame.data(), 4, 4, 16, 0));

  // Switching moves the sink: 9 gains one and 7 loses its own, although both stay attached.
  Call("setActiveSource", ValueMap{{"textureId", int32_t{9}}});
  EXPECT_TRUE(deliver_(9, frame.data(), 4, 4, 16, 0));
  EXPECT_FALSE(deliver_(7, frame.data(), 4, 4, 16, 0));
  // ... and the picture-in-picture one.
  Call("configure", ValueMap{{"pipSource", int64_t{7}}});
  // Source 9 is active and 7 is the inset, so both are tapped, while 3 is attached but unused.
  EXPECT_EQ(sinkCount_(), 2);
  EXPECT_TRUE(deliver_(7, frame.data(), 4, 4, 16, 0));
  EXPECT_FALSE(deliver_(3, frame.data(), 4, 4, 16, 0));

  Call("detachSource", ValueMap{{"textureId", int32_t{9}}});
  EXPECT_EQ(Key(Call("stats"), "activeSource"), Value(int64_t{3}));  // smallest remaining
  // Detaching 9 removed its sink, and 3 gained one by becoming active. With 7 still the inset, the
  // count stays at 2.
  EXPECT_EQ(sinkCount_(), 2);
  EXPECT_TRUE(deliver_(3, frame.data(), 4, 4, 16, 0));
  EXPECT_FALSE(deliver_(9, frame.data(), 4, 4, 16, 0));
  // No source has the id -1, so this ends the picture-in-picture use of 7 and leaves only the
  // active 3 tapped.
  Call("configure", ValueMap{{"pipSource", int64_t{-1}}});
  EXPECT_EQ(sinkCount_(), 1);
  Call("detachSource", ValueMap{{"textureId", int32_t{3}}});
  Call("detachSource", ValueMap{{"textureId", int32_t{7}}});
  EXPECT_EQ(Key(Call("stats"), "activeSource"), Value(int64_t{-1}));
  EXPECT_EQ(sinkCount_(), 0);
  // "frameTap" says that the hook was found, not that a sink is installed: it is true here with a
  // sink count of 0.
  EXPECT_EQ(Key(Call("stats"), "frameTap"), Value(true));
}

TEST_F(PluginWithHookTest, FramesThroughTheHookReachThePreviewTexture) {
  // Atomic because the listener may run on a thread other than the one that reads the count.
  std::atomic<int> marks{0};
  const int64_t texture = StartPreview(11);
  engine_->textures().setFrameListener([&](int64_t id) {
    if (id == texture) marks.fetch_add(1);
  });
  EXPECT_EQ(Call("createPreviewTexture").value, Value(texture));  // same id every time

  // A 10 x 6 frame with padded rows, rotated 90 degrees: output size is still the configured one.
  const auto frame = SolidBgra(10, 6, 10 * 4 + 8, 30, 60, 90);
  // The row length is 48 bytes for 40 bytes of pixels. Reading the rows as if they were packed
  // would take the padding for picture.
  ASSERT_TRUE(deliver_(11, frame.data(), 10, 6, 10 * 4 + 8, 90));
  // SolidBgra takes blue, green, red and PreviewShows takes red, green, blue, hence 30, 60, 90
  // against 90, 60, 30. Pixel (127, 63) is the last one of the 128 x 64 output, so the picture
  // reaches the far corner.
  ASSERT_TRUE(WaitUntil([&] { return PreviewShows(texture, 90, 60, 30, 127, 63); }));
  size_t w = 0, h = 0;
  uint8_t px[4];
  ASSERT_TRUE(ReadPreview(texture, w, h, px));
  EXPECT_EQ(w, 128u);
  EXPECT_EQ(h, 64u);
  EXPECT_GT(marks.load(), 0);
  const MethodReply stats = Call("stats");
  // The source size is reported as delivered, 10 x 6, and not swapped for the 90 degree rotation.
  EXPECT_EQ(Key(stats, "sourceWidth"), Value(int32_t{10}));
  EXPECT_EQ(Key(stats, "sourceHeight"), Value(int32_t{6}));
  EXPECT_EQ(Key(stats, "activeSource"), Value(int64_t{11}));

  // Longest side limits, then "no limit" for a negative value.
  Call("setPreviewMaxSide", ValueMap{{"maxSide", int32_t{32}}});
  ASSERT_TRUE(deliver_(11, frame.data(), 10, 6, 10 * 4 + 8, 0));
  // The limit applies to the longer side and keeps the shape: 128 x 64 with a limit of 32 is
  // divided by 4, giving 32 x 16.
  ASSERT_TRUE(WaitUntil([&] { return ReadPreview(texture, w, h, px) && w == 32 && h == 16; }));
  Call("setPreviewMaxSide", ValueMap{{"maxSide", int32_t{-5}}});
  ASSERT_TRUE(deliver_(11, frame.data(), 10, 6, 10 * 4 + 8, 0));
  ASSERT_TRUE(WaitUntil([&] { return ReadPreview(texture, w, h, px) && w == 128; }));

  // Disabled preview keeps its picture; creating the texture again re-enables it.
  Call("setPreviewEnabled", ValueMap{{"enabled", false}});
  const auto blue = SolidBgra(10, 6, 40, 255, 0, 0);
  ASSERT_TRUE(deliver_(11, blue.data(), 10, 6, 40, 0));
  // That nothing changes cannot be waited for, so the pause gives a wrongly rendered blue frame
  // time to appear before the old colour is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(PreviewShows(texture, 90, 60, 30));
  Call("createPreviewTexture");
  ASSERT_TRUE(deliver_(11, blue.data(), 10, 6, 40, 0));
  EXPECT_TRUE(WaitUntil([&] { return PreviewShows(texture, 0, 0, 255); }));
}

TEST_F(PluginWithHookTest, OddFramesAreSafe) {
  const int64_t texture = StartPreview(4, 64, 64);
  // The rows cover a single pixel, a very wide frame, row lengths that are not a multiple of 4 (13
  // and 29), rotations of 45 and -90, a row shorter than its pixels (3 bytes where 2 pixels need
  // 8) and a width of 0.
  struct Frame {
    int32_t w, h, stride, rotation;
  } frames[] = {{1, 1, 4, 0}, {16384, 16, 16384 * 4, 270}, {3, 5, 13, 45}, {7, 3, 29, -90}, {2, 2, 3, 0}, {0, 4, 0, 0}};
  for (const Frame& f : frames) {
    // Keeps the buffer's row length above zero for the last entry, while deliver_ below still gets
    // the original stride of 0.
    const int32_t stride = std::max(f.stride, 1);
    // Only whole pixels that fit in the row are painted: with a stride of 3 that is 3 / 4 = 0
    // pixels, so the helper does not write past the row.
    const auto pixels = SolidBgra(std::min(f.w, stride / 4), f.h, stride, 9, 9, 9);
    ASSERT_TRUE(deliver_(4, pixels.data(), f.w, f.h, f.stride, f.rotation));
  }
  // An ordinary frame has to show up afterwards, which proves that the odd ones did not stop the
  // pipeline.
  const auto last = SolidBgra(2, 2, 8, 1, 2, 3);
  ASSERT_TRUE(deliver_(4, last.data(), 2, 2, 8, 0));
  EXPECT_TRUE(WaitUntil([&] { return PreviewShows(texture, 3, 2, 1); }));
}

TEST_F(PluginWithHookTest, OverlayBackgroundAndPlaceholderArguments) {
  const int64_t texture = StartPreview(2, 64, 64);
  // The 4 x 4 red square placed at (1, 1) covers pixels 1 to 4 on both axes, so (2, 2) lies inside
  // it and (0, 0) outside.
  Call("setOverlay", ValueMap{{"rgba", SolidRgba(4, 4, 255, 0, 0)}, {"width", 4}, {"height", 4}, {"x", 1}, {"y", 1}});
  const auto black = SolidBgra(8, 8, 32, 0, 0, 0);
  ASSERT_TRUE(deliver_(2, black.data(), 8, 8, 32, 0));
  ASSERT_TRUE(WaitUntil([&] { return PreviewShows(texture, 255, 0, 0, 2, 2); }));
  EXPECT_TRUE(PreviewShows(texture, 0, 0, 0, 0, 0));

  // Too few bytes for the size removes the overlay.
  Call("setOverlay", ValueMap{{"rgba", SolidRgba(4, 3, 255, 0, 0)}, {"width", 4}, {"height", 4}});
  ASSERT_TRUE(deliver_(2, black.data(), 8, 8, 32, 0));
  EXPECT_TRUE(WaitUntil([&] { return PreviewShows(texture, 0, 0, 0, 2, 2); }));

  // The size -4 x -4 multiplies out to exactly the 64 bytes supplied, so the product alone cannot
  // reject it. A width of 1 << 33 would become 0 if cut to 32 bits. The order matters: 3 x 3 with
  // 36 bytes fits and comes last, so it is the image each method is left with, and the steps below
  // rely on it.
  for (const char* method : {"setOverlay", "setBackgroundImage", "setPlaceholder"}) {
    for (const auto& [w, h, bytes] : std::vector<std::tuple<int64_t, int64_t, size_t>>{
             {16384, 16, 100}, {-4, -4, 64}, {int64_t{1} << 33, 2, 64}, {1, 1, 4}, {3, 3, 36}}) {
      EXPECT_TRUE(Call(method, ValueMap{{"rgba", engine::Bytes(bytes, 7)}, {"width", w}, {"height", h}}).ok()) << method;
    }
  }
  // Chroma key on a green frame shows the background: first the last valid
  // background image (3 x 3 of value 7), then, once it is cleared, the colour.
  Call("setOverlay");
  // The overlay was cleared just before, as the loop had left one that could cover the checked
  // pixel.
  Call("configure", ValueMap{{"background", ValueMap{{"mode", int32_t{2}}}}, {"chroma", ValueMap{{"enabled", true}}}});
  const auto green = SolidBgra(8, 8, 32, 0, 255, 0);
  ASSERT_TRUE(deliver_(2, green.data(), 8, 8, 32, 0));
  EXPECT_TRUE(WaitUntil([&] { return PreviewShows(texture, 7, 7, 7, 2, 2); }));
  // 10 bytes are too few for 2 x 2 pixels, which need 16, so this call clears the image.
  Call("setBackgroundImage", ValueMap{{"rgba", engine::Bytes(10, 1)}, {"width", 2}, {"height", 2}});
  ASSERT_TRUE(deliver_(2, green.data(), 8, 8, 32, 0));
  // No background colour was configured, so 20, 20, 24 is the default one.
  EXPECT_TRUE(WaitUntil([&] { return PreviewShows(texture, 20, 20, 24, 2, 2); }));
}

TEST_F(PluginWithHookTest, ErrorsCarryTheirCodesAndMessages) {
  // Another argument is present, so the error is about the missing path and not about an empty
  // call.
  MethodReply reply = Call("startRecording", ValueMap{{"fps", int32_t{30}}});
  EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
  EXPECT_EQ(reply.code, "record");
  EXPECT_EQ(reply.message, "path is required");

  // No source is attached in this test, so there is no picture to save.
  reply = Call("snapshot", ValueMap{{"path", "/tmp/never.png"}});
  EXPECT_EQ(reply.code, "snapshot");
  EXPECT_EQ(reply.message, "No frame yet");

  reply = Call("loadSegmenter", ValueMap{{"path", "/nonexistent/model.onnx"}});
  EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
  EXPECT_EQ(reply.code, "segmenter");
  EXPECT_FALSE(reply.message.empty());
  // A failed load leaves the segmenter reported as not loaded.
  EXPECT_EQ(Key(Call("stats"), "segmenter"), Value(false));

  const MethodReply status = Call("virtualCameraStatus");
  ASSERT_TRUE(status.ok());
  for (const char* key : {"loaded", "registered", "running", "connected"}) EXPECT_TRUE(Key(status, key).is<bool>());
  EXPECT_TRUE(Key(status, "dllPath").is<std::string>());
  EXPECT_EQ(Key(status, "running"), Value(false));
  // These answers apply only where the camera library is absent, so the block is skipped when it
  // is loaded. Registering then returns a number as its value, while starting returns an error
  // reply.
  if (Key(status, "loaded") == Value(false)) {
    EXPECT_EQ(Call("registerVirtualCamera").value, Value(int64_t{-2147024770}));
    reply = Call("startVirtualCamera");
    EXPECT_EQ(reply.code, "vcam");
    EXPECT_EQ(reply.message, "OmviaCamera.dll not found next to the app");
  }
}

TEST_F(PluginWithHookTest, SnapshotAndStatsAfterFrames) {
  StartPreview(8, 64, 64);
  const auto frame = SolidBgra(8, 8, 32, 10, 20, 30);
  const auto start = std::chrono::steady_clock::now();
  // Frames arrive about every 10 ms for 300 ms, so the rate and timing figures checked below have
  // something to measure.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    ASSERT_TRUE(deliver_(8, frame.data(), 8, 8, 32, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const MethodReply stats = Call("stats");
  ASSERT_TRUE(stats.ok());
  ASSERT_TRUE(stats.value.is<ValueMap>());
  // The twelve keys checked by kind below and "activeSource" make 13. A new key in "stats" has to
  // raise this number.
  EXPECT_EQ(stats.value.as<ValueMap>().size(), 13u);
  for (const char* key : {"inFps", "outFps", "processMs", "recordSeconds"}) EXPECT_TRUE(Key(stats, key).is<double>()) << key;
  for (const char* key : {"sourceWidth", "sourceHeight"}) EXPECT_TRUE(Key(stats, key).is<int32_t>()) << key;
  EXPECT_TRUE(Key(stats, "recordError").is<std::string>());
  for (const char* key : {"vcamRunning", "vcamConnected", "recording", "segmenter", "frameTap"})
    EXPECT_TRUE(Key(stats, key).is<bool>()) << key;
  EXPECT_GT(Key(stats, "inFps").as<double>(), 0);
  EXPECT_GT(Key(stats, "processMs").as<double>(), 0);

  // The process id in the name keeps test runs at the same time from writing to one file.
  const auto path = std::filesystem::temp_directory_path() / ("omvia-channel-" + std::to_string(::getpid()) + ".png");
  const MethodReply reply = Call("snapshot", ValueMap{{"path", path.string()}});
  EXPECT_EQ(reply.value, Value(true)) << reply.message;
  std::ifstream file(path, std::ios::binary);
  // A PNG file starts with the byte 0x89 followed by "PNG". Reading it right after the reply also
  // shows that the file is written before the call answers.
  EXPECT_EQ(file.get(), 0x89);
  EXPECT_EQ(file.get(), 'P');
  std::filesystem::remove(path);
}

TEST_F(PluginWithHookTest, ShutdownRemovesSinksTextureAndChannelWhileFramesArrive) {
  const int64_t texture = StartPreview(21, 64, 64);
  // Attached but not active, so this source has no sink when the shutdown comes.
  ASSERT_TRUE(Attach(22));
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread sender([&] {
    const auto frame = SolidBgra(32, 32, 128, 1, 1, 1);
    // The loop count is a limit, so the thread ends even if stop is never set.
    for (int i = 0; i < 100000 && !stop.load(); ++i) {
      if (deliver_(21, frame.data(), 32, 32, 128, 0)) delivered.fetch_add(1);
    }
  });
  std::thread reader([&] {
    size_t w, h;
    uint8_t px[4];
    for (int i = 0; i < 100000 && !stop.load(); ++i) ReadPreview(texture, w, h, px);
  });
  // Shutdown starts only after more than 20 frames got through, so the sender is known to be
  // running by then.
  ASSERT_TRUE(WaitUntil([&] { return delivered.load() > 20; }));
  // Each sink holds a pointer to the pipeline, so all must be removed before it is destroyed, even
  // with a delivery under way.
  engine_->shutdown();
  EXPECT_EQ(sinkCount_(), 0);
  EXPECT_FALSE(engine_->textures().contains(texture));
  // With the plug-in gone nobody answers on the channel, which is a different reply from
  // NotImplemented for an unknown method.
  EXPECT_EQ(Call("stats").kind, MethodReply::Kind::MissingPlugin);
  const auto frame = SolidBgra(4, 4, 16, 1, 1, 1);
  EXPECT_FALSE(deliver_(21, frame.data(), 4, 4, 16, 0));
  // Set only after the checks, so that both threads can keep calling in while the plug-in goes
  // away.
  stop.store(true);
  sender.join();
  reader.join();
}

}  // namespace
