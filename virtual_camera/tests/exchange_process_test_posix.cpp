// The exchange across processes: a sender in a child process, a receiver here;
// the child is killed to show how a dead peer is seen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "frame_header.h"
#include "platform.h"
#include "receiver_view.h"
#include "sender_camera.h"
#include "test_names.h"

namespace omvia {
namespace {

// Forks on construction and returns once `body` has run in the child. The child then sleeps, so
// whatever `body` created stays open until Kill().
class ChildProcess {
 public:
  template <typename Body>
  explicit ChildProcess(Body body) {
    int fds[2];
    // On failure pid_ stays -1 and ready_ false: Ready() reports it and Kill() does nothing.
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      body();
      const char ready = 'r';
      (void)!::write(fds[1], &ready, 1);
      ::sleep(20);  // killed by the test long before
      ::_exit(0);
    }
    ::close(fds[1]);
    char ready = 0;
    // With the parent's write end closed, a child that dies inside `body` gives end of file here:
    // read returns 0 and Ready() is false instead of the test hanging.
    ready_ = pid_ > 0 && ::read(fds[0], &ready, 1) == 1;
    ::close(fds[0]);
  }
  ~ChildProcess() { Kill(); }
  bool Ready() const { return ready_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Makes the destructor's Kill() harmless after a test has already killed the child.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Builds the POSIX object name: "Omvia Test process 42/SharedMemory" becomes
// "/Omvia_Test_process_42_SharedMemory".
std::string ShmName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out += (c == '/' || c == ' ') ? '_' : c;
  return out;
}

TEST(ExchangeAcrossProcesses, ReceiverReadsTheChildsPictureAndNoticesItsDeath) {
  const ExchangeSettings settings = FastTestSettings("process");
  const int width = 12, height = 4;
  std::vector<uint8_t> picture(PictureBytes(width, height));
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i);

  ChildProcess child([&] {
    // Static, so the sender outlives the lambda; a local one would be deleted before the parent is
    // told to go on.
    static std::unique_ptr<SenderCamera> sender = SenderCamera::Create(width, height, 0, settings);
    if (sender) sender->SendFrame(picture.data());
  });
  ASSERT_TRUE(child.Ready());
  auto receiver = ReceiverView::Open(settings);
  ASSERT_TRUE(receiver);
  EXPECT_TRUE(receiver->WaitForNewFrame(0, 0));
  std::vector<uint8_t> bitmap(BitmapStride(width) * height);
  EXPECT_EQ(receiver->ReadBitmap(bitmap.data(), bitmap.size()), 1u);
  // The bitmap is bottom-up, so its first bytes are the picture's last row.
  EXPECT_EQ(0, memcmp(bitmap.data(), picture.data() + (height - 1) * width * 3, width * 3));

  child.Kill();
  // Still marked active, but the heartbeat stopped: the wait reports the sender gone.
  EXPECT_TRUE(receiver->IsActive());
  EXPECT_FALSE(receiver->WaitForNewFrame(1, 0));
  ::shm_unlink(ShmName(settings.memoryName).c_str());
  RemoveTestObjects(settings);
}

TEST(ExchangeAcrossProcesses, MutexOfADeadHolderIsTakenOver) {
  const ExchangeSettings settings = FastTestSettings("abandoned");
  ChildProcess child([&] {
    static auto mutex = NamedMutex::OpenOrCreate(settings.mutexName);
    // Never unlocked: the child is killed while it holds the mutex.
    mutex->Lock();
  });
  ASSERT_TRUE(child.Ready());
  child.Kill();
  auto mutex = NamedMutex::OpenOrCreate(settings.mutexName);
  ASSERT_TRUE(mutex);
  // The real check is that this call returns although the last holder never released the mutex.
  mutex->Lock();
  mutex->Unlock();
  RemoveTestObjects(settings);
}

}  // namespace
}  // namespace omvia
