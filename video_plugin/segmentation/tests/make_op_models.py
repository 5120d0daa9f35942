"""Writes small ONNX models that exercise the graph builder's operators and
layouts beyond the selfie models, with the expected output computed here in
NumPy straight from the ONNX operator definitions.

Each case NAME gives NAME.onnx, NAME.input (float32 H x W x 3, the segmenter's
input order) and NAME.expected (float32, the output's first H x W values);
ops_swapped_axes.onnx is one the builder must refuse.
Usage: make_op_models.py OUT_DIR
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

H, W = 8, 10
RNG = np.random.default_rng(1234)


# -- NumPy reference of the ONNX operators (NCHW) -----------------------------
def conv(x, w, b, pads, strides=(1, 1), group=1, dilations=(1, 1)):
    x = np.pad(x, ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])))
    n, c, h, wd = x.shape
    o, ig, kh, kw = w.shape
    eh, ew = (kh - 1) * dilations[0] + 1, (kw - 1) * dilations[1] + 1
    oh, ow = (h - eh) // strides[0] + 1, (wd - ew) // strides[1] + 1
    out = np.zeros((n, o, oh, ow), np.float64)
    og = o // group
    for oc in range(o):
        g = oc // og
        for ic in range(ig):
            for y in range(kh):
                for xk in range(kw):
                    patch = x[:, g * ig + ic, y * dilations[0]:y * dilations[0] + strides[0] * (oh - 1) + 1:strides[0],
                              xk * dilations[1]:xk * dilations[1] + strides[1] * (ow - 1) + 1:strides[1]]
                    out[:, oc] += patch * w[oc, ic, y, xk]
    return out + b.reshape(1, -1, 1, 1)


def conv_transpose(x, w, b, pads, strides, output_padding):
    n, c, h, wd = x.shape
    _, o, kh, kw = w.shape
    full_h = strides[0] * (h - 1) + kh + output_padding[0]
    full_w = strides[1] * (wd - 1) + kw + output_padding[1]
    full = np.zeros((n, o, full_h, full_w), np.float64)
    for y in range(h):
        for xx in range(wd):
            full[:, :, y * strides[0]:y * strides[0] + kh, xx * strides[1]:xx * strides[1] + kw] += \
                np.einsum("nc,cokl->nokl", x[:, :, y, xx], w)
    out = full[:, :, pads[0]:full_h - pads[2], pads[1]:full_w - pads[3]]
    return out + b.reshape(1, -1, 1, 1)


def resize_linear(x, out_h, out_w, mode):
    def axis(size, new):
        if mode == "align_corners":
            pos = np.arange(new) * ((size - 1) / (new - 1) if new > 1 else 0)
        elif mode == "asymmetric":
            pos = np.arange(new) * (size / new)
        else:
            pos = (np.arange(new) + 0.5) * (size / new) - 0.5
        pos = np.clip(pos, 0, size - 1)
        lo = np.floor(pos).astype(int)
        hi = np.minimum(lo + 1, size - 1)
        return lo, hi, pos - lo

    lo, hi, f = axis(x.shape[2], out_h)
    x = x[:, :, lo] * (1 - f)[None, None, :, None] + x[:, :, hi] * f[None, None, :, None]
    lo, hi, f = axis(x.shape[3], out_w)
    return x[:, :, :, lo] * (1 - f) + x[:, :, :, hi] * f


def hard_sigmoid(x, alpha, beta):
    return np.clip(alpha * x + beta, 0, 1)


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


# -- model building -----------------------------------------------------------
class Model:
    def __init__(self, name):
        self.name = name
        self.nodes = []
        self.inits = []
        self.count = 0

    def const(self, array, dtype=np.float32):
        self.count += 1
        name = "c%d" % self.count
        self.inits.append(numpy_helper.from_array(np.asarray(array, dtype=dtype), name))
        return name

    def weight(self, *shape):
        return RNG.uniform(-1, 1, shape).astype(np.float32)

    def node(self, op, inputs, **attrs):
        self.count += 1
        out = "v%d" % self.count
        self.nodes.append(helper.make_node(op, inputs, [out], name="n%d" % self.count, **attrs))
        return out

    def save(self, folder, input_name, input_shape, output, output_shape, image, expected):
        graph = helper.make_graph(
            self.nodes, self.name,
            [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, input_shape)],
            [helper.make_tensor_value_info(output, TensorProto.FLOAT, output_shape)], self.inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])
        onnx.checker.check_model(model)
        onnx.save(model, os.path.join(folder, self.name + ".onnx"))
        image.astype(np.float32).tofile(os.path.join(folder, self.name + ".input"))
        expected.astype(np.float32).reshape(-1)[:H * W].tofile(os.path.join(folder, self.name + ".expected"))


def grouped_and_clipped(folder, image):
    """Depthwise with multiplier 2, a true grouped convolution, a Clip folded
    into it, and a two-channel output whose first plane is read."""
    m = Model("ops_grouped_clip")
    x = image.transpose(2, 0, 1)[None].astype(np.float64)
    w1, b1 = m.weight(6, 1, 3, 3), m.weight(6)
    w2, b2 = m.weight(4, 3, 1, 1), m.weight(4)
    w3, b3 = m.weight(2, 4, 3, 3), m.weight(2)
    v = m.node("Conv", ["input", m.const(w1), m.const(b1)], group=3, pads=[1, 2, 1, 0], kernel_shape=[3, 3])
    v = m.node("Conv", [v, m.const(w2), m.const(b2)], group=2)
    v = m.node("Clip", [v, m.const(-0.5), m.const(0.75)])
    v = m.node("Conv", [v, m.const(w3), m.const(b3)], pads=[1, 1, 1, 1], dilations=[1, 1])
    y = conv(x, w1, b1, [1, 2, 1, 0], group=3)
    y = np.clip(conv(y, w2, b2, [0, 0, 0, 0], group=2), -0.5, 0.75)
    y = conv(y, w3, b3, [1, 1, 1, 1])
    m.save(folder, "input", [1, 3, H, W], v, [1, 2, H, W], image, y)


def padded_gates_and_resizes(folder, image):
    """Pad with a fill value, a stand-alone HardSigmoid, a strided convolution
    and Resize back up in two coordinate modes, added together."""
    m = Model("ops_pad_resize")
    x = image.transpose(2, 0, 1)[None].astype(np.float64)
    w1, b1 = m.weight(4, 3, 3, 3), m.weight(4)
    w2, b2 = m.weight(4, 4, 3, 3), m.weight(4)
    w3, b3 = m.weight(1, 4, 1, 1), m.weight(1)
    pads = [0, 0, 1, 2, 0, 0, 1, 0]
    v = m.node("Pad", ["input", m.const(pads, np.int64), m.const(0.25)], mode="constant")
    v = m.node("Conv", [v, m.const(w1), m.const(b1)], pads=[0, 0, 0, 0])
    v = m.node("HardSigmoid", [v], alpha=0.3, beta=0.4)
    small = m.node("Conv", [v, m.const(w2), m.const(b2)], strides=[2, 2], pads=[1, 1, 1, 1])
    scales = m.const([1, 1, 2, 2])
    up1 = m.node("Resize", [small, "", scales], mode="linear", coordinate_transformation_mode="align_corners")
    up2 = m.node("Resize", [small, "", "", m.const([1, 4, H, W], np.int64)], mode="linear",
                 coordinate_transformation_mode="asymmetric")
    up3 = m.node("Resize", [small, "", scales], mode="linear", coordinate_transformation_mode="half_pixel")
    v = m.node("Add", [m.node("Add", [up1, up2]), up3])
    v = m.node("Conv", [v, m.const(w3), m.const(b3)])
    y = np.pad(x, ((0, 0), (0, 0), (1, 1), (2, 0)), constant_values=0.25)
    y = hard_sigmoid(conv(y, w1, b1, [0, 0, 0, 0]), 0.3, 0.4)
    s = conv(y, w2, b2, [1, 1, 1, 1], strides=(2, 2))
    y = resize_linear(s, H, W, "align_corners") + resize_linear(s, H, W, "asymmetric") + \
        resize_linear(s, H, W, "half_pixel")
    y = conv(y, w3, b3, [0, 0, 0, 0])
    m.save(folder, "input", [1, 3, H, W], v, [1, 1, H, W], image, y)


def channels_last_throughout(folder, image):
    """An NHWC input and output around a transposed convolution, HardSwish,
    constant operands, a squeeze-excite gate and a folded Relu."""
    m = Model("ops_channels_last")
    x = image.transpose(2, 0, 1)[None].astype(np.float64)
    wt, bt = m.weight(3, 4, 3, 3), m.weight(4)
    w1, b1 = m.weight(4, 4, 3, 3), m.weight(4)
    wse, bse = m.weight(4, 4, 1, 1), m.weight(4)
    w2, b2 = m.weight(1, 4, 1, 1), m.weight(1)
    shift, scale = m.weight(4, 1, 1), np.float32(0.7)
    v = m.node("Transpose", ["input_nhwc"], perm=[0, 3, 1, 2])
    v = m.node("ConvTranspose", [v, m.const(wt), m.const(bt)], strides=[2, 2], pads=[1, 1, 1, 1],
               output_padding=[1, 1], kernel_shape=[3, 3])
    v = m.node("Conv", [v, m.const(w1), m.const(b1)], strides=[2, 2], pads=[1, 1, 1, 1])
    v = m.node("HardSwish", [v])
    v = m.node("Relu", [m.node("Add", [v, m.const(shift)])])
    v = m.node("Mul", [m.const(scale), v])
    gate = m.node("Sigmoid", [m.node("Conv", [m.node("GlobalAveragePool", [v]), m.const(wse), m.const(bse)])])
    v = m.node("Mul", [v, gate])
    v = m.node("Sigmoid", [m.node("Conv", [v, m.const(w2), m.const(b2)])])
    out = m.node("Transpose", [v], perm=[0, 2, 3, 1])
    y = conv_transpose(x, wt, bt, [1, 1, 1, 1], (2, 2), (1, 1))
    y = conv(y, w1, b1, [1, 1, 1, 1], strides=(2, 2))
    y = y * np.clip(y + 3, 0, 6) / 6
    y = np.maximum(y + shift[None], 0) * scale
    y = y * sigmoid(conv(y.mean(axis=(2, 3), keepdims=True), wse, bse, [0, 0, 0, 0]))
    y = sigmoid(conv(y, w2, b2, [0, 0, 0, 0])).transpose(0, 2, 3, 1)
    m.save(folder, "input_nhwc", [1, H, W, 3], out, [1, H, W, 1], image, y)


def block_upsampling(folder, image):
    """Transposed convolutions whose kernel equals their stride (each input
    pixel spreads into its own block), one with two output channels and a
    folded Relu, one with a single channel, brought back down by strided
    convolutions that read every position of every block."""
    m = Model("ops_block_upsampling")
    x = image.transpose(2, 0, 1)[None].astype(np.float64)
    wt, bt = m.weight(3, 2, 2, 2), m.weight(2)
    w1, b1 = m.weight(1, 2, 2, 2), m.weight(1)
    wt3, bt3 = m.weight(1, 1, 3, 3), m.weight(1)
    w3, b3 = m.weight(1, 1, 3, 3), m.weight(1)
    v = m.node("ConvTranspose", ["input", m.const(wt), m.const(bt)], strides=[2, 2], kernel_shape=[2, 2])
    v = m.node("Relu", [v])
    v = m.node("Conv", [v, m.const(w1), m.const(b1)], strides=[2, 2])
    v = m.node("ConvTranspose", [v, m.const(wt3), m.const(bt3)], strides=[3, 3])
    v = m.node("Conv", [v, m.const(w3), m.const(b3)], strides=[3, 3])
    y = np.maximum(conv_transpose(x, wt, bt, [0, 0, 0, 0], (2, 2), (0, 0)), 0)
    y = conv(y, w1, b1, [0, 0, 0, 0], strides=(2, 2))
    y = conv(conv_transpose(y, wt3, bt3, [0, 0, 0, 0], (3, 3), (0, 0)), w3, b3, [0, 0, 0, 0], strides=(3, 3))
    m.save(folder, "input", [1, 3, H, W], v, [1, 1, H, W], image, y)


def block_output(folder, image):
    """A transposed convolution whose kernel equals its stride, through a
    Sigmoid, as the model's output (two channels, the first plane read)."""
    m = Model("ops_block_output")
    x = image.transpose(2, 0, 1)[None].astype(np.float64)
    wt, bt = m.weight(3, 2, 2, 2), m.weight(2)
    v = m.node("Sigmoid", [m.node("ConvTranspose", ["input", m.const(wt), m.const(bt)], strides=[2, 2])])
    y = sigmoid(conv_transpose(x, wt, bt, [0, 0, 0, 0], (2, 2), (0, 0)))
    m.save(folder, "input", [1, 3, H, W], v, [1, 2, 2 * H, 2 * W], image, y)


def swapped_axes(folder):
    """A Transpose that really moves data (height and width swap) before a
    convolution: not something the builder can lay out, so it must refuse."""
    m = Model("ops_swapped_axes")
    v = m.node("Transpose", ["input"], perm=[0, 1, 3, 2])
    v = m.node("Conv", [v, m.const(m.weight(1, 3, 1, 1)), m.const(m.weight(1))])
    graph = helper.make_graph(m.nodes, m.name, [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, H, H])],
                              [helper.make_tensor_value_info(v, TensorProto.FLOAT, [1, 1, H, H])], m.inits)
    onnx.save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)]),
              os.path.join(folder, m.name + ".onnx"))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    image = RNG.uniform(0, 1, (H, W, 3)).astype(np.float32)
    grouped_and_clipped(folder, image)
    padded_gates_and_resizes(folder, image)
    channels_last_throughout(folder, image)
    block_upsampling(folder, image)
    block_output(folder, image)
    swapped_axes(folder)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    main(sys.argv[1])
