/*
 * Attaches to a sender's shared area and copies its pictures out. Open validates the header under
 * the mutex, then the constructor caches the format and starts two threads: one watches the
 * sender's heartbeat byte, the other bumps the receiver's. The counter that ReadBitmap returns can
 * be passed to the next WaitForNewFrame to wait for a newer picture. Header and picture are read
 * and written under the named mutex.
 */
#include "receiver_view.h"

#include <cstring>

#include "frame_header.h"
#include "timing.h"

namespace omvia {

std::unique_ptr<ReceiverView> ReceiverView::Open(const ExchangeSettings& settings) {
  auto mutex = NamedMutex::OpenOrCreate(settings.mutexName);
  if (!mutex) return nullptr;
  auto area = SharedArea::OpenExisting(settings.memoryName);
  if (!area) return nullptr;
  {
    MutexGuard lock(*mutex);
    if (!IsValidHeader(area->Data(), area->RegionSize())) return nullptr;
  }
  return std::unique_ptr<ReceiverView>(new ReceiverView(std::move(mutex), std::move(area), settings));
}

ReceiverView::ReceiverView(std::unique_ptr<NamedMutex> mutex, std::unique_ptr<SharedArea> area,
                           const ExchangeSettings& settings)
    : mutex_(std::move(mutex)), area_(std::move(area)) {
  NamedMutex* m = mutex_.get();
  uint8_t* data = area_->Data();
  {
    MutexGuard lock(*m);
    FrameHeader header(data);
    width_ = header.Width();
    height_ = header.Height();
    frameRate_ = header.FrameRate();
  }
  monitor_ = Watchdog::CreateMonitor(settings.heartbeatInterval, settings.livenessTimeout, [m, data] {
    MutexGuard lock(*m);
    return FrameHeader(data).SenderHeartbeat();
  });
  heartbeat_ = Watchdog::CreateHeartbeat(settings.heartbeatInterval, [m, data] {
    MutexGuard lock(*m);
    FrameHeader(data).BumpReceiverHeartbeat();
  });
  MutexGuard lock(*m);
  FrameHeader header(data);
  // kConnectedUnchecked is left alone, because the sender then counts as connected without looking
  // at the receiver heartbeat.
  if (header.Connection() != kConnectedUnchecked) header.SetConnection(kReceiverOpened);
  header.BumpReceiverHeartbeat();
}

ReceiverView::~ReceiverView() {
  // The threads hold raw pointers to the mutex and the area, so they are joined before those
  // members go.
  heartbeat_.reset();
  monitor_.reset();
}

bool ReceiverView::IsActive() {
  MutexGuard lock(*mutex_);
  return FrameHeader(area_->Data()).Active() != 0;
}

bool ReceiverView::WaitForNewFrame(uint64_t lastCounter, double timeoutSeconds) {
  IntervalTimer timer;
  FrameHeader header(area_->Data());
  for (;;) {
    uint8_t active;
    uint64_t counter;
    {
      MutexGuard lock(*mutex_);
      active = header.Active();
      counter = header.FrameCounter();
    }
    // Checked before the counter, so a departed sender gives false even if an unread picture
    // remains.
    if (active == 0 || !monitor_->Alive()) return false;
    if (counter > lastCounter) return true;
    PreciseSleep(0.001);
    if (timeoutSeconds > 0.0 && timer.ElapsedSeconds() >= timeoutSeconds) return true;
  }
}

uint64_t ReceiverView::ReadBitmap(uint8_t* bitmap, size_t bitmapSize) {
  const size_t stride = BitmapStride(width_);
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  if (!bitmap || bitmapSize < stride * static_cast<size_t>(height_)) return 0;
  MutexGuard lock(*mutex_);
  FrameHeader header(area_->Data());
  const uint8_t* picture = header.Picture();
  for (int y = 0; y < height_; ++y) {
    // Flips the rows: at height 480, bitmap row 0 comes from picture row 479.
    const uint8_t* source = picture + static_cast<size_t>(height_ - 1 - y) * rowBytes;
    std::memcpy(bitmap + static_cast<size_t>(y) * stride, source, rowBytes);
  }
  // Read under the same lock as the copy, so the number belongs to the picture just copied.
  return header.FrameCounter();
}

}  // namespace omvia
