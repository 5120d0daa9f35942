// The other process of the exchange tests.
//   receive   opens the camera as a receiver, waits for a picture whose first
//             row is red and last row blue, checks the bottom-up bitmap
//             (exit 0 when right), then stays 300 ms
//   hold MS   opens the camera as a receiver and keeps it MS milliseconds
//   create    tries to create a sender while another process has one (exit 0
//             when refused)
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_header.h"
#include "receiver_view.h"
#include "sender_camera.h"

namespace {

std::unique_ptr<omvia::ReceiverView> OpenWithin(DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 10) {
    if (auto view = omvia::ReceiverView::Open()) return view;
    Sleep(10);
  }
  return nullptr;
}

int Receive() {
  auto view = OpenWithin(5000);
  if (!view) return 10;
  const int width = view->Width(), height = view->Height();
  std::vector<uint8_t> bitmap(omvia::BitmapStride(width) * height);
  const size_t top = omvia::BitmapStride(width) * (height - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!view->WaitForNewFrame(0, 0.1)) return 11;
    if (view->ReadBitmap(bitmap.data(), bitmap.size()) == 0) continue;
    const bool bottomIsBlue = bitmap[0] == 255 && bitmap[1] == 0 && bitmap[2] == 0;
    const bool topIsRed = bitmap[top] == 0 && bitmap[top + 1] == 0 && bitmap[top + 2] == 255;
    if (bottomIsBlue && topIsRed) {
      Sleep(300);
      return 0;
    }
  }
  return 12;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "receive") == 0) return Receive();
  if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) {
    auto view = OpenWithin(5000);
    if (!view) return 10;
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "create") == 0) {
    return omvia::SenderCamera::Create(64, 32, 0) ? 13 : 0;
  }
  return 2;
}
