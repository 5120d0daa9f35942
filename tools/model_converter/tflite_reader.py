"""Read-only accessors for the TFLite flatbuffer format (tensors, buffers,
operators and the option tables the converter needs), written against the
public TFLite schema with the `flatbuffers` runtime's Table helper."""

import struct

import flatbuffers
from flatbuffers.table import Table

# BuiltinOperator values of the schema that the converter handles or names.
BUILTIN_NAMES = {
    0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D",
    4: "DEPTHWISE_CONV_2D", 5: "DEPTH_TO_SPACE", 6: "DEQUANTIZE",
    9: "FULLY_CONNECTED", 14: "LOGISTIC", 17: "MAX_POOL_2D", 18: "MUL",
    19: "RELU", 21: "RELU6", 22: "RESHAPE", 23: "RESIZE_BILINEAR",
    32: "CUSTOM", 34: "PAD", 39: "TRANSPOSE", 40: "MEAN", 117: "HARD_SWISH",
}

FLOAT32, FLOAT16, INT32 = 0, 1, 2
ACT_NONE, ACT_RELU, ACT_RELU6 = 0, 1, 3
PAD_SAME, PAD_VALID = 0, 1


def _table(buf, pos):
    return Table(buf, pos)


def _offset(tab, field):
    return tab.Offset(4 + 2 * field)


def _scalar(tab, field, fmt, default):
    o = _offset(tab, field)
    if not o:
        return default
    return struct.unpack_from("<" + fmt, tab.Bytes, tab.Pos + o)[0]


def _int_vector(tab, field):
    o = _offset(tab, field)
    if not o:
        return []
    start = tab.Vector(o)
    n = tab.VectorLen(o)
    return list(struct.unpack_from("<%di" % n, tab.Bytes, start))


def _byte_vector(tab, field):
    o = _offset(tab, field)
    if not o:
        return b""
    start = tab.Vector(o)
    end = start + tab.VectorLen(o)
    if end > len(tab.Bytes):
        raise IndexError("byte vector runs past the end of the file")
    return bytes(tab.Bytes[start:end])


def _string(tab, field):
    o = _offset(tab, field)
    return tab.String(tab.Pos + o).decode("utf-8") if o else ""


def _tables(tab, field):
    o = _offset(tab, field)
    if not o:
        return []
    start = tab.Vector(o)
    return [_table(tab.Bytes, tab.Indirect(start + 4 * i)) for i in range(tab.VectorLen(o))]


def _sub_table(tab, field):
    o = _offset(tab, field)
    return _table(tab.Bytes, tab.Indirect(tab.Pos + o)) if o else None


class Options:
    """One operator's builtin options table, read by field index."""

    def __init__(self, tab):
        self._tab = tab

    def int(self, field, default=0):
        return _scalar(self._tab, field, "i", default) if self._tab else default

    def byte(self, field, default=0):
        return _scalar(self._tab, field, "b", default) if self._tab else default

    def bool(self, field, default=False):
        return bool(_scalar(self._tab, field, "B", int(default))) if self._tab else default


class Tensor:
    def __init__(self, tab):
        self.shape = _int_vector(tab, 0)
        self.type = _scalar(tab, 1, "b", FLOAT32)
        self.buffer = _scalar(tab, 2, "I", 0)
        self.name = _string(tab, 3)


class Operator:
    def __init__(self, tab, opcodes):
        self.opcode, self.custom_code = opcodes[_scalar(tab, 0, "I", 0)]
        self.name = BUILTIN_NAMES.get(self.opcode, "BUILTIN_%d" % self.opcode)
        if self.opcode == 32:
            self.name = "CUSTOM:" + self.custom_code
        self.inputs = _int_vector(tab, 1)
        self.outputs = _int_vector(tab, 2)
        self.options = Options(_sub_table(tab, 4))
        self.custom_options = _byte_vector(tab, 5)


class Model:
    """A TFLite model's first subgraph with its tensors and constant buffers."""

    def __init__(self, data):
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise ValueError("not a TFLite model (file identifier TFL3 missing)")
        try:
            self._parse(bytearray(data))
        except (IndexError, struct.error, UnicodeDecodeError) as error:
            raise ValueError("malformed TFLite model (%s)" % error) from error

    def _parse(self, buf):
        root = _table(buf, flatbuffers.encode.Get(flatbuffers.packer.uoffset, buf, 0))
        opcodes = []
        for code in _tables(root, 1):
            builtin = max(_scalar(code, 0, "b", 0), _scalar(code, 3, "i", 0))
            opcodes.append((builtin, _string(code, 1)))
        subgraphs = _tables(root, 2)
        if not subgraphs:
            raise ValueError("TFLite model has no subgraph")
        graph = subgraphs[0]
        self.buffers = [_byte_vector(b, 0) for b in _tables(root, 4)]
        self.tensors = [Tensor(t) for t in _tables(graph, 0)]
        self.inputs = _int_vector(graph, 1)
        self.outputs = _int_vector(graph, 2)
        self.operators = [Operator(op, opcodes) for op in _tables(graph, 3)]

    def constant_bytes(self, index):
        tensor = self.tensors[index]
        return self.buffers[tensor.buffer] if tensor.buffer < len(self.buffers) else b""
