"""Writes the segmenter tests' fixtures: variants of the real selfie models
(channels-last input, dynamic size, logit output, a 3-D input, an operator the
segmenter does not know, an output too small for a mask, a tensor written twice) and a few photos as PNG files.

Usage: make_test_models.py SQUARE.onnx LANDSCAPE.onnx OUT_DIR
"""

import copy
import os
import sys

import cv2
import onnx
import skimage.data
from onnx import helper


def set_input_dims(model, dims):
    shape = model.graph.input[0].type.tensor_type.shape
    del shape.dim[:]
    for d in dims:
        entry = shape.dim.add()
        if isinstance(d, str):
            entry.dim_param = d
        else:
            entry.dim_value = d


def channels_last(model):
    """Feeds the graph from an NHWC input through a Transpose."""
    m = copy.deepcopy(model)
    graph = m.graph
    name = graph.input[0].name
    n, c, h, w = (d.dim_value for d in graph.input[0].type.tensor_type.shape.dim)
    nhwc = name + "_nhwc"
    graph.input[0].name = nhwc
    set_input_dims(m, [n, h, w, c])
    graph.node.insert(0, helper.make_node("Transpose", [nhwc], [name], perm=[0, 3, 1, 2], name="to_nchw"))
    return m


def dynamic(model):
    m = copy.deepcopy(model)
    set_input_dims(m, ["batch", 3, "height", "width"])
    for d in m.graph.output[0].type.tensor_type.shape.dim:
        d.dim_param = "out"
    return m


def logits(model):
    """Drops the final Sigmoid, so the model outputs logits."""
    m = copy.deepcopy(model)
    graph = m.graph
    last = graph.node[-1]
    assert last.op_type == "Sigmoid" and last.output[0] == graph.output[0].name
    graph.output[0].name = last.input[0]
    graph.node.remove(last)
    return m


def rank3(model):
    m = copy.deepcopy(model)
    set_input_dims(m, [3, 256, 256])
    return m


def unknown_operator(model):
    m = copy.deepcopy(model)
    relu = next(n for n in m.graph.node if n.op_type == "Relu")
    relu.op_type = "Softplus"
    relu.name = "first_activation"
    return m


def pooled_output(model):
    """Outputs one value per channel: too few to be a mask."""
    m = copy.deepcopy(model)
    graph = m.graph
    pooled = graph.output[0].name + "_pooled"
    graph.node.append(helper.make_node("GlobalAveragePool", [graph.output[0].name], [pooled], name="pool"))
    graph.output[0].name = pooled
    for d, v in zip(graph.output[0].type.tensor_type.shape.dim, (1, 1, 1, 1)):
        d.dim_value = v
    return m


def reassigned(model):
    """Two nodes write the same tensor, which a well-formed graph never does."""
    m = copy.deepcopy(model)
    m.graph.node[1].output[0] = m.graph.node[0].output[0]
    return m


def main(square_path, landscape_path, out):
    os.makedirs(out, exist_ok=True)
    square = onnx.load(square_path)
    landscape = onnx.load(landscape_path)
    variants = {
        "landscape_channels_last.onnx": channels_last(landscape),
        "square_dynamic.onnx": dynamic(square),
        "square_logits.onnx": logits(square),
        "square_rank3.onnx": rank3(square),
        "square_softplus.onnx": unknown_operator(square),
        "square_pooled_output.onnx": pooled_output(square),
        "square_reassigned.onnx": reassigned(square),
    }
    for name, model in variants.items():
        onnx.save(model, os.path.join(out, name))
    for name in ("astronaut", "coffee", "chelsea"):
        rgb = getattr(skimage.data, name)()
        cv2.imwrite(os.path.join(out, name + ".png"), cv2.cvtColor(rgb, cv2.COLOR_RGB2BGR))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
