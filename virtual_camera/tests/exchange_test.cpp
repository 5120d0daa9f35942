// The shared-memory frame exchange between a sender and receivers, on the
// platform's own named objects, with short liveness timings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_header.h"
#include "platform.h"
#include "receiver_view.h"
#include "sender_camera.h"
#include "test_names.h"

namespace omvia {
namespace {

// The tests here use the same object names, so each must let go of its senders and receivers
// before the next begins. They are locals of the test body and are destroyed before TearDown
// removes the lock file.
class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeSettings settings = FastTestSettings("exchange");
  void TearDown() override { RemoveTestObjects(settings); }
};

// The step of 7 wraps modulo 256, so neighbouring bytes differ: seed 3 gives 3, 10, 17 and so on.
std::vector<uint8_t> Picture(int width, int height, uint8_t seed) {
  std::vector<uint8_t> picture(PictureBytes(width, height));
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(seed + i * 7);
  return picture;
}

// Polls every 2 ms until the predicate holds. The last call after the deadline gives a condition
// that came true during the final sleep one more chance.
template <typename Predicate>
bool Eventually(Predicate predicate, double seconds = 3.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return predicate();
}

// Sizes must be multiples of 4: 642 and 362 both leave 2. 16388 is a multiple of 4 but lies one
// step above the largest accepted width, 16384. Rate 0 is valid, a negative rate is not.
TEST_F(ExchangeTest, CreateAcceptsOnlyValidFormats) {
  struct Case {
    int width, height;
    float rate;
    bool accepted;
  } cases[] = {
      {0, 360, 0, false},      {16388, 360, 0, false}, {642, 360, 0, false}, {640, 362, 0, false},
      {640, 360, -1, false},   {640, 0, 0, false},     {640, 360, 0, true},  {4, 4, 30, true},
      {16384, 4, 0, true},
  };
  for (const Case& c : cases) {
    // Destroyed at the end of each pass; a camera still alive would make the next valid case fail
    // as a second sender.
    auto camera = SenderCamera::Create(c.width, c.height, c.rate, settings);
    EXPECT_EQ(camera != nullptr, c.accepted) << c.width << "x" << c.height << " @" << c.rate;
  }
}

TEST_F(ExchangeTest, SecondSenderIsRefusedWhileOneIsAlive) {
  auto first = SenderCamera::Create(64, 32, 0, settings);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SenderCamera::Create(64, 32, 0, settings));
  // No pause follows, so the test expects deletion to free the names at once, without waiting out
  // the 0.1 s liveness timeout.
  first.reset();
  EXPECT_TRUE(SenderCamera::Create(64, 32, 0, settings));
}

TEST_F(ExchangeTest, ReceiverSeesTheSendersFormatAndState) {
  EXPECT_FALSE(ReceiverView::Open(settings)) << "no sender yet";
  auto sender = SenderCamera::Create(320, 240, 25, settings);
  ASSERT_TRUE(sender);
  auto receiver = ReceiverView::Open(settings);
  ASSERT_TRUE(receiver);
  EXPECT_EQ(receiver->Width(), 320);
  EXPECT_EQ(receiver->Height(), 240);
  EXPECT_FLOAT_EQ(receiver->FrameRate(), 25);
  EXPECT_TRUE(receiver->IsActive());
  // The receiver keeps its view of the memory after the sender has gone and must read the inactive
  // state from it.
  sender.reset();
  EXPECT_FALSE(receiver->IsActive());
}

TEST_F(ExchangeTest, ConnectionFollowsTheReceiversHeartbeat) {
  auto sender = SenderCamera::Create(64, 32, 0, settings);
  ASSERT_TRUE(sender);
  EXPECT_FALSE(sender->IsConnected());
  // With no receiver, a limited wait must come back false after its 50 ms.
  EXPECT_FALSE(sender->WaitForConnection(0.05f));
  auto receiver = ReceiverView::Open(settings);
  ASSERT_TRUE(receiver);
  // The sender's monitor notices the receiver's first heartbeat on its next look.
  EXPECT_TRUE(Eventually([&] { return sender->IsConnected(); })) << "not connected after the receiver opened";
  // The sender may notice the loss only after a delay, so this is polled like the connection
  // above.
  receiver.reset();
  EXPECT_TRUE(Eventually([&] { return !sender->IsConnected(); })) << "still connected after the receiver left";
}

TEST_F(ExchangeTest, WaitForConnectionWithoutLimitReturnsWhenAReceiverOpens) {
  auto sender = SenderCamera::Create(64, 32, 0, settings);
  ASSERT_TRUE(sender);
  // Declared outside the thread so that the receiver stays open after the lambda ends. It is read
  // only after join(), which keeps the two threads from touching it at once.
  std::unique_ptr<ReceiverView> receiver;
  std::thread opener([&] {
    // The delay makes it likely that the sender is already waiting when the receiver opens, so the
    // wake-up is tested and not just the state on entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    receiver = ReceiverView::Open(settings);
  });
  // 0 means no time limit here, unlike the 0.05 s wait in the test above.
  EXPECT_TRUE(sender->WaitForConnection(0));
  opener.join();
  EXPECT_TRUE(receiver);
}

TEST_F(ExchangeTest, BitmapIsBottomUpWithTheFirstRowOnTop) {
  const int width = 8, height = 4;
  auto sender = SenderCamera::Create(width, height, 0, settings);
  auto receiver = ReceiverView::Open(settings);
  ASSERT_TRUE(sender && receiver);
  std::vector<uint8_t> picture(PictureBytes(width, height), 0);
  for (int x = 0; x < width; ++x) {
    picture[x * 3 + 2] = 255;                                      // first row red
    // The size of the first height - 1 rows is also the offset of the last row: 8 * 3 * 3 = 72
    // bytes.
    picture[PictureBytes(width, height - 1) + x * 3 + 0] = 255;    // last row blue
  }
  sender->SendFrame(picture.data());
  // The filler 0xAB is neither 0 nor 255, so a byte that was never written cannot pass the checks
  // below.
  std::vector<uint8_t> bitmap(BitmapStride(width) * height, 0xAB);
  EXPECT_EQ(receiver->ReadBitmap(bitmap.data(), bitmap.size()), 1u);
  const size_t stride = BitmapStride(width);
  EXPECT_EQ(bitmap[0], 255);  // bottom bitmap row: blue
  EXPECT_EQ(bitmap[2], 0);
  EXPECT_EQ(bitmap[(height - 1) * stride + 0], 0);  // top bitmap row: red
  EXPECT_EQ(bitmap[(height - 1) * stride + 2], 255);
  for (int row = 0; row < height; ++row) {
    // Bitmap row 0 is matched with picture row 3, row 1 with row 2, and so on. Only the width * 3
    // picture bytes are compared, not any padding up to the stride.
    EXPECT_EQ(0, std::memcmp(bitmap.data() + row * stride, picture.data() + (height - 1 - row) * width * 3, width * 3));
  }
  // 0 cannot be mistaken for a picture number, since the first picture sent is number 1.
  EXPECT_EQ(receiver->ReadBitmap(bitmap.data(), bitmap.size() - 1), 0u) << "short destination must be refused";
}

TEST_F(ExchangeTest, WaitForNewFrameReportsNewPicturesTimeoutsAndLoss) {
  auto sender = SenderCamera::Create(16, 8, 0, settings);
  auto receiver = ReceiverView::Open(settings);
  ASSERT_TRUE(sender && receiver);
  EXPECT_TRUE(receiver->WaitForNewFrame(0, 0.02)) << "alive sender, nothing new: time-out counts as success";
  auto picture = Picture(16, 8, 3);
  sender->SendFrame(picture.data());
  // Sent twice before any read: the receiver gets the newest picture, number 2, and not a queue
  // starting at 1.
  sender->SendFrame(picture.data());
  std::vector<uint8_t> bitmap(BitmapStride(16) * 8);
  EXPECT_TRUE(receiver->WaitForNewFrame(1, 0));
  EXPECT_EQ(receiver->ReadBitmap(bitmap.data(), bitmap.size()), 2u);
  sender.reset();
  // Without a time limit, only a new picture or the loss of the sender can end this wait.
  EXPECT_FALSE(receiver->WaitForNewFrame(2, 0)) << "a deleted sender must end the wait";
}

TEST_F(ExchangeTest, PacingKeepsTheAnnouncedFrameRate) {
  auto sender = SenderCamera::Create(16, 8, 50, settings);
  ASSERT_TRUE(sender);
  auto picture = Picture(16, 8, 1);
  const auto start = std::chrono::steady_clock::now();
  // 55 ms leaves 5 ms of slack below the nominal 60. There is no upper bound, because a busy
  // machine may stretch the sleeps.
  for (int i = 0; i < 4; ++i) sender->SendFrame(picture.data());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Three intervals of 20 ms after the first picture; sleeps never end early.
  EXPECT_GE(elapsed, std::chrono::milliseconds(55));
}

TEST_F(ExchangeTest, CorruptHeadersAreTreatedAsNoSender) {
  // Each case spoils one property. The first four keep the offset at 24, inside the 4096-byte
  // region, so the size or rate must cause the refusal: 4096 x 4096 x 3 is about 50 million bytes.
  struct Case {
    const char* what;
    uint32_t offset;
    uint16_t width, height;
    float rate;
  } cases[] = {
      {"width not a multiple of 4", 24, 642, 4, 0},
      {"zero height", 24, 4, 0, 0},
      {"negative frame rate", 24, 4, 4, -5},
      {"picture larger than the region", 24, 4096, 4096, 0},
      {"offset outside the region", 1u << 30, 4, 4, 0},
  };
  for (const Case& c : cases) {
    // Released at the end of each pass, so the next case can create the area under the same name
    // again.
    auto area = SharedArea::CreateNew(settings.memoryName, 4096);
    ASSERT_TRUE(area);
    FrameHeader header(area->Data());
    header.Initialize(c.width, c.height, c.rate);
    // Initialize() takes no offset, so the case's value is written over the first four bytes of
    // the header afterwards.
    std::memcpy(area->Data(), &c.offset, 4);
    EXPECT_FALSE(ReceiverView::Open(settings)) << c.what;
  }
}

}  // namespace
}  // namespace omvia
