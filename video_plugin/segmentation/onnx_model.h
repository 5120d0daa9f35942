// Reading ONNX model files: the model's protobuf and its constant tensors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

namespace omvia {

// Parses the ONNX file at `path`; false with a message when it cannot be read
// or is not an ONNX model.
bool ReadOnnxModel(const std::string& path, onnx::ModelProto& model, std::string& message);

// A constant tensor of the graph (initializer or Constant node), widened to
// float or int64 and kept in the ONNX (logical, row-major) order.
struct ConstantTensor {
  std::vector<int64_t> shape;
  std::vector<float> floats;  // FLOAT tensors
  std::vector<int64_t> ints;  // INT64 and INT32 tensors
  bool isFloat = false;
  size_t Count() const { return isFloat ? floats.size() : ints.size(); }
};

// Decodes `proto`; false with a message naming the tensor when its type is not
// supported or its data does not match its shape.
bool DecodeConstant(const onnx::TensorProto& proto, ConstantTensor& out, std::string& message);

}  // namespace omvia
