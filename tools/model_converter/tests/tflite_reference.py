"""A plain NumPy interpreter for the TFLite operators of the selfie models,
computed directly in the TFLite layout (NHWC, OHWI weights). Tests use it as
the ground truth that the converted ONNX models are checked against."""

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

import tflite_reader as tfl


def _same_pads(size, kernel, stride):
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def _windows(x, kh, kw, sh, sw, padding):
    if padding == tfl.PAD_SAME:
        top, bottom = _same_pads(x.shape[1], kh, sh)
        left, right = _same_pads(x.shape[2], kw, sw)
        x = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))
    win = sliding_window_view(x, (kh, kw), axis=(1, 2))  # n, h, w, c, kh, kw
    return win[:, ::sh, ::sw]


def _activation(x, kind):
    if kind == tfl.ACT_RELU:
        return np.maximum(x, 0)
    if kind == tfl.ACT_RELU6:
        return np.clip(x, 0, 6)
    return x


def _resize_bilinear(x, new_h, new_w, half_pixel):
    def axis_weights(size, new_size):
        scale = size / new_size
        pos = (np.arange(new_size) + 0.5) * scale - 0.5 if half_pixel else np.arange(new_size) * scale
        pos = np.maximum(pos, 0)
        lo = np.floor(pos).astype(int)
        hi = np.minimum(lo + 1, size - 1)
        return lo, hi, (pos - lo).astype(np.float32)

    lo, hi, f = axis_weights(x.shape[1], new_h)
    x = x[:, lo] * (1 - f)[None, :, None, None] + x[:, hi] * f[None, :, None, None]
    lo, hi, f = axis_weights(x.shape[2], new_w)
    return x[:, :, lo] * (1 - f)[None, None, :, None] + x[:, :, hi] * f[None, None, :, None]


def run(model, image):
    """Runs `model` (tflite_reader.Model) on an NHWC float32 batch."""
    values = {model.inputs[0]: image.astype(np.float32)}

    def get(index):
        if index in values:
            return values[index]
        tensor = model.tensors[index]
        dtype = {tfl.FLOAT32: np.float32, tfl.FLOAT16: np.float16, tfl.INT32: np.int32}[tensor.type]
        return np.frombuffer(model.constant_bytes(index), dtype=dtype).reshape(tensor.shape)

    for op in model.operators:
        args = [get(i) for i in op.inputs]
        opts = op.options
        name = op.name
        if name == "DEQUANTIZE":
            out = args[0].astype(np.float32)
        elif name == "CONV_2D":
            x, w, b = args
            win = _windows(x, w.shape[1], w.shape[2], opts.int(2, 1), opts.int(1, 1), opts.byte(0))
            out = _activation(np.einsum("nhwcij,oijc->nhwo", win, w, optimize=True) + b, opts.byte(3))
        elif name == "DEPTHWISE_CONV_2D":
            x, w, b = args
            win = _windows(x, w.shape[1], w.shape[2], opts.int(2, 1), opts.int(1, 1), opts.byte(0))
            out = _activation(np.einsum("nhwcij,ijc->nhwc", win, w[0], optimize=True) + b, opts.byte(4))
        elif name == "CUSTOM:Convolution2DTransposeBias":
            x, w, b = args
            _, stride_w, stride_h = np.frombuffer(op.custom_options[:12], dtype="<i4")
            n, h, wd, _ = x.shape
            o, kh, kw, _ = w.shape
            full = np.zeros((n, (h - 1) * stride_h + kh, (wd - 1) * stride_w + kw, o), np.float32)
            for ky in range(kh):
                for kx in range(kw):
                    full[:, ky:ky + (h - 1) * stride_h + 1:stride_h, kx:kx + (wd - 1) * stride_w + 1:stride_w] += \
                        np.einsum("nhwc,oc->nhwo", x, w[:, ky, kx, :])
            top, left = (kh - stride_h) // 2, (kw - stride_w) // 2
            out = full[:, top:top + h * stride_h, left:left + wd * stride_w] + b
        elif name == "ADD":
            out = _activation(args[0] + args[1], opts.byte(0))
        elif name == "MUL":
            out = _activation(args[0] * args[1], opts.byte(0))
        elif name == "RELU":
            out = np.maximum(args[0], 0)
        elif name == "LOGISTIC":
            out = 0.5 * (1 + np.tanh(0.5 * args[0]))  # the logistic function without overflow
        elif name == "HARD_SWISH":
            out = args[0] * np.clip(args[0] + 3, 0, 6) / 6
        elif name in ("AVERAGE_POOL_2D", "MEAN"):
            out = args[0].mean(axis=(1, 2), keepdims=True)
        elif name == "RESIZE_BILINEAR":
            new_h, new_w = args[1].reshape(-1)
            out = _resize_bilinear(args[0], int(new_h), int(new_w), opts.bool(3))
        else:
            raise NotImplementedError(name)
        values[op.outputs[0]] = out.astype(np.float32)
    return values[model.outputs[0]]
