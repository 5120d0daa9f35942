/*
 * Reads a whole model file into memory and parses it as protobuf, and separately turns one
 * constant tensor into a float or int64 vector. Both entry points report failure by returning
 * false with a message that names the file or the tensor. DecodeConstant works out the element
 * count from the shape first, and the payload, raw bytes or typed field, must then match that
 * count exactly.
 */
#include "segmentation/onnx_model.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace omvia {
namespace {

// Larger constants than this are not a segmentation model's weights.
constexpr int64_t kMaxConstantElements = int64_t{1} << 28;

template <typename T>
bool CopyRaw(const std::string& raw, size_t count, std::vector<T>& out) {
  // Checked before the resize and the copy, so memcpy fills exactly `count` elements; on a
  // mismatch `out` is left as it was.
  if (raw.size() != count * sizeof(T)) return false;
  out.resize(count);
  std::memcpy(out.data(), raw.data(), raw.size());  // ONNX raw data is little-endian, as is the host
  return true;
}

}  // namespace

bool ReadOnnxModel(const std::string& path, onnx::ModelProto& model, std::string& message) {
  // `path` is UTF-8 on every platform.
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!file) {
    message = "cannot open segmentation model \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    message = "cannot read segmentation model \"" + path + "\"";
    return false;
  }
  if (bytes.empty() || !model.ParseFromString(bytes) || !model.has_graph()) {
    message = "\"" + path + "\" is not an ONNX model";
    return false;
  }
  return true;
}

bool DecodeConstant(const onnx::TensorProto& proto, ConstantTensor& out, std::string& message) {
  const std::string label = "constant \"" + proto.name() + "\"";
  if (proto.data_location() == onnx::TensorProto::EXTERNAL) {
    message = label + " keeps its data in an external file, which is not supported";
    return false;
  }
  out = ConstantTensor{};
  // Starting at 1 gives a scalar, which has no dims, its single element.
  int64_t count = 1;
  for (int64_t d : proto.dims()) {
    // Dividing the limit tests the product before it is formed, so `count * d` cannot overflow.
    // With the limit of 2^28, 65536 x 4096 just passes and 65536 x 4097 is refused. A zero
    // dimension skips the division and makes the tensor empty.
    if (d < 0 || (d > 0 && count > kMaxConstantElements / d)) {
      message = label + " has an invalid or too large shape";
      return false;
    }
    count *= d;
    out.shape.push_back(d);
  }
  const auto n = static_cast<size_t>(count);
  bool ok = false;
  switch (proto.data_type()) {
    case onnx::TensorProto::FLOAT:
      out.isFloat = true;
      if (proto.has_raw_data()) {
        ok = CopyRaw(proto.raw_data(), n, out.floats);
      } else {
        out.floats.assign(proto.float_data().begin(), proto.float_data().end());
        ok = out.floats.size() == n;
      }
      break;
    case onnx::TensorProto::INT64:
      if (proto.has_raw_data()) {
        ok = CopyRaw(proto.raw_data(), n, out.ints);
      } else {
        out.ints.assign(proto.int64_data().begin(), proto.int64_data().end());
        ok = out.ints.size() == n;
      }
      break;
    case onnx::TensorProto::INT32:
      if (proto.has_raw_data()) {
        // Raw INT32 elements are four bytes wide, so they are copied at that width and then
        // widened one by one.
        std::vector<int32_t> narrow;
        ok = CopyRaw(proto.raw_data(), n, narrow);
        out.ints.assign(narrow.begin(), narrow.end());
      } else {
        out.ints.assign(proto.int32_data().begin(), proto.int32_data().end());
        ok = out.ints.size() == n;
      }
      break;
    default:
      message = label + " has unsupported element type " + std::to_string(proto.data_type());
      return false;
  }
  if (!ok) message = label + ": data does not match its shape";
  return ok;
}

}  // namespace omvia
