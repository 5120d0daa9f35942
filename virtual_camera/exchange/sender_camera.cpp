/*
 * Creates the shared frame area and publishes pictures into it for receivers. Create checks the
 * format, makes the area and initialises its header; the constructor then starts one thread that
 * bumps the sender heartbeat and one that watches the receivers' byte. SendFrame waits for its
 * time slot and then writes, while the connection calls combine the header's connection byte with
 * the monitor's verdict.
 */
#include "sender_camera.h"

#include <cstring>

#include "frame_header.h"

namespace omvia {

std::unique_ptr<SenderCamera> SenderCamera::Create(int width, int height, float frameRate,
                                                   const ExchangeSettings& settings) {
  auto mutex = NamedMutex::OpenOrCreate(settings.mutexName);
  if (!mutex || !IsValidSenderFormat(width, height, frameRate)) return nullptr;
  auto area = SharedArea::CreateNew(settings.memoryName, kFrameHeaderSize + PictureBytes(width, height));
  if (!area) return nullptr;
  {
    MutexGuard lock(*mutex);
    FrameHeader(area->Data()).Initialize(static_cast<uint16_t>(width), static_cast<uint16_t>(height), frameRate);
  }
  return std::unique_ptr<SenderCamera>(new SenderCamera(std::move(mutex), std::move(area), settings));
}

SenderCamera::SenderCamera(std::unique_ptr<NamedMutex> mutex, std::unique_ptr<SharedArea> area,
                           const ExchangeSettings& settings)
    : mutex_(std::move(mutex)), area_(std::move(area)), settings_(settings) {
  NamedMutex* m = mutex_.get();
  uint8_t* data = area_->Data();
  heartbeat_ = Watchdog::CreateHeartbeat(settings_.heartbeatInterval, [m, data] {
    MutexGuard lock(*m);
    FrameHeader(data).BumpSenderHeartbeat();
  });
  monitor_ = Watchdog::CreateMonitor(settings_.heartbeatInterval, settings_.livenessTimeout, [m, data] {
    MutexGuard lock(*m);
    return FrameHeader(data).ReceiverHeartbeat();
  });
  pacing_.Start();
}

// Going inactive first lets waiting receivers leave at their next poll instead of waiting out the
// heartbeat timeout. The lock is dropped before the resets because both threads take it, and
// joining them while holding it could deadlock.
SenderCamera::~SenderCamera() {
  {
    MutexGuard lock(*mutex_);
    FrameHeader(area_->Data()).SetActive(false);
  }
  heartbeat_.reset();
  monitor_.reset();
}

void SenderCamera::SendFrame(const uint8_t* picture) {
  if (!picture) return;
  FrameHeader header(area_->Data());
  float frameRate;
  uint64_t counter;
  {
    MutexGuard lock(*mutex_);
    frameRate = header.FrameRate();
    counter = header.FrameCounter();
  }
  // Waits without the mutex, so heartbeats and readers are not held up for a frame interval.
  pacing_.WaitForSlot(frameRate, counter);
  MutexGuard lock(*mutex_);
  std::memcpy(header.Picture(), picture, PictureBytes(header.Width(), header.Height()));
  // Raised in the same lock as the copy, so a receiver that sees the new number finds the whole
  // picture.
  header.SetFrameCounter(header.FrameCounter() + 1);
}

bool SenderCamera::IsConnected() {
  uint8_t connection;
  {
    MutexGuard lock(*mutex_);
    connection = FrameHeader(area_->Data()).Connection();
  }
  if (connection == kNoReceiverYet) return false;
  if (connection == kConnectedUnchecked) return true;
  return monitor_->Alive();
}

bool SenderCamera::WaitForConnection(float timeoutSeconds) {
  IntervalTimer timer;
  for (;;) {
    if (IsConnected()) return true;
    if (timeoutSeconds > 0.0f && timer.ElapsedSeconds() >= timeoutSeconds) return false;
    PreciseSleep(0.001);
  }
}

}  // namespace omvia
