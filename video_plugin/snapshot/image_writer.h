// Saves an output picture as a JPEG (quality 92) or PNG file, chosen by the
// path's ending: ".jpg" or ".jpeg" in any letter case mean JPEG, anything else
// PNG. The picture is encoded in memory first, so a failed encoding never
// touches an existing file.
#pragma once

#include <string>

#include "imaging/image.h"

namespace omvia {

enum class ImageFormat { Jpeg, Png };

ImageFormat ImageFormatForPath(const std::string& path);

// False with `message` = "SaveImage failed (0x%08lX)" and a Windows-style
// status when the picture is empty, cannot be encoded or the file cannot be written.
bool SaveImage(const Image& image, const std::string& path, std::string& message);

}  // namespace omvia
