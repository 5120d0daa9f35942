// The 24-byte header at the start of the shared frame area, followed by one
// picture of width x height x 3 bytes (blue, green, red; top row first; no row
// padding). All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace omvia {

inline constexpr uint32_t kFrameHeaderSize = 24;
inline constexpr int kMaxFrameSide = 16384;

// Values of the connection byte.
inline constexpr uint8_t kNoReceiverYet = 0;
inline constexpr uint8_t kConnectedUnchecked = 1;
inline constexpr uint8_t kReceiverOpened = 2;

// Field accessors over a mapped area; the caller holds the exchange mutex.
class FrameHeader {
 public:
  explicit FrameHeader(uint8_t* area) : area_(area) {}

  uint32_t ImageOffset() const;
  uint16_t Width() const;
  uint16_t Height() const;
  float FrameRate() const;
  uint8_t Active() const { return area_[12]; }
  uint8_t Connection() const { return area_[13]; }
  uint8_t SenderHeartbeat() const { return area_[14]; }
  uint8_t ReceiverHeartbeat() const { return area_[15]; }
  uint64_t FrameCounter() const;

  // Writes a fresh header for a new sender.
  void Initialize(uint16_t width, uint16_t height, float frameRate);
  void SetActive(bool active) { area_[12] = active ? 1 : 0; }
  void SetConnection(uint8_t value) { area_[13] = value; }
  void BumpSenderHeartbeat() { ++area_[14]; }
  void BumpReceiverHeartbeat() { ++area_[15]; }
  void SetFrameCounter(uint64_t value);

  uint8_t* Picture() { return area_ + ImageOffset(); }

 private:
  uint8_t* area_;
};

// Sizes a sender may announce: 1..16384, multiples of 4, frame rate >= 0.
bool IsValidSenderFormat(int width, int height, float frameRate);

// Checks a header read from a region of regionSize bytes before a receiver uses it.
bool IsValidHeader(const uint8_t* area, size_t regionSize);

inline size_t PictureBytes(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

// Row length of a 24-bit device-independent bitmap: width x 3 rounded up to 4.
inline size_t BitmapStride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

}  // namespace omvia
