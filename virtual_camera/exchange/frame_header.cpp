/*
 * Reads and writes the fields of the shared frame area at fixed byte offsets, and decides which
 * formats and headers are acceptable. A sender has its format checked, then lays down a fresh
 * header with Initialize; a receiver runs IsValidHeader before it uses the sizes stored there.
 * Both checks share one rule for a side length.
 */
#include "frame_header.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace omvia {

static_assert(std::endian::native == std::endian::little, "the frame header is stored little-endian");

namespace {

// Copying through memcpy keeps the read valid at any alignment.
template <typename T>
T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void Store(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

bool IsValidSide(int side) { return side >= 1 && side <= kMaxFrameSide && side % 4 == 0; }

}  // namespace

uint32_t FrameHeader::ImageOffset() const { return Load<uint32_t>(area_); }
uint16_t FrameHeader::Width() const { return Load<uint16_t>(area_ + 4); }
uint16_t FrameHeader::Height() const { return Load<uint16_t>(area_ + 6); }
float FrameHeader::FrameRate() const { return Load<float>(area_ + 8); }
uint64_t FrameHeader::FrameCounter() const { return Load<uint64_t>(area_ + 16); }
void FrameHeader::SetFrameCounter(uint64_t value) { Store(area_ + 16, value); }

void FrameHeader::Initialize(uint16_t width, uint16_t height, float frameRate) {
  Store<uint32_t>(area_, kFrameHeaderSize);
  Store(area_ + 4, width);
  Store(area_ + 6, height);
  Store(area_ + 8, frameRate);
  area_[12] = 1;
  area_[13] = kNoReceiverYet;
  area_[14] = 0;
  area_[15] = 0;
  SetFrameCounter(0);
}

bool IsValidSenderFormat(int width, int height, float frameRate) {
  return IsValidSide(width) && IsValidSide(height) && frameRate >= 0.0f;
}

bool IsValidHeader(const uint8_t* area, size_t regionSize) {
  if (regionSize < kFrameHeaderSize) return false;
  FrameHeader header(const_cast<uint8_t*>(area));
  const float rate = header.FrameRate();
  // Written as a negation so that a NaN rate is refused too.
  if (!IsValidSide(header.Width()) || !IsValidSide(header.Height()) || !(rate >= 0.0f)) return false;
  const uint32_t offset = header.ImageOffset();
  // Testing the offset first keeps the subtraction below from wrapping. For 640x480 the picture
  // takes 921600 bytes, so with offset 24 a region of 925696 bytes leaves 925672 and passes.
  if (offset >= regionSize) return false;
  return regionSize - offset >= PictureBytes(header.Width(), header.Height());
}

}  // namespace omvia
