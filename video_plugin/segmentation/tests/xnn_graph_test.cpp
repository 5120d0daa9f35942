// The graph builder's operators, attributes and layouts on small models whose
// expected outputs were computed in NumPy from the ONNX operator definitions.
#include "segmentation/xnn_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "segmentation/onnx_model.h"

namespace omvia {
namespace {

std::string FixturePath(const std::string& name) { return std::string(OMVIA_TEST_FIXTURES "/") + name; }

// A file that cannot be opened gives an empty vector, which the size assertions in the test then
// report.
std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The division drops an incomplete float at the end, and the copy below takes its length from
  // `values`, so it stays inside `bytes`.
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// Returns nullptr when either the file reader or the graph builder refuses the model; `message`
// then comes from whichever one failed.
std::unique_ptr<XnnGraph> Build(const std::string& name, std::string& message) {
  onnx::ModelProto model;
  if (!ReadOnnxModel(FixturePath(name + ".onnx"), model, message)) return nullptr;
  return XnnGraph::Build(model, nullptr, message);
}

TEST(XnnGraph, ComputesWhatTheOnnxOperatorsDefine) {
  struct Case {
    std::string name;
    bool channelsFirst;
  };
  for (const Case& c : {Case{"ops_grouped_clip", true}, Case{"ops_pad_resize", true},
                        Case{"ops_channels_last", false}, Case{"ops_block_upsampling", true},
                        Case{"ops_block_output", true}}) {
    SCOPED_TRACE(c.name);
    std::string message;
    auto graph = Build(c.name, message);
    ASSERT_TRUE(graph) << message;
    EXPECT_EQ(graph->ChannelsFirst(), c.channelsFirst);
    ASSERT_EQ(graph->InputWidth(), 10);
    ASSERT_EQ(graph->InputHeight(), 8);
    const auto input = ReadFloats(FixturePath(c.name + ".input"));
    const auto expected = ReadFloats(FixturePath(c.name + ".expected"));
    // Eight rows of ten pixels with three channels, 240 floats; the output is one value per pixel,
    // 80. These checks must precede the copy into the graph's input, which has no bounds check of
    // its own.
    ASSERT_EQ(input.size(), 8u * 10u * 3u);
    ASSERT_EQ(expected.size(), 8u * 10u);
    std::copy(input.begin(), input.end(), graph->Input());
    ASSERT_TRUE(graph->Invoke());
    const float* plane = graph->Plane();
    // The largest error, absolute for expected values up to 1 in size and relative above that:
    // 50.004 for 50 counts as 0.00008 and passes, 0.5002 for 0.5 counts as 0.0002 and fails.
    double worst = 0;
    for (size_t k = 0; k < expected.size(); ++k)
      worst = std::max(worst, std::fabs(double(plane[k]) - expected[k]) / std::max(1.0, std::fabs(double(expected[k]))));
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(XnnGraph, RefusesATransposeThatMovesData) {
  std::string message;
  EXPECT_EQ(Build("ops_swapped_axes", message), nullptr);
  // Only the start of the node reference is matched, so the test does not depend on the node's
  // name.
  EXPECT_NE(message.find("Conv (node \""), std::string::npos) << message;
  EXPECT_NE(message.find("needs a channels-first 4-D input"), std::string::npos) << message;
}

}  // namespace
}  // namespace omvia
