"""Converts a float TFLite image model (NHWC, fp16 or fp32 weights) into an
ONNX model laid out channels-first: input 1x3xHxW, every weight float32.

Usage: tflite_to_onnx.py model.tflite model.onnx
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tflite_reader as tfl

OPSET = 13
TRANSPOSE_CONV_BIAS = "CUSTOM:Convolution2DTransposeBias"


class ConversionError(Exception):
    pass


def _same_pads(size, kernel, stride, dilation=1):
    """TensorFlow's SAME padding as (before, after) for one spatial axis."""
    effective = (kernel - 1) * dilation + 1
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, model):
        self.model = model
        self.nodes = []
        self.initializers = []
        self.constants = {}  # tensor index -> float32/int32 array in TFLite layout
        self.counter = 0

    # -- names and constants -------------------------------------------------
    def name(self, index):
        return "t%d" % index

    def fresh(self, stem):
        self.counter += 1
        return "%s_%d" % (stem, self.counter)

    def constant(self, index):
        if index in self.constants:
            return self.constants[index]
        tensor = self.model.tensors[index]
        data = self.model.constant_bytes(index)
        if not data:
            raise ConversionError("tensor %r is not a constant" % tensor.name)
        dtype = {tfl.FLOAT32: np.float32, tfl.FLOAT16: np.float16, tfl.INT32: np.int32}.get(tensor.type)
        if dtype is None:
            raise ConversionError("tensor %r has unsupported type %d" % (tensor.name, tensor.type))
        if len(data) != np.dtype(dtype).itemsize * int(np.prod(tensor.shape)):
            raise ConversionError("constant %r does not match its shape %s" % (tensor.name, tensor.shape))
        array = np.frombuffer(data, dtype=dtype).reshape(tensor.shape)
        return array.astype(np.float32) if dtype == np.float16 else array

    def is_constant(self, index):
        return index in self.constants or bool(self.model.constant_bytes(index))

    def add_initializer(self, array, stem):
        name = self.fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, outputs, **attrs):
        self.nodes.append(helper.make_node(op, inputs, outputs, name=self.fresh(op), **attrs))

    def shape(self, index):
        return self.model.tensors[index].shape

    # -- activations ---------------------------------------------------------
    def hard_swish(self, source, output):
        gate = self.fresh("hsig")
        self.node("HardSigmoid", [source], [gate], alpha=1.0 / 6.0, beta=0.5)
        self.node("Mul", [source, gate], [output])

    def fused(self, op, inputs, output_index, activation, **attrs):
        """Emits `op`, followed by its fused activation when there is one."""
        output = self.name(output_index)
        if activation == tfl.ACT_NONE:
            self.node(op, inputs, [output], **attrs)
            return
        raw = self.fresh("pre_act")
        self.node(op, inputs, [raw], **attrs)
        if activation == tfl.ACT_RELU:
            self.node("Relu", [raw], [output])
        elif activation == tfl.ACT_RELU6:
            lo = self.add_initializer(np.array(0, np.float32), "clip_min")
            hi = self.add_initializer(np.array(6, np.float32), "clip_max")
            self.node("Clip", [raw, lo, hi], [output])
        else:
            raise ConversionError("unsupported fused activation %d" % activation)

    def operand(self, index):
        """An elementwise operand: activations by name, constants re-laid out
        from NHWC broadcasting to NCHW broadcasting."""
        if not self.is_constant(index):
            return self.name(index)
        value = self.constant(index).astype(np.float32)
        if value.ndim == 4:
            value = value.transpose(0, 3, 1, 2)
        elif value.ndim == 1 and value.size > 1:
            value = value.reshape(1, -1, 1, 1)
        elif value.ndim > 1:
            raise ConversionError("constant operand of rank %d is not supported" % value.ndim)
        return self.add_initializer(value, "operand")

    # -- operators -----------------------------------------------------------
    def conv(self, op, depthwise):
        x, w, b = op.inputs
        _, height, width, _ = self.shape(x)
        weights = self.constant(w)
        opts = op.options
        padding, stride_w, stride_h = opts.byte(0), opts.int(1, 1), opts.int(2, 1)
        if depthwise:
            activation, dil_w, dil_h = opts.byte(4), opts.int(5, 1), opts.int(6, 1)
            _, kh, kw, out_channels = weights.shape
            onnx_weights = weights.reshape(kh, kw, out_channels).transpose(2, 0, 1)[:, None]
            group = self.shape(x)[3]
        else:
            activation, dil_w, dil_h = opts.byte(3), opts.int(4, 1), opts.int(5, 1)
            out_channels, kh, kw, _ = weights.shape
            onnx_weights = weights.transpose(0, 3, 1, 2)
            group = 1
        if padding == tfl.PAD_SAME:
            top, bottom = _same_pads(height, kh, stride_h, dil_h)
            left, right = _same_pads(width, kw, stride_w, dil_w)
        else:
            top = bottom = left = right = 0
        inputs = [self.name(x), self.add_initializer(onnx_weights, "weight")]
        if b >= 0:
            inputs.append(self.add_initializer(self.constant(b).reshape(out_channels), "bias"))
        self.fused("Conv", inputs, op.outputs[0], activation, kernel_shape=[kh, kw],
                   strides=[stride_h, stride_w], dilations=[dil_h, dil_w],
                   pads=[top, left, bottom, right], group=group)

    def transpose_conv_bias(self, op):
        x, w, b = op.inputs
        if len(op.custom_options) < 12:
            raise ConversionError("Convolution2DTransposeBias options are truncated")
        padding, stride_w, stride_h = np.frombuffer(op.custom_options[:12], dtype="<i4")
        weights = self.constant(w)  # [out, kh, kw, in]
        out_channels, kh, kw, _ = weights.shape
        if padding == 1:  # SAME: the output is exactly input x stride
            top, bottom = _split(kh - stride_h)
            left, right = _split(kw - stride_w)
        elif padding == 2:  # VALID
            top = bottom = left = right = 0
        else:
            raise ConversionError("Convolution2DTransposeBias padding %d is not supported" % padding)
        inputs = [self.name(x), self.add_initializer(weights.transpose(3, 0, 1, 2), "weight"),
                  self.add_initializer(self.constant(b).reshape(out_channels), "bias")]
        self.node("ConvTranspose", inputs, [self.name(op.outputs[0])], kernel_shape=[kh, kw],
                  strides=[int(stride_h), int(stride_w)], pads=[top, left, bottom, right])

    def average_pool(self, op):
        x = op.inputs[0]
        _, height, width, _ = self.shape(x)
        kw, kh = op.options.int(3), op.options.int(4)
        if (kh, kw) != (height, width) or self.shape(op.outputs[0])[1:3] != [1, 1]:
            raise ConversionError("only global AVERAGE_POOL_2D is supported")
        self.fused("GlobalAveragePool", [self.name(x)], op.outputs[0], op.options.byte(5))

    def mean(self, op):
        x, axes = op.inputs
        if sorted(self.constant(axes).reshape(-1).tolist()) != [1, 2] or not op.options.bool(0):
            raise ConversionError("only MEAN over height and width with keep_dims is supported")
        self.node("GlobalAveragePool", [self.name(x)], [self.name(op.outputs[0])])

    def resize(self, op):
        x, size = op.inputs
        _, height, width, _ = self.shape(x)
        new_h, new_w = (int(v) for v in self.constant(size).reshape(-1))
        if op.options.bool(2):
            mode = "align_corners"
        elif op.options.bool(3):
            mode = "half_pixel"
        else:
            mode = "asymmetric"
        scales = np.array([1, 1, new_h / height, new_w / width], np.float32)
        self.node("Resize", [self.name(x), "", self.add_initializer(scales, "scales")],
                  [self.name(op.outputs[0])], mode="linear", coordinate_transformation_mode=mode)

    def pad(self, op):
        x, paddings = op.inputs
        p = self.constant(paddings).astype(np.int64).reshape(-1, 2)
        if p.shape[0] != 4:
            raise ConversionError("PAD needs a 4-D input")
        nchw = p[[0, 3, 1, 2]]
        pads = self.add_initializer(np.concatenate([nchw[:, 0], nchw[:, 1]]), "pads")
        self.node("Pad", [self.name(x), pads], [self.name(op.outputs[0])], mode="constant")

    def dequantize(self, op):
        source = op.inputs[0]
        if not self.is_constant(source):
            raise ConversionError("DEQUANTIZE of a run-time tensor is not supported")
        self.constants[op.outputs[0]] = self.constant(source).astype(np.float32)

    def convert_operator(self, op):
        name = op.name
        out = op.outputs[0] if op.outputs else -1
        if name == "DEQUANTIZE":
            self.dequantize(op)
        elif name == "CONV_2D":
            self.conv(op, depthwise=False)
        elif name == "DEPTHWISE_CONV_2D":
            self.conv(op, depthwise=True)
        elif name == TRANSPOSE_CONV_BIAS:
            self.transpose_conv_bias(op)
        elif name in ("ADD", "MUL"):
            inputs = [self.operand(i) for i in op.inputs]
            self.fused(name.capitalize(), inputs, out, op.options.byte(0))
        elif name == "RELU":
            self.node("Relu", [self.name(op.inputs[0])], [self.name(out)])
        elif name == "LOGISTIC":
            self.node("Sigmoid", [self.name(op.inputs[0])], [self.name(out)])
        elif name == "HARD_SWISH":
            self.hard_swish(self.name(op.inputs[0]), self.name(out))
        elif name == "AVERAGE_POOL_2D":
            self.average_pool(op)
        elif name == "MEAN":
            self.mean(op)
        elif name == "RESIZE_BILINEAR":
            self.resize(op)
        elif name == "PAD":
            self.pad(op)
        else:
            raise ConversionError("unsupported TFLite operator %s" % name)

    def convert(self, graph_name):
        model = self.model
        if len(model.inputs) != 1 or len(model.outputs) != 1:
            raise ConversionError("the model must have one input and one output")
        in_shape, out_shape = self.shape(model.inputs[0]), self.shape(model.outputs[0])
        if len(in_shape) != 4 or in_shape[3] != 3 or len(out_shape) != 4:
            raise ConversionError("expected an NHWC RGB input and a 4-D output, got %s -> %s"
                                  % (in_shape, out_shape))
        for op in model.operators:
            self.convert_operator(op)
        n, h, w, c = in_shape
        on, oh, ow, oc = out_shape
        graph = helper.make_graph(
            self.nodes, graph_name,
            [helper.make_tensor_value_info(self.name(model.inputs[0]), TensorProto.FLOAT, [n, c, h, w])],
            [helper.make_tensor_value_info(self.name(model.outputs[0]), TensorProto.FLOAT, [on, oc, oh, ow])],
            self.initializers)
        onnx_model = helper.make_model(graph, producer_name="omvia-model-converter",
                                       opset_imports=[helper.make_opsetid("", OPSET)])
        try:
            onnx.checker.check_model(onnx_model)
        except onnx.checker.ValidationError as error:
            raise ConversionError("the converted model is not valid ONNX: %s" % error) from error
        return onnx_model


def _split(total):
    total = max(int(total), 0)
    return total // 2, total - total // 2


def convert_bytes(data, graph_name="model"):
    model = tfl.Model(data)
    try:
        return Converter(model).convert(graph_name)
    except IndexError as error:
        raise ConversionError("malformed TFLite model (%s)" % error) from error


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        model = convert_bytes(data, graph_name=argv[1].rsplit("/", 1)[-1].split(".")[0])
    except (ConversionError, ValueError) as error:
        sys.stderr.write("model_converter: %s: %s\n" % (argv[1], error))
        return 1
    onnx.save(model, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
