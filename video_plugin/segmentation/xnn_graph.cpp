/*
 * Turns an ONNX segmentation model into an XNNPACK runtime and reads the resulting plane of values
 * back out. XnnGraph::Build drives a GraphBuilder, which checks the operators, defines the input,
 * decodes constants, plans fusions, lets one handler per remaining node append to the subgraph,
 * and finally defines the output and creates the runtime. The stages depend on that order: fusion
 * planning looks up decoded constants, and handlers look up what earlier stages and nodes left in
 * values_, keyed by tensor name. Shapes stay in ONNX axis order while a separate layout records
 * how the data is really stored. Afterwards Invoke runs the graph from input_ to output_, and
 * Plane returns the result in logical order.
 */
#include "segmentation/xnn_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "segmentation/onnx_model.h"

namespace omvia {
namespace {

// Ids of the two external values. They must stay below the external value count of 2 given to
// xnn_create_subgraph, and the same ids bind the buffers in xnn_setup_runtime.
constexpr uint32_t kInputId = 0;
constexpr uint32_t kOutputId = 1;
// Used for both sides when the model leaves its height or width open.
constexpr int64_t kDefaultSize = 256;
constexpr int64_t kMaxInputSize = 4096;
// No activation of an image segmentation model comes near this many floats.
constexpr int64_t kMaxActivationElements = int64_t{1} << 27;
// Stands for "no bound" in output ranges, so {-kInf, kInf} leaves values unclamped.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Physical axis i of a channels-first 4-D tensor stored channels-last.
const std::vector<int> kNhwc = {0, 2, 3, 1};

// The result of the one initialization is kept, so a failure is remembered and not retried.
// call_once makes concurrent first callers wait until ok has been written.
bool InitializeXnnpack() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = xnn_initialize(nullptr) == xnn_status_success; });
  return ok;
}

std::vector<int> Identity(size_t rank) {
  std::vector<int> axes(rank);
  for (size_t i = 0; i < rank; ++i) axes[i] = static_cast<int>(i);
  return axes;
}

// An empty shape gives 1, the element count of a scalar. The product is not checked for overflow;
// DefineOutput can rely on it because DefineInput and NewValue have already bounded the shapes it
// passes.
int64_t Product(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return n;
}

// Row-major strides of `shape`.
std::vector<int64_t> Strides(const std::vector<int64_t>& shape) {
  std::vector<int64_t> strides(shape.size(), 1);
  // Works from the last axis backwards: {2, 3, 4} gives strides {12, 4, 1}. The test comes before
  // the decrement, so shapes of rank 0 and 1 skip the loop.
  for (size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * shape[i];
  return strides;
}

// The pointer refers into `node` and lives as long as the model. Null means the attribute is
// absent, which the typed getters below turn into their fallback.
const onnx::AttributeProto* FindAttribute(const onnx::NodeProto& node, const std::string& name) {
  for (const auto& a : node.attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

// The fallback replaces only an absent attribute. One that is present but empty, or of unexpected
// length, comes back as it is, so callers check the size before indexing.
std::vector<int64_t> IntsAttribute(const onnx::NodeProto& node, const std::string& name,
                                   std::vector<int64_t> fallback) {
  const auto* a = FindAttribute(node, name);
  return a ? std::vector<int64_t>(a->ints().begin(), a->ints().end()) : fallback;
}

int64_t IntAttribute(const onnx::NodeProto& node, const std::string& name, int64_t fallback) {
  const auto* a = FindAttribute(node, name);
  return a ? a->i() : fallback;
}

float FloatAttribute(const onnx::NodeProto& node, const std::string& name, float fallback) {
  const auto* a = FindAttribute(node, name);
  return a ? a->f() : fallback;
}

std::string StringAttribute(const onnx::NodeProto& node, const std::string& name, std::string fallback) {
  const auto* a = FindAttribute(node, name);
  return a ? a->s() : fallback;
}

std::string Describe(const onnx::NodeProto& node) {
  return node.op_type() + (node.name().empty() ? "" : " (node \"" + node.name() + "\")");
}

}  // namespace

// Translates the ONNX graph node by node into an XNNPACK subgraph.
class GraphBuilder {
 public:
  // Both references are kept, so the model and the graph must outlive the builder. Whatever the
  // runtime needs later has to be stored in the graph, since the builder is gone after the build.
  GraphBuilder(const onnx::ModelProto& model, XnnGraph& graph) : model_(model), graph_(graph) {}

  bool Build(pthreadpool_t pool, std::string& message);

 private:
  // A tensor of the graph: its ONNX shape and, for run-time values, the
  // XNNPACK value with physical axis i holding ONNX axis layout[i]. A value
  // spread in blocks (block > 1, channels-first 4-D only) is stored as
  // [1, H / block, W / block, block * block * C], channel
  // (dy * block + dx) * C + c holding pixel (block * y + dy, block * x + dx)
  // of channel c.
  struct Value {
    // Logical shape in ONNX axis order, also for a value spread in blocks, whose height and width
    // count the full-size pixels.
    std::vector<int64_t> shape;
    // Stays empty for constants, which get a physical order only when an operator uses them.
    std::vector<int> layout;
    uint32_t id = XNN_INVALID_VALUE_ID;
    // Non-null marks a constant, which has no XNNPACK id of its own. The tensor is owned by
    // constants_.
    const ConstantTensor* constant = nullptr;
    int64_t block = 1;
    bool IsConstant() const { return constant != nullptr; }
    // Dimensions as XNNPACK sees them. Shape {1, 2, 256, 256} with layout {0, 2, 3, 1} gives {1,
    // 256, 256, 2}; the same shape with block 2 gives {1, 128, 128, 8}, the same number of
    // elements.
    std::vector<size_t> PhysicalDims() const {
      if (block > 1)
        return {size_t(shape[0]), size_t(shape[2] / block), size_t(shape[3] / block), size_t(shape[1] * block * block)};
      std::vector<size_t> dims(layout.size());
      for (size_t i = 0; i < layout.size(); ++i) dims[i] = static_cast<size_t>(shape[layout[i]]);
      return dims;
    }
  };
  using Handler = bool (GraphBuilder::*)(const onnx::NodeProto&, size_t);

  // Returns false so that a handler can record the reason and leave in one statement. A later call
  // replaces the text of an earlier one.
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }
  bool Check(xnn_status status, const onnx::NodeProto& node) {
    return status == xnn_status_success ||
           Fail("XNNPACK rejected " + Describe(node) + " (status " + std::to_string(status) + ")");
  }

  bool DefineInput();
  bool CollectConstants();
  void PlanFusions();
  bool DefineOutput();

  // Inputs come with their blocks laid out unless `blocked` accepts them spread.
  const Value* Input(const onnx::NodeProto& node, int index, bool blocked = false);
  const Value* Activation(const onnx::NodeProto& node, int index, bool blocked = false);
  const Value* Unblocked(const onnx::NodeProto& node, const std::string& name, const Value& v);
  const Value* SpatialInput(const onnx::NodeProto& node);
  const ConstantTensor* ConstantInput(const onnx::NodeProto& node, int index);
  bool NewValue(const onnx::NodeProto& node, size_t index, std::vector<int64_t> shape, std::vector<int> layout,
                uint32_t& id, int64_t block = 1);
  uint32_t StaticTensor(std::vector<float> data, const std::vector<size_t>& dims);
  uint32_t ConstantOperand(const ConstantTensor& c, size_t rank, const std::vector<int>& layout);
  std::pair<float, float> Clamp(size_t index) const;

  bool Conv(const onnx::NodeProto& node, size_t index);
  bool ConvTranspose(const onnx::NodeProto& node, size_t index);
  bool BlockTranspose(const onnx::NodeProto& node, size_t index, const Value& x, const ConstantTensor& w,
                      const ConstantTensor* b, int64_t block);
  bool Binary(const onnx::NodeProto& node, size_t index);
  bool Unary(const onnx::NodeProto& node, size_t index);
  bool HardSigmoid(const onnx::NodeProto& node, size_t index);
  bool GlobalAveragePool(const onnx::NodeProto& node, size_t index);
  bool Resize(const onnx::NodeProto& node, size_t index);
  bool Transpose(const onnx::NodeProto& node, size_t index);
  bool Pad(const onnx::NodeProto& node, size_t index);
  bool ClipBounds(const onnx::NodeProto& node, float& lo, float& hi);

  const onnx::ModelProto& model_;
  XnnGraph& graph_;
  std::string error_;
  // Holds inputs, constants and node results. Handlers keep pointers to elements while they insert
  // new ones, which works because unordered_map does not move its elements when it grows; a
  // container that does would leave those pointers dangling.
  std::unordered_map<std::string, Value> values_;
  // Held through unique_ptr so that Value::constant stays valid while this vector grows.
  std::vector<std::unique_ptr<ConstantTensor>> constants_;
  std::vector<std::string> outputName_;              // per node: where its result goes
  std::vector<std::pair<float, float>> clamp_;       // per node: folded Relu/Clip bounds
  std::set<size_t> skipped_;                         // nodes folded into a neighbour
  std::set<size_t> hardSwish_;                       // Mul nodes that compute x * HardSigmoid(x)
  // A copy of the handle that graph_ owns and deletes.
  xnn_subgraph_t subgraph_ = nullptr;
};

const GraphBuilder::Value* GraphBuilder::Input(const onnx::NodeProto& node, int index, bool blocked) {
  // ONNX marks a skipped optional input with an empty name, so that counts as missing just like an
  // index past the end.
  if (index >= node.input_size() || node.input(index).empty()) {
    Fail(Describe(node) + " lacks input " + std::to_string(index));
    return nullptr;
  }
  // The node loop follows model order, so a name not found here belongs to no graph input,
  // constant or earlier node.
  auto it = values_.find(node.input(index));
  if (it == values_.end()) {
    Fail(Describe(node) + " reads \"" + node.input(index) + "\", which nothing before it produces");
    return nullptr;
  }
  // Converts lazily: a blocked value costs an extra node only if some consumer cannot take it as
  // stored.
  if (it->second.block > 1 && !blocked) return Unblocked(node, it->first, it->second);
  return &it->second;
}

// The value with its blocks laid out by a depth-to-space node, added once for
// all the consumers that need it.
const GraphBuilder::Value* GraphBuilder::Unblocked(const onnx::NodeProto& node, const std::string& name,
                                                   const Value& v) {
  // The suffix keeps the converted copy apart from the original, which stays in the map for
  // consumers that accept blocks.
  const std::string key = name + "\n(unblocked)";
  auto found = values_.find(key);
  if (found != values_.end()) return &found->second;
  // Same logical shape and layout but block 1, so the physical dimensions change: {1, 128, 128, 8}
  // with block 2 becomes {1, 256, 256, 2}.
  Value plain{v.shape, v.layout};
  const auto dims = plain.PhysicalDims();
  if (!Check(xnn_define_tensor_value(subgraph_, xnn_datatype_fp32, dims.size(), dims.data(), nullptr,
                                     XNN_INVALID_VALUE_ID, 0, &plain.id),
             node) ||
      !Check(xnn_define_depth_to_space(subgraph_, v.id, plain.id, uint32_t(v.block), 0), node))
    return nullptr;
  return &(values_[key] = std::move(plain));
}

// An input that must be computed at run time. Constants are refused because they have no XNNPACK
// id to feed into an operator.
const GraphBuilder::Value* GraphBuilder::Activation(const onnx::NodeProto& node, int index, bool blocked) {
  const Value* v = Input(node, index, blocked);
  if (v && v->IsConstant()) {
    Fail(Describe(node) + " with a constant input " + std::to_string(index) + " is not supported");
    return nullptr;
  }
  return v;
}

const GraphBuilder::Value* GraphBuilder::SpatialInput(const onnx::NodeProto& node) {
  const Value* v = Activation(node, 0);
  // Tests the stored order, not just the rank. A channels-last model input of layout {0, 1, 2, 3}
  // passes after a Transpose with perm {0, 3, 1, 2}, because that relabels its layout as {0, 2, 3,
  // 1}.
  if (v && (v->shape.size() != 4 || v->layout != kNhwc)) {
    Fail(Describe(node) + " needs a channels-first 4-D input");
    return nullptr;
  }
  return v;
}

// Null has two meanings: an omitted input gives null without an error text, while a name that is
// not a constant also records one. Callers with optional inputs therefore test for presence
// themselves.
const ConstantTensor* GraphBuilder::ConstantInput(const onnx::NodeProto& node, int index) {
  if (index >= node.input_size() || node.input(index).empty()) return nullptr;
  auto it = values_.find(node.input(index));
  if (it == values_.end() || !it->second.IsConstant()) {
    Fail(Describe(node) + " input \"" + node.input(index) + "\" must be a constant");
    return nullptr;
  }
  return it->second.constant;
}

bool GraphBuilder::NewValue(const onnx::NodeProto& node, size_t index, std::vector<int64_t> shape,
                            std::vector<int> layout, uint32_t& id, int64_t block) {
  int64_t elements = 1;
  // Dividing the limit by the running count tests the next product without computing it, so huge
  // dimensions cannot overflow. `elements` stays at least 1 because dimensions below 1 are turned
  // away first.
  for (int64_t d : shape) {
    if (d < 1) return Fail(Describe(node) + " produces an empty tensor");
    if (d > kMaxActivationElements / elements) return Fail(Describe(node) + " produces a tensor too large to run");
    elements *= d;
  }
  Value v{std::move(shape), std::move(layout)};
  v.block = block;
  const auto dims = v.PhysicalDims();
  // The model's output is written straight into the output buffer.
  const bool output = model_.graph().output_size() > 0 && outputName_[index] == model_.graph().output(0).name();
  // Only the model's first output gets the external id. Other results are internal values whose
  // memory XNNPACK manages.
  if (!Check(xnn_define_tensor_value(subgraph_, xnn_datatype_fp32, dims.size(), dims.data(), nullptr,
                                     output ? kOutputId : XNN_INVALID_VALUE_ID,
                                     output ? XNN_VALUE_FLAG_EXTERNAL_OUTPUT : 0, &id),
             node))
    return false;
  v.id = id;
  // Registers the result under the planned name. For a node that absorbed a following Relu or Clip
  // this is the name of that node's output, so later consumers find it without knowing of the
  // fusion.
  values_[outputName_[index]] = std::move(v);
  return true;
}

uint32_t GraphBuilder::StaticTensor(std::vector<float> data, const std::vector<size_t>& dims) {
  // XNNPACK keeps the pointer to static data instead of copying it, so the data has to live in the
  // graph for as long as the subgraph and runtime do. Moving the vector in hands over its heap
  // buffer.
  graph_.weights_.push_back(std::move(data));
  uint32_t id = XNN_INVALID_VALUE_ID;
  // No error text is set on failure. Callers compare the id with XNN_INVALID_VALUE_ID and report
  // the node themselves.
  if (xnn_define_tensor_value(subgraph_, xnn_datatype_fp32, dims.size(), dims.data(), graph_.weights_.back().data(),
                              XNN_INVALID_VALUE_ID, 0, &id) != xnn_status_success)
    return XNN_INVALID_VALUE_ID;
  return id;
}

// A constant elementwise operand, broadcast to `rank` dimensions and stored in
// the physical axis order of the activation it meets.
uint32_t GraphBuilder::ConstantOperand(const ConstantTensor& c, size_t rank, const std::vector<int>& layout) {
  // ONNX broadcasting aligns trailing axes, so missing leading ones become 1. The constant's rank
  // must not exceed `rank`, or the subtraction would wrap; Binary checks this first. A {3, 1, 1}
  // constant meeting a channels-last 4-D value becomes {1, 3, 1, 1} and is stored as {1, 1, 1, 3}.
  std::vector<int64_t> shape(rank - c.shape.size(), 1);
  shape.insert(shape.end(), c.shape.begin(), c.shape.end());
  const auto strides = Strides(shape);
  std::vector<size_t> dims(rank);
  for (size_t i = 0; i < rank; ++i) dims[i] = static_cast<size_t>(shape[layout[i]]);
  std::vector<float> data(c.floats.size());
  std::vector<int64_t> index(rank, 0);
  // `index` counts through physical positions while the strides are those of the logical source,
  // picked through layout, so the data is written in sequence and read in permuted order.
  for (size_t out = 0; out < data.size(); ++out) {
    int64_t offset = 0;
    for (size_t i = 0; i < rank; ++i) offset += index[i] * strides[layout[i]];
    data[out] = c.floats[static_cast<size_t>(offset)];
    // Advances like an odometer, last physical axis fastest; an axis that reaches its size returns
    // to 0 and carries into the one before it.
    for (size_t i = rank; i-- > 0;) {
      if (++index[i] < static_cast<int64_t>(dims[i])) break;
      index[i] = 0;
    }
  }
  return StaticTensor(std::move(data), dims);
}

// Gives {-kInf, kInf} unless PlanFusions folded a Relu or Clip into this node.
std::pair<float, float> GraphBuilder::Clamp(size_t index) const { return clamp_[index]; }

bool GraphBuilder::DefineInput() {
  const auto& graph = model_.graph();
  // A model may list its initializers among the graph inputs as well. The real input is the first
  // one that has no initializer.
  std::set<std::string> initialized;
  for (const auto& t : graph.initializer()) initialized.insert(t.name());
  const onnx::ValueInfoProto* input = nullptr;
  for (const auto& in : graph.input())
    if (!initialized.count(in.name())) {
      input = &in;
      break;
    }
  if (!input) return Fail("segmentation model has no input");
  if (!input->type().has_tensor_type() || input->type().tensor_type().elem_type() != onnx::TensorProto::FLOAT)
    return Fail("segmentation model input must be a float tensor");
  const auto& dims = input->type().tensor_type().shape().dim();
  if (dims.size() != 4) return Fail("segmentation model input must be 4-D");
  // A symbolic or missing dimension becomes -1, which fails the size tests below without being
  // mistaken for a real extent.
  auto dim = [&](int i) { return dims[i].has_dim_value() ? dims[i].dim_value() : int64_t{-1}; };
  // Only a known 3 on axis 1 selects channels-first. Anything else is read as {batch, height,
  // width, channels}.
  graph_.channelsFirst_ = dim(1) == 3;
  int64_t h = graph_.channelsFirst_ ? dim(2) : dim(1);
  int64_t w = graph_.channelsFirst_ ? dim(3) : dim(2);
  // If either side is open, both are replaced: a model declaring height 192 and no width runs at
  // 256x256.
  if (h < 1 || w < 1) h = w = kDefaultSize;
  if (h > kMaxInputSize || w > kMaxInputSize)
    return Fail("segmentation model input of " + std::to_string(w) + "x" + std::to_string(h) + " is too large");
  // An open batch dimension arrives as -1, passes, and is fixed to 1 in the shape below.
  if (dim(0) > 1) return Fail("segmentation model input must hold one image");
  if (!graph_.channelsFirst_ && dim(3) >= 1 && dim(3) != 3)
    return Fail("segmentation model input must have 3 colour channels");
  graph_.inputWidth_ = static_cast<int32_t>(w);
  graph_.inputHeight_ = static_cast<int32_t>(h);
  // XNNPACK may read up to XNN_EXTRA_BYTES past the end of an input, so the buffer carries that
  // padding. The size must not change after the build, because the runtime holds a raw pointer to
  // this memory.
  graph_.input_.assign(static_cast<size_t>(w * h * 3) + XNN_EXTRA_BYTES / sizeof(float), 0.0f);

  Value v;
  // Either way the physical dimensions are {1, h, w, 3}, so the buffer holds interleaved channels
  // whatever order the model declares. Only the logical shape and layout differ.
  v.shape = graph_.channelsFirst_ ? std::vector<int64_t>{1, 3, h, w} : std::vector<int64_t>{1, h, w, 3};
  v.layout = graph_.channelsFirst_ ? kNhwc : Identity(4);
  const auto physical = v.PhysicalDims();
  if (xnn_define_tensor_value(subgraph_, xnn_datatype_fp32, 4, physical.data(), nullptr, kInputId,
                              XNN_VALUE_FLAG_EXTERNAL_INPUT, &v.id) != xnn_status_success)
    return Fail("XNNPACK rejected the model input");
  values_[input->name()] = std::move(v);
  return true;
}

// Decodes initializers and Constant nodes up front, so that fusion planning and the handlers find
// them in values_ wherever the node stands in the model.
bool GraphBuilder::CollectConstants() {
  auto add = [&](const std::string& name, const onnx::TensorProto& proto) {
    auto c = std::make_unique<ConstantTensor>();
    if (!DecodeConstant(proto, *c, error_)) return false;
    Value v;
    v.shape = c->shape;
    v.constant = c.get();
    values_[name] = std::move(v);
    constants_.push_back(std::move(c));
    return true;
  };
  for (const auto& t : model_.graph().initializer())
    if (!add(t.name(), t)) return false;
  for (const auto& node : model_.graph().node()) {
    if (node.op_type() != "Constant") continue;
    const auto* value = FindAttribute(node, "value");
    if (!value || !value->has_t() || node.output_size() != 1)
      return Fail("only Constant nodes holding a tensor \"value\" are supported");
    if (!add(node.output(0), value->t())) return false;
  }
  return true;
}

// Bounds come from attributes or from inputs 1 and 2, the two forms ONNX has used for Clip; an
// input overrides the attribute. A missing bound stays infinite. It needs values_ to hold the
// constants already.
bool GraphBuilder::ClipBounds(const onnx::NodeProto& node, float& lo, float& hi) {
  lo = FloatAttribute(node, "min", -kInf);
  hi = FloatAttribute(node, "max", kInf);
  for (int i = 1; i <= 2; ++i) {
    if (i >= node.input_size() || node.input(i).empty()) continue;
    auto it = values_.find(node.input(i));
    if (it == values_.end() || !it->second.IsConstant() || !it->second.constant->isFloat ||
        it->second.constant->floats.size() != 1)
      return Fail(Describe(node) + " bounds must be constant scalars");
    (i == 1 ? lo : hi) = it->second.constant->floats[0];
  }
  return true;
}

// Finds Relu/Clip nodes that can become the output bounds of the node before
// them, and HardSigmoid(1/6, 1/2) gates whose product with their own input is
// a hard swish.
void GraphBuilder::PlanFusions() {
  // Fills outputName_, clamp_, skipped_ and hardSwish_ without touching the subgraph. It must
  // finish before the first handler runs, since an earlier node has to know that it takes over the
  // bounds and output name of a later one.
  const auto& nodes = model_.graph().node();
  const size_t n = static_cast<size_t>(nodes.size());
  outputName_.resize(n);
  clamp_.assign(n, {-kInf, kInf});
  std::set<std::string> graphOutputs;
  for (const auto& o : model_.graph().output()) graphOutputs.insert(o.name());
  std::unordered_map<std::string, std::vector<size_t>> consumers;
  for (size_t i = 0; i < n; ++i) {
    outputName_[i] = nodes[i].output_size() ? nodes[i].output(0) : std::string();
    // A node that reads the same tensor twice is entered twice, so Mul(x, x) does not count as a
    // sole consumer of x.
    for (const auto& in : nodes[i].input()) consumers[in].push_back(i);
  }
  // Returns the one node that reads result i, or -1. A graph output also gives -1, because its
  // unclamped value has to remain available under its own name.
  auto soleConsumer = [&](size_t i) -> long {
    const auto& users = consumers[outputName_[i]];
    if (users.size() != 1 || graphOutputs.count(outputName_[i])) return -1;
    return static_cast<long>(users[0]);
  };
  for (size_t i = 0; i < n; ++i) {
    const auto& node = nodes[i];
    if (node.op_type() != "HardSigmoid" || graphOutputs.count(outputName_[i])) continue;
    // Compared with a tolerance because 1/6 has no exact float form. Only these coefficients match
    // x * max(0, min(1, x / 6 + 0.5)), the function XNNPACK's hardswish computes; for x = 3 that
    // is 3 * 1 = 3, for x = 0 it is 0.
    if (std::fabs(FloatAttribute(node, "alpha", 0.2f) - 1.0f / 6.0f) > 1e-6f ||
        std::fabs(FloatAttribute(node, "beta", 0.5f) - 0.5f) > 1e-6f)
      continue;
    const auto& users = consumers[outputName_[i]];
    // The gate is dropped only if all its consumers are such products. One other reader would need
    // the gate's own value, which no longer exists once it is skipped.
    const bool allSwish = !users.empty() && std::all_of(users.begin(), users.end(), [&](size_t u) {
      const auto& m = nodes[u];
      if (m.op_type() != "Mul" || m.input_size() != 2) return false;
      return (m.input(0) == node.input(0) && m.input(1) == outputName_[i]) ||
             (m.input(1) == node.input(0) && m.input(0) == outputName_[i]);
    });
    if (!allSwish) continue;
    skipped_.insert(i);
    hardSwish_.insert(users.begin(), users.end());
  }
  static const std::set<std::string> kClampable = {"Conv", "ConvTranspose", "Add", "Mul", "GlobalAveragePool"};
  for (size_t i = 0; i < n; ++i) {
    // Hard swish products are left out because xnn_define_hardswish takes no output bounds; a Relu
    // after one stays a node of its own.
    if (!kClampable.count(nodes[i].op_type()) || hardSwish_.count(i) || skipped_.count(i)) continue;
    const long next = soleConsumer(i);
    if (next < 0) continue;
    const auto& user = nodes[static_cast<size_t>(next)];
    // These are the Relu bounds; ClipBounds overwrites both for a Clip.
    float lo = 0.0f, hi = kInf;
    if (user.op_type() == "Clip") {
      if (!ClipBounds(user, lo, hi)) {
        // Not being able to fold is no failure of the plan. The Clip stays in the graph, and its
        // own handler reports bounds it cannot use.
        error_.clear();
        continue;
      }
    } else if (user.op_type() != "Relu") {
      continue;
    }
    // The tensor must be the data input: a Clip can also read it as a bound, and folding that
    // would change the result.
    if (user.input(0) != outputName_[i] || user.output_size() != 1) continue;
    clamp_[i] = {lo, hi};
    // Node i now produces what the Relu or Clip would have produced, and the latter is skipped in
    // the node loop. Conv "a" followed by Relu "b" yields a single value named "b"; no value "a"
    // is registered.
    outputName_[i] = user.output(0);
    skipped_.insert(static_cast<size_t>(next));
  }
}

// Reorders the ONNX weights for XNNPACK, settles padding and output size, and adds either a
// depthwise or a general convolution carrying the fused bounds.
bool GraphBuilder::Conv(const onnx::NodeProto& node, size_t index) {
  const Value* x = SpatialInput(node);
  const ConstantTensor* w = x ? ConstantInput(node, 1) : nullptr;
  if (!w) return false;
  if (!w->isFloat || w->shape.size() != 4) return Fail(Describe(node) + " needs 4-D float weights");
  const ConstantTensor* b = node.input_size() > 2 && !node.input(2).empty() ? ConstantInput(node, 2) : nullptr;
  // The bias is optional, so a null pointer is an error only when the node names one.
  if (node.input_size() > 2 && !node.input(2).empty() && !b) return false;
  const int64_t groups = IntAttribute(node, "group", 1);
  const int64_t channels = x->shape[1], height = x->shape[2], width = x->shape[3];
  const int64_t outChannels = w->shape[0], groupIn = w->shape[1], kh = w->shape[2], kw = w->shape[3];
  if (groups < 1 || groupIn * groups != channels || outChannels % groups != 0)
    return Fail(Describe(node) + ": weights do not match " + std::to_string(channels) + " input channels");
  if (b && (!b->isFloat || b->Count() != static_cast<size_t>(outChannels)))
    return Fail(Describe(node) + ": bias does not match the output channels");
  const auto strides = IntsAttribute(node, "strides", {1, 1});
  const auto dilations = IntsAttribute(node, "dilations", {1, 1});
  auto pads = IntsAttribute(node, "pads", {0, 0, 0, 0});
  const std::string autoPad = StringAttribute(node, "auto_pad", "NOTSET");
  if (strides.size() != 2 || dilations.size() != 2 || pads.size() != 4 || strides[0] < 1 || strides[1] < 1 ||
      dilations[0] < 1 || dilations[1] < 1 || *std::min_element(pads.begin(), pads.end()) < 0)
    return Fail(Describe(node) + " has invalid strides, dilations or pads");
  // Extent of the dilated kernel: 3 taps with dilation 2 cover (3 - 1) * 2 + 1 = 5 pixels.
  const int64_t effH = (kh - 1) * dilations[0] + 1, effW = (kw - 1) * dilations[1] + 1;
  if (autoPad == "VALID") {
    pads = {0, 0, 0, 0};
  } else if (autoPad == "SAME_UPPER" || autoPad == "SAME_LOWER") {
    const int64_t extent[2] = {height, width}, eff[2] = {effH, effW};
    for (int a = 0; a < 2; ++a) {
      // The output is the input divided by the stride, rounded up, and the padding is whatever
      // makes that fit. Extent 4, stride 2, kernel 3 give out = 2 and total = 1; SAME_UPPER puts
      // the odd pixel at the end (0, 1), SAME_LOWER at the start (1, 0).
      const int64_t out = (extent[a] + strides[a] - 1) / strides[a];
      const int64_t total = std::max<int64_t>((out - 1) * strides[a] + eff[a] - extent[a], 0);
      const int64_t small = total / 2;
      pads[a] = autoPad == "SAME_UPPER" ? small : total - small;
      pads[a + 2] = total - pads[a];
    }
  } else if (autoPad != "NOTSET") {
    return Fail(Describe(node) + " auto_pad " + autoPad + " is not supported");
  }
  // ONNX orders pads as top, left, bottom, right, so entries 0 and 2 belong to the height and 1
  // and 3 to the width.
  const int64_t outH = (height + pads[0] + pads[2] - effH) / strides[0] + 1;
  const int64_t outW = (width + pads[1] + pads[3] - effW) / strides[1] + 1;

  // With one input channel per group XNNPACK can use its depthwise operator, which also allows
  // several outputs per channel: 8 inputs and 16 outputs give a depth multiplier of 2.
  const bool depthwise = groups > 1 && groups == channels && groupIn == 1;
  std::vector<float> filter(w->floats.size());
  std::vector<size_t> filterDims;
  if (depthwise) {
    // From [out, 1, kh, kw] to [1, kh, kw, out]. In a 3x3 kernel with 8 outputs, channel 4 at row
    // 1, column 2 moves from offset (4 * 3 + 1) * 3 + 2 = 41 to (1 * 3 + 2) * 8 + 4 = 44.
    for (int64_t oc = 0; oc < outChannels; ++oc)
      for (int64_t y = 0; y < kh; ++y)
        for (int64_t xk = 0; xk < kw; ++xk) filter[(y * kw + xk) * outChannels + oc] = w->floats[(oc * kh + y) * kw + xk];
    filterDims = {1, size_t(kh), size_t(kw), size_t(outChannels)};
  } else {
    // From [out, in, kh, kw] to [out, kh, kw, in], where `in` counts the input channels of one
    // group.
    for (int64_t oc = 0; oc < outChannels; ++oc)
      for (int64_t ic = 0; ic < groupIn; ++ic)
        for (int64_t y = 0; y < kh; ++y)
          for (int64_t xk = 0; xk < kw; ++xk)
            filter[((oc * kh + y) * kw + xk) * groupIn + ic] = w->floats[((oc * groupIn + ic) * kh + y) * kw + xk];
    filterDims = {size_t(outChannels), size_t(kh), size_t(kw), size_t(groupIn)};
  }
  const uint32_t filterId = StaticTensor(std::move(filter), filterDims);
  // A missing bias becomes zeros, so the operator calls below need no separate case for it.
  const uint32_t biasId = StaticTensor(b ? b->floats : std::vector<float>(size_t(outChannels), 0.0f),
                                       {size_t(outChannels)});
  uint32_t out;
  // StaticTensor only returns an invalid id, so a status is passed to Check to produce the usual
  // error text naming the node.
  if (filterId == XNN_INVALID_VALUE_ID || biasId == XNN_INVALID_VALUE_ID) return Check(xnn_status_invalid_parameter, node);
  if (!NewValue(node, index, {1, outChannels, outH, outW}, kNhwc, out)) return false;
  const auto [lo, hi] = Clamp(index);
  const auto p = [&](int i) { return static_cast<uint32_t>(pads[i]); };
  if (depthwise)
    return Check(xnn_define_depthwise_convolution_2d(subgraph_, p(0), p(3), p(2), p(1), uint32_t(kh), uint32_t(kw),
                                                     uint32_t(strides[0]), uint32_t(strides[1]),
                                                     uint32_t(dilations[0]), uint32_t(dilations[1]),
                                                     uint32_t(outChannels / channels), size_t(channels), lo, hi,
                                                     x->id, filterId, biasId, out, 0),
                 node);
  return Check(xnn_define_convolution_2d(subgraph_, p(0), p(3), p(2), p(1), uint32_t(kh), uint32_t(kw),
                                         uint32_t(strides[0]), uint32_t(strides[1]), uint32_t(dilations[0]),
                                         uint32_t(dilations[1]), uint32_t(groups), size_t(groupIn),
                                         size_t(outChannels / groups), lo, hi, x->id, filterId, biasId, out, 0),
               node);
}

// Mirrors Conv, except that ONNX stores these weights with the input channels first. Layers whose
// kernel tiles the output go to BlockTranspose; the rest become an XNNPACK deconvolution.
bool GraphBuilder::ConvTranspose(const onnx::NodeProto& node, size_t index) {
  const Value* x = SpatialInput(node);
  const ConstantTensor* w = x ? ConstantInput(node, 1) : nullptr;
  if (!w) return false;
  if (!w->isFloat || w->shape.size() != 4) return Fail(Describe(node) + " needs 4-D float weights");
  const ConstantTensor* b = node.input_size() > 2 && !node.input(2).empty() ? ConstantInput(node, 2) : nullptr;
  if (node.input_size() > 2 && !node.input(2).empty() && !b) return false;
  if (FindAttribute(node, "output_shape") || StringAttribute(node, "auto_pad", "NOTSET") != "NOTSET")
    return Fail(Describe(node) + " with output_shape or auto_pad is not supported");
  const int64_t groups = IntAttribute(node, "group", 1);
  const int64_t channels = x->shape[1], height = x->shape[2], width = x->shape[3];
  const int64_t groupOut = w->shape[1], kh = w->shape[2], kw = w->shape[3];
  if (groups < 1 || w->shape[0] != channels || channels % groups != 0)
    return Fail(Describe(node) + ": weights do not match " + std::to_string(channels) + " input channels");
  const int64_t groupIn = channels / groups, outChannels = groupOut * groups;
  if (b && (!b->isFloat || b->Count() != static_cast<size_t>(outChannels)))
    return Fail(Describe(node) + ": bias does not match the output channels");
  const auto strides = IntsAttribute(node, "strides", {1, 1});
  const auto dilations = IntsAttribute(node, "dilations", {1, 1});
  const auto pads = IntsAttribute(node, "pads", {0, 0, 0, 0});
  const auto adjust = IntsAttribute(node, "output_padding", {0, 0});
  if (strides.size() != 2 || dilations.size() != 2 || pads.size() != 4 || adjust.size() != 2 || strides[0] < 1 ||
      strides[1] < 1 || dilations[0] < 1 || dilations[1] < 1 || *std::min_element(pads.begin(), pads.end()) < 0 ||
      adjust[0] < 0 || adjust[1] < 0)
    return Fail(Describe(node) + " has invalid strides, dilations or pads");
  // Inverse of the convolution size formula. Height 8, stride 2, kernel 4 and pads of 1 give 2 * 7
  // + 0 + 3 + 1 - 1 - 1 = 16.
  const int64_t outH = strides[0] * (height - 1) + adjust[0] + (kh - 1) * dilations[0] + 1 - pads[0] - pads[2];
  const int64_t outW = strides[1] * (width - 1) + adjust[1] + (kw - 1) * dilations[1] + 1 - pads[1] - pads[3];

  // Each condition keeps output blocks from overlapping, leaving gaps or being cropped. The kernel
  // must also be square because a Value has one block size for both axes, and ungrouped because
  // the replacement mixes all input channels.
  if (groups == 1 && kh == kw && strides[0] == kh && strides[1] == kw && kh > 1 && dilations[0] == 1 &&
      dilations[1] == 1 && adjust[0] == 0 && adjust[1] == 0 && *std::max_element(pads.begin(), pads.end()) == 0)
    return BlockTranspose(node, index, *x, *w, b, kh);

  std::vector<float> filter(w->floats.size());
  // From [groups * in, out, kh, kw] to [groups * out, kh, kw, in]. Channels swap places only
  // within their group, which is why the group index g scales a different count on each side.
  for (int64_t g = 0; g < groups; ++g)
    for (int64_t ic = 0; ic < groupIn; ++ic)
      for (int64_t oc = 0; oc < groupOut; ++oc)
        for (int64_t y = 0; y < kh; ++y)
          for (int64_t xk = 0; xk < kw; ++xk)
            filter[(((g * groupOut + oc) * kh + y) * kw + xk) * groupIn + ic] =
                w->floats[(((g * groupIn + ic) * groupOut + oc) * kh + y) * kw + xk];
  const uint32_t filterId = StaticTensor(std::move(filter), {size_t(outChannels), size_t(kh), size_t(kw), size_t(groupIn)});
  const uint32_t biasId = StaticTensor(b ? b->floats : std::vector<float>(size_t(outChannels), 0.0f),
                                       {size_t(outChannels)});
  if (filterId == XNN_INVALID_VALUE_ID || biasId == XNN_INVALID_VALUE_ID) return Check(xnn_status_invalid_parameter, node);
  uint32_t out;
  if (!NewValue(node, index, {1, outChannels, outH, outW}, kNhwc, out)) return false;
  const auto [lo, hi] = Clamp(index);
  const auto p = [&](int i) { return static_cast<uint32_t>(pads[i]); };
  return Check(xnn_define_deconvolution_2d(subgraph_, p(0), p(3), p(2), p(1), uint32_t(adjust[0]), uint32_t(adjust[1]),
                                           uint32_t(kh), uint32_t(kw), uint32_t(strides[0]), uint32_t(strides[1]),
                                           uint32_t(dilations[0]), uint32_t(dilations[1]), uint32_t(groups),
                                           size_t(groupIn), size_t(groupOut), lo, hi, x->id, filterId, biasId, out, 0),
               node);
}

// A transposed convolution whose kernel equals its stride writes each input
// pixel's own block of outputs, without overlap: a 1x1 convolution to one
// channel per output channel and block position, a value spread in blocks.
// XNNPACK's deconvolution spends most of its time on call overhead for such
// layers (a model's last layer with a single output channel among them).
bool GraphBuilder::BlockTranspose(const onnx::NodeProto& node, size_t index, const Value& x, const ConstantTensor& w,
                                  const ConstantTensor* b, int64_t block) {
  const int64_t channels = x.shape[1], height = x.shape[2], width = x.shape[3];
  const int64_t outChannels = w.shape[1], spread = block * block * outChannels;
  // Channel (dy * block + dx) * outChannels + oc holds output (block*y + dy, block*x + dx) of channel oc.
  std::vector<float> filter(w.floats.size()), bias(static_cast<size_t>(spread));
  // `at` is dy * block + dx, the position inside a block. With block 2 and 3 output channels,
  // position 3 (dy = 1, dx = 1) of channel 2 becomes convolution channel 3 * 3 + 2 = 11, the last
  // of 12.
  for (int64_t ic = 0; ic < channels; ++ic)
    for (int64_t oc = 0; oc < outChannels; ++oc)
      for (int64_t at = 0; at < block * block; ++at)
        filter[static_cast<size_t>((at * outChannels + oc) * channels + ic)] =
            w.floats[static_cast<size_t>((ic * outChannels + oc) * block * block + at)];
  // The bias of an output channel repeats for each block position: with 3 channels, entry 11 takes
  // bias 11 % 3 = 2.
  for (int64_t k = 0; k < spread; ++k) bias[static_cast<size_t>(k)] = b ? b->floats[static_cast<size_t>(k % outChannels)] : 0.0f;
  const uint32_t filterId = StaticTensor(std::move(filter), {size_t(spread), 1, 1, size_t(channels)});
  const uint32_t biasId = StaticTensor(std::move(bias), {size_t(spread)});
  if (filterId == XNN_INVALID_VALUE_ID || biasId == XNN_INVALID_VALUE_ID) return Check(xnn_status_invalid_parameter, node);
  uint32_t out;
  // The logical shape is the full-size output, while `block` makes NewValue define the physical
  // tensor as {1, height, width, spread}, matching what the 1x1 convolution writes.
  if (!NewValue(node, index, {1, outChannels, height * block, width * block}, kNhwc, out, block)) return false;
  const auto [lo, hi] = Clamp(index);
  return Check(xnn_define_convolution_2d(subgraph_, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, size_t(channels), size_t(spread),
                                         lo, hi, x.id, filterId, biasId, out, 0),
               node);
}

bool GraphBuilder::Binary(const onnx::NodeProto& node, size_t index) {
  // These products bypass the general path, which would look up the skipped gate and fail.
  if (hardSwish_.count(index)) {
    // One operand is the folded gate, which has no value of its own.
    const Value* x = Activation(node, values_.count(node.input(0)) ? 0 : 1);
    uint32_t out;
    return x && NewValue(node, index, x->shape, x->layout, out) &&
           Check(xnn_define_hardswish(subgraph_, x->id, out, 0), node);
  }
  const Value* a = Input(node, 0);
  const Value* b = a ? Input(node, 1) : nullptr;
  if (!b) return false;
  if (a->IsConstant() && b->IsConstant()) return Fail(Describe(node) + " with only constant inputs is not supported");
  // `act` supplies layout and rank. If both operands are run-time values it is the first one, and
  // the second must match it in both.
  const Value* act = a->IsConstant() ? b : a;
  const Value* other = a->IsConstant() ? a : b;
  if (other->shape.size() > act->shape.size())
    return Fail(Describe(node) + " broadcasts beyond the rank of its run-time input");
  const size_t rank = act->shape.size();
  std::vector<int64_t> shape = act->shape;
  for (size_t i = 0; i < other->shape.size(); ++i) {
    // Trailing axes are aligned: {16, 1, 1} against {1, 16, 32, 32} lines up 16 with 16 and keeps
    // the larger side of each pair, giving {1, 16, 32, 32}.
    int64_t& d = shape[rank - other->shape.size() + i];
    const int64_t e = other->shape[i];
    if (d != e && d != 1 && e != 1) return Fail(Describe(node) + " has operands that do not broadcast");
    d = std::max(d, e);
  }
  // A constant has no id yet; it gets one below once it has been rearranged for act's layout.
  uint32_t otherId = other->id;
  if (other->IsConstant()) {
    if (!other->constant->isFloat) return Fail(Describe(node) + " needs a float constant");
    otherId = ConstantOperand(*other->constant, rank, act->layout);
    if (otherId == XNN_INVALID_VALUE_ID) return Check(xnn_status_invalid_parameter, node);
  } else if (other->shape.size() != rank || other->layout != act->layout) {
    return Fail(Describe(node) + " combines tensors stored in different layouts");
  }
  uint32_t out;
  if (!NewValue(node, index, shape, act->layout, out)) return false;
  const auto [lo, hi] = Clamp(index);
  // Keeps the operands in the order the model gives them.
  const uint32_t first = a->IsConstant() ? otherId : act->id;
  const uint32_t second = a->IsConstant() ? act->id : otherId;
  return Check(node.op_type() == "Add" ? xnn_define_add2(subgraph_, lo, hi, first, second, out, 0)
                                       : xnn_define_multiply2(subgraph_, lo, hi, first, second, out, 0),
               node);
}

// Elementwise, so values spread in blocks stay so.
bool GraphBuilder::Unary(const onnx::NodeProto& node, size_t index) {
  const Value* x = Activation(node, 0, true);
  if (!x) return false;
  const std::string& op = node.op_type();
  float lo = 0.0f, hi = kInf;
  if (op == "Clip" && !ClipBounds(node, lo, hi)) return false;
  uint32_t out;
  // Passing the block on lets a Sigmoid after a BlockTranspose run without a depth-to-space step
  // in between.
  if (!NewValue(node, index, x->shape, x->layout, out, x->block)) return false;
  if (op == "Sigmoid") return Check(xnn_define_sigmoid(subgraph_, x->id, out, 0), node);
  if (op == "HardSwish") return Check(xnn_define_hardswish(subgraph_, x->id, out, 0), node);
  return Check(xnn_define_clamp(subgraph_, lo, hi, x->id, out, 0), node);  // Relu, Clip
}

// max(0, min(1, alpha * x + beta)) as a multiply and a clamped add.
bool GraphBuilder::HardSigmoid(const onnx::NodeProto& node, size_t index) {
  const Value* x = Activation(node, 0);
  if (!x) return false;
  // Single-element tensors of the same rank as x, so both scalars broadcast whatever the layout.
  const std::vector<size_t> ones(x->shape.size(), 1);
  const uint32_t alpha = StaticTensor({FloatAttribute(node, "alpha", 0.2f)}, ones);
  const uint32_t beta = StaticTensor({FloatAttribute(node, "beta", 0.5f)}, ones);
  const auto dims = x->PhysicalDims();
  // `scaled` is an internal value without an entry in values_, as no ONNX name refers to it.
  uint32_t scaled = XNN_INVALID_VALUE_ID, out;
  if (alpha == XNN_INVALID_VALUE_ID || beta == XNN_INVALID_VALUE_ID ||
      !Check(xnn_define_tensor_value(subgraph_, xnn_datatype_fp32, dims.size(), dims.data(), nullptr,
                                     XNN_INVALID_VALUE_ID, 0, &scaled),
             node))
    return Check(xnn_status_invalid_parameter, node);
  return NewValue(node, index, x->shape, x->layout, out) &&
         Check(xnn_define_multiply2(subgraph_, -kInf, kInf, x->id, alpha, scaled, 0), node) &&
         Check(xnn_define_add2(subgraph_, 0.0f, 1.0f, scaled, beta, out, 0), node);
}

bool GraphBuilder::GlobalAveragePool(const onnx::NodeProto& node, size_t index) {
  const Value* x = SpatialInput(node);
  if (!x) return false;
  uint32_t out;
  const auto [lo, hi] = Clamp(index);
  // Keeps height and width as axes of size 1, so that the result can broadcast against a 4-D
  // activation in a later Mul or Add.
  return NewValue(node, index, {1, x->shape[1], 1, 1}, kNhwc, out) &&
         Check(xnn_define_global_average_pooling_2d(subgraph_, lo, hi, x->id, out, 0), node);
}

bool GraphBuilder::Resize(const onnx::NodeProto& node, size_t index) {
  const Value* x = SpatialInput(node);
  if (!x) return false;
  // ONNX defaults to "nearest", so a node without the attribute is refused too.
  if (StringAttribute(node, "mode", "nearest") != "linear")
    return Fail(Describe(node) + " supports only mode \"linear\"");
  const std::string transform = StringAttribute(node, "coordinate_transformation_mode", "half_pixel");
  uint32_t flags = 0;
  if (transform == "align_corners") {
    flags = XNN_FLAG_ALIGN_CORNERS;
  } else if (transform == "asymmetric") {
    // Legacy mode samples at output position times the input/output ratio, without the half-pixel
    // offset, as asymmetric asks.
    flags = XNN_FLAG_TENSORFLOW_LEGACY_MODE;
  } else if (transform != "half_pixel" && transform != "pytorch_half_pixel") {
    return Fail(Describe(node) + " coordinate_transformation_mode \"" + transform + "\" is not supported");
  }
  // Opset 10 has (X, scales); later opsets (X, roi, scales, sizes).
  const bool opset10 = node.input_size() == 2;
  const ConstantTensor* scales = nullptr;
  const ConstantTensor* sizes = nullptr;
  const int scalesIndex = opset10 ? 1 : 2;
  if (node.input_size() > scalesIndex && !node.input(scalesIndex).empty()) {
    scales = ConstantInput(node, scalesIndex);
    if (!scales) return false;
    // An empty scales tensor is how a model says that sizes is used in its place, so it is treated
    // as absent.
    if (scales->Count() == 0) scales = nullptr;
  }
  if (!opset10 && node.input_size() > 3 && !node.input(3).empty() && !(sizes = ConstantInput(node, 3))) return false;
  int64_t outH = 0, outW = 0;
  // sizes takes precedence when it has four entries. Both forms index ONNX order {batch, channels,
  // height, width}, and the first two may not change.
  if (sizes && sizes->ints.size() == 4) {
    if (sizes->ints[0] != 1 || sizes->ints[1] != x->shape[1]) return Fail(Describe(node) + " may resize only height and width");
    outH = sizes->ints[2];
    outW = sizes->ints[3];
  } else if (scales && scales->isFloat && scales->floats.size() == 4) {
    if (scales->floats[0] != 1.0f || scales->floats[1] != 1.0f) return Fail(Describe(node) + " may resize only height and width");
    // Rounded down, as ONNX specifies: height 45 with scale 1.5 gives 67.5 and thus 67.
    outH = static_cast<int64_t>(std::floor(x->shape[2] * static_cast<double>(scales->floats[2])));
    outW = static_cast<int64_t>(std::floor(x->shape[3] * static_cast<double>(scales->floats[3])));
  } else {
    return Fail(Describe(node) + " needs constant 4-element scales or sizes");
  }
  if (outH < 1 || outW < 1 || outH > 16 * kMaxInputSize || outW > 16 * kMaxInputSize)
    return Fail(Describe(node) + " gives an invalid output size");
  uint32_t out;
  return NewValue(node, index, {1, x->shape[1], outH, outW}, kNhwc, out) &&
         Check(xnn_define_static_resize_bilinear_2d(subgraph_, size_t(outH), size_t(outW), x->id, out, flags), node);
}

// A transpose only renames axes: the data keeps its physical order.
bool GraphBuilder::Transpose(const onnx::NodeProto& node, size_t index) {
  const Value* x = Activation(node, 0);
  if (!x) return false;
  const size_t rank = x->shape.size();
  std::vector<int64_t> perm = IntsAttribute(node, "perm", {});
  if (perm.empty())
    for (size_t i = 0; i < rank; ++i) perm.push_back(static_cast<int64_t>(rank - 1 - i));
  // inverse[a] is the output axis that input axis a becomes. An entry left at -1 reveals a wrong
  // length, an out-of-range axis or a duplicate, and the check has to come before perm is used as
  // an index below.
  std::vector<int> inverse(rank, -1);
  for (size_t j = 0; j < perm.size(); ++j)
    if (perm.size() == rank && perm[j] >= 0 && perm[j] < int64_t(rank)) inverse[perm[j]] = int(j);
  if (std::count(inverse.begin(), inverse.end(), -1) != 0) return Fail(Describe(node) + " has an invalid perm");
  Value v;
  for (size_t j = 0; j < rank; ++j) v.shape.push_back(x->shape[perm[j]]);
  // Each physical axis keeps its data but gets a new logical name. For layout {0, 2, 3, 1} and
  // perm {0, 2, 3, 1}, inverse is {0, 3, 1, 2} and the new layout is {0, 1, 2, 3}.
  for (int axis : x->layout) v.layout.push_back(inverse[axis]);
  // Both names share one XNNPACK value and no node is added. If the new name is the model output,
  // its id is not kOutputId and DefineOutput adds the copy.
  v.id = x->id;
  values_[outputName_[index]] = std::move(v);
  return true;
}

bool GraphBuilder::Pad(const onnx::NodeProto& node, size_t index) {
  const Value* x = Activation(node, 0);
  if (!x) return false;
  if (StringAttribute(node, "mode", "constant") != "constant")
    return Fail(Describe(node) + " supports only mode \"constant\"");
  if (node.input_size() > 3 && !node.input(3).empty()) return Fail(Describe(node) + " with axes is not supported");
  std::vector<int64_t> pads = IntsAttribute(node, "pads", {});
  float fill = FloatAttribute(node, "value", 0.0f);
  // Newer opsets pass pads and value as inputs, older ones as attributes; an input wins if
  // present.
  if (node.input_size() > 1 && !node.input(1).empty()) {
    const ConstantTensor* p = ConstantInput(node, 1);
    if (!p) return false;
    pads = p->ints;
  }
  if (node.input_size() > 2 && !node.input(2).empty()) {
    const ConstantTensor* v = ConstantInput(node, 2);
    if (!v) return false;
    if (!v->isFloat || v->floats.size() != 1) return Fail(Describe(node) + " value must be a float scalar");
    fill = v->floats[0];
  }
  const size_t rank = x->shape.size();
  // The size test comes first, so the minimum is taken over a list of known length. Negative pads,
  // which ONNX uses for cropping, are refused.
  if (pads.size() != 2 * rank || *std::min_element(pads.begin(), pads.end()) < 0)
    return Fail(Describe(node) + " needs non-negative pads for every axis");
  std::vector<size_t> pre(rank), post(rank);
  std::vector<int64_t> shape = x->shape;
  for (size_t i = 0; i < rank; ++i) {
    // ONNX lists the leading pads of all axes, then the trailing ones; XNNPACK wants them by
    // physical axis. {0, 0, 1, 1, 0, 0, 2, 2} on layout {0, 2, 3, 1} gives pre {0, 1, 1, 0} and
    // post {0, 2, 2, 0}, while `shape` grows by 3 in height and width.
    pre[i] = static_cast<size_t>(pads[x->layout[i]]);
    post[i] = static_cast<size_t>(pads[rank + x->layout[i]]);
    shape[i] += pads[i] + pads[rank + i];
  }
  uint32_t out;
  return NewValue(node, index, shape, x->layout, out) &&
         Check(xnn_define_static_constant_pad(subgraph_, pre.data(), post.data(), fill, x->id, out, 0), node);
}

// The output buffer holds the result laid out as stored; a result that is not
// already written there (an output renamed by a Transpose) is copied into it.
bool GraphBuilder::DefineOutput() {
  const auto& graph = model_.graph();
  if (graph.output_size() < 1) return Fail("segmentation model has no output");
  auto it = values_.find(graph.output(0).name());
  if (it == values_.end() || it->second.IsConstant())
    return Fail("segmentation model output \"" + graph.output(0).name() + "\" is not computed from the input");
  const Value& v = it->second;
  // One value per input pixel is read back, so the output may hold more than that, such as further
  // channels, but not fewer.
  const int64_t plane = int64_t{graph_.inputWidth_} * graph_.inputHeight_;
  const int64_t total = Product(v.shape);
  if (total < plane)
    return Fail("segmentation model output has fewer values (" + std::to_string(total) + ") than its " +
                std::to_string(graph_.inputWidth_) + "x" + std::to_string(graph_.inputHeight_) + " input");
  const auto dims = v.PhysicalDims();
  uint32_t out;
  if (v.id != kOutputId &&
      (xnn_define_tensor_value(subgraph_, xnn_datatype_fp32, dims.size(), dims.data(), nullptr, kOutputId,
                               XNN_VALUE_FLAG_EXTERNAL_OUTPUT, &out) != xnn_status_success ||
       xnn_define_clamp(subgraph_, -kInf, kInf, v.id, out, 0) != xnn_status_success))
    return Fail("XNNPACK rejected the model output");
  graph_.output_.assign(static_cast<size_t>(total) + XNN_EXTRA_BYTES / sizeof(float), 0.0f);

  // Logical position k -> physical offset.
  const size_t rank = v.shape.size();
  std::vector<int64_t> physicalStrides(rank, 1);
  for (size_t i = rank; i-- > 1;) physicalStrides[i - 1] = physicalStrides[i] * int64_t(dims[i]);
  std::vector<int64_t> strideOfAxis(rank);
  // Turns strides by physical axis into strides by logical axis. Shape {1, 2, 2, 2} stored
  // channels-last has physical strides {8, 4, 2, 1} and logical ones {8, 1, 4, 2}, so the first
  // channel lies at offsets 0, 2, 4 and 6.
  for (size_t i = 0; i < rank; ++i) strideOfAxis[v.layout[i]] = physicalStrides[i];
  graph_.planeIndex_.resize(static_cast<size_t>(plane));
  std::vector<int64_t> index(rank, 0);
  const int64_t b = v.block;
  for (int64_t k = 0; k < plane; ++k) {
    int64_t offset = 0;
    // Blocks are resolved here by index, which spares a depth-to-space node when the last value is
    // still spread. For block 2 and shape {1, 1, 4, 4}, row 1, column 2 lies in stored pixel 1,
    // and its offset is ((1 * 2 + 1) * 2 + 0) * 1 + 0 = 6.
    if (b > 1) {  // batch, channel, row, column
      const int64_t y = index[2], x = index[3];
      const int64_t pixel = (index[0] * (v.shape[2] / b) + y / b) * (v.shape[3] / b) + x / b;
      offset = ((pixel * b + y % b) * b + x % b) * v.shape[1] + index[1];
    } else {
      for (size_t a = 0; a < rank; ++a) offset += index[a] * strideOfAxis[a];
    }
    // Fits 32 bits, since the element limits on values keep offsets far below that range.
    graph_.planeIndex_[static_cast<size_t>(k)] = static_cast<uint32_t>(offset);
    for (size_t a = rank; a-- > 0;) {
      if (++index[a] < v.shape[a]) break;
      index[a] = 0;
    }
  }
  // If stored and logical order agree, as for a single-channel output without blocks, the table is
  // dropped. An empty planeIndex_ is the signal for Plane to return output_ without copying.
  bool direct = true;
  for (size_t k = 0; direct && k < graph_.planeIndex_.size(); ++k) direct = graph_.planeIndex_[k] == k;
  if (direct) {
    graph_.planeIndex_.clear();
  } else {
    graph_.plane_.resize(graph_.planeIndex_.size());
  }
  return true;
}

bool GraphBuilder::Build(pthreadpool_t pool, std::string& message) {
  static const std::map<std::string, Handler> kHandlers = {
      {"Conv", &GraphBuilder::Conv},
      {"ConvTranspose", &GraphBuilder::ConvTranspose},
      {"Add", &GraphBuilder::Binary},
      {"Mul", &GraphBuilder::Binary},
      {"Relu", &GraphBuilder::Unary},
      {"Clip", &GraphBuilder::Unary},
      {"Sigmoid", &GraphBuilder::Unary},
      {"HardSwish", &GraphBuilder::Unary},
      {"HardSigmoid", &GraphBuilder::HardSigmoid},
      {"GlobalAveragePool", &GraphBuilder::GlobalAveragePool},
      {"Resize", &GraphBuilder::Resize},
      {"Transpose", &GraphBuilder::Transpose},
      {"Pad", &GraphBuilder::Pad},
  };
  const auto& nodes = model_.graph().node();
  std::set<std::string> assigned;
  // Inputs and initializers may share names, so their insertions are not checked. Node outputs
  // must be new, because a second assignment would overwrite an entry of values_ that other nodes
  // refer to.
  for (const auto& in : model_.graph().input()) assigned.insert(in.name());
  for (const auto& init : model_.graph().initializer()) assigned.insert(init.name());
  for (const auto& node : nodes)
    for (const auto& out : node.output())
      if (!assigned.insert(out).second)
        return message = "segmentation model assigns \"" + out + "\" more than once", false;
  for (const auto& node : nodes) {
    // The comma expression stores the text and then yields false. These checks run before XNNPACK
    // is touched, so an unsupported model is refused without building anything.
    if (!node.domain().empty() && node.domain() != "ai.onnx")
      return message = "segmentation model uses unsupported operator " + node.domain() + "." + Describe(node), false;
    if (node.op_type() != "Constant" && !kHandlers.count(node.op_type()))
      return message = "segmentation model uses unsupported operator " + Describe(node), false;
  }
  if (!InitializeXnnpack()) return message = "XNNPACK is not supported on this processor", false;
  if (xnn_create_subgraph(2, 0, &subgraph_) != xnn_status_success)
    return message = "cannot create an XNNPACK subgraph", false;
  // Handed over at once so that the graph's destructor frees the subgraph on every later failure
  // path.
  graph_.subgraph_ = subgraph_;
  bool ok = DefineInput() && CollectConstants();
  if (ok) PlanFusions();
  for (int i = 0; ok && i < nodes.size(); ++i) {
    const auto& node = nodes[i];
    // Constants are already in values_, and skipped nodes are covered by the neighbour that
    // absorbed them.
    if (node.op_type() == "Constant" || skipped_.count(size_t(i))) continue;
    if (node.output_size() < 1) {
      ok = Fail(Describe(node) + " has no output");
      break;
    }
    ok = (this->*kHandlers.at(node.op_type()))(node, size_t(i));
  }
  ok = ok && DefineOutput();
  // With XNN_FLAG_YIELD_WORKERS the pool's threads give way to the system after the last operator
  // rather than spinning between runs.
  if (ok && xnn_create_runtime_v2(subgraph_, pool, XNN_FLAG_YIELD_WORKERS, &graph_.runtime_) != xnn_status_success)
    ok = Fail("XNNPACK cannot build a runtime for this model");
  if (ok) {
    // The runtime keeps these addresses, so input_ and output_ must have their final size here and
    // must not be reallocated later.
    const xnn_external_value externals[2] = {{kInputId, graph_.input_.data()}, {kOutputId, graph_.output_.data()}};
    if (xnn_setup_runtime(graph_.runtime_, 2, externals) != xnn_status_success)
      ok = Fail("XNNPACK cannot set up the model's buffers");
  }
  if (!ok) message = error_;
  return ok;
}

std::unique_ptr<XnnGraph> XnnGraph::Build(const onnx::ModelProto& model, pthreadpool_t pool, std::string& message) {
  std::unique_ptr<XnnGraph> graph(new XnnGraph());
  GraphBuilder builder(model, *graph);
  // On failure the partly built graph is destroyed on return, and `message` carries the reason.
  if (!builder.Build(pool, message)) return nullptr;
  return graph;
}

XnnGraph::~XnnGraph() {
  // The runtime goes before the subgraph it was made from. weights_ and the buffers are members,
  // so they are freed only after this body and outlast both.
  if (runtime_) xnn_delete_runtime(runtime_);
  if (subgraph_) xnn_delete_subgraph(subgraph_);
}

// Reads whatever input_ holds and overwrites output_, so a pointer obtained from Plane shows new
// data or goes stale after the next run.
bool XnnGraph::Invoke() { return xnn_invoke_runtime(runtime_) == xnn_status_success; }

// Call after Invoke. The pointer leads into output_ or plane_, remains owned by the graph, and
// covers at least inputWidth_ * inputHeight_ values. When a table exists, plane_ was already sized
// to match it, so gathering allocates nothing.
const float* XnnGraph::Plane() {
  if (planeIndex_.empty()) return output_.data();
  for (size_t k = 0; k < planeIndex_.size(); ++k) plane_[k] = output_[planeIndex_[k]];
  return plane_.data();
}

}  // namespace omvia
