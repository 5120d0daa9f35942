"""The converter on the real selfie models, checked against an independent
runtime: OpenCV DNN runs the converted ONNX model, a NumPy interpreter runs
the original TFLite graph, and both must agree on real photos."""

import hashlib
import io
import os
import struct
import tarfile
import tempfile
import unittest
from unittest import mock

import cv2
import flatbuffers
from flatbuffers.table import Table
import numpy as np
import onnx
from onnx import numpy_helper
import skimage.data

import build_selfie_models
import tflite_reader
import tflite_reference
import tflite_to_onnx

TFLITE_DIR = os.environ.get("OMVIA_SELFIE_TFLITE_DIR", "")
MODELS = {"selfie_segmentation": (256, 256), "selfie_segmentation_landscape": (144, 256)}
PHOTOS = {"astronaut": skimage.data.astronaut, "coffee": skimage.data.coffee, "chelsea": skimage.data.chelsea}


def load_tflite(stem):
    with open(os.path.join(TFLITE_DIR, stem + ".tflite"), "rb") as f:
        return f.read()


class ConvertRealModels(unittest.TestCase):
    def test_each_model_converts_and_agrees_with_the_tflite_graph(self):
        for stem, (height, width) in MODELS.items():
            with self.subTest(model=stem):
                data = load_tflite(stem)
                model = tflite_to_onnx.convert_bytes(data, stem)
                graph = model.graph
                dims = lambda v: [d.dim_value for d in v.type.tensor_type.shape.dim]
                self.assertEqual(dims(graph.input[0]), [1, 3, height, width])
                self.assertEqual(dims(graph.output[0]), [1, 1, height, width])
                for init in graph.initializer:
                    if numpy_helper.to_array(init).dtype.kind == "f":
                        self.assertEqual(init.data_type, onnx.TensorProto.FLOAT, init.name)
                self.assertNotIn("Clip", {n.op_type for n in graph.node})

                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "model.onnx")
                    onnx.save(model, path)
                    net = cv2.dnn.readNetFromONNX(path)
                reference = tflite_reader.Model(data)
                for photo, make in PHOTOS.items():
                    rgb = cv2.resize(make(), (width, height), interpolation=cv2.INTER_AREA)
                    rgb = rgb.astype(np.float32) / 255
                    net.setInput(np.ascontiguousarray(rgb.transpose(2, 0, 1)[None]))
                    got = net.forward()[0, 0]
                    want = tflite_reference.run(reference, rgb[None])[0, :, :, 0]
                    self.assertLess(float(np.abs(got - want).max()), 1e-3, photo)
                    self.assertGreaterEqual(float(got.min()), 0.0)
                    self.assertLessEqual(float(got.max()), 1.0)

    def test_astronaut_is_found_where_she_stands(self):
        data = load_tflite("selfie_segmentation")
        rgb = cv2.resize(skimage.data.astronaut(), (256, 256), interpolation=cv2.INTER_AREA) / 255.0
        mask = tflite_reference.run(tflite_reader.Model(data), rgb[None].astype(np.float32))[0, :, :, 0]
        self.assertGreater(mask[100:230, 60:140].mean(), 0.8)  # face and suit
        for corner in (mask[:24, :24], mask[:24, -24:]):
            self.assertLess(corner.mean(), 0.1)

    def test_installed_assets_are_the_converted_models(self):
        out = os.environ.get("OMVIA_MODELS_DIR", "")
        for stem, (height, width) in MODELS.items():
            with self.subTest(model=stem):
                installed = onnx.load(os.path.join(out, stem + ".onnx"))
                onnx.checker.check_model(installed)
                fresh = tflite_to_onnx.convert_bytes(load_tflite(stem), stem)
                self.assertEqual(installed.graph.SerializeToString(), fresh.graph.SerializeToString())
        with open(os.path.join(out, "ORIGIN-selfie_segmentation.txt"), encoding="utf-8") as f:
            self.assertIn("@mediapipe/selfie_segmentation", f.read())
        with open(os.path.join(out, "LICENSE-selfie_segmentation.txt"), encoding="utf-8") as f:
            self.assertIn("Apache License", f.read())


class RejectBadInput(unittest.TestCase):
    def test_bad_files_fail_with_a_clear_message(self):
        real = load_tflite("selfie_segmentation")
        cases = [
            (b"\x00" * 64, ValueError, "not a TFLite model"),
            (real[:4096], ValueError, "malformed TFLite model"),
            (b"", ValueError, "not a TFLite model"),
        ]
        for data, error, message in cases:
            with self.subTest(message=message, size=len(data)):
                with self.assertRaisesRegex(error, message):
                    tflite_to_onnx.convert_bytes(data)

    def test_an_unknown_operator_is_named(self):
        data = bytearray(load_tflite("selfie_segmentation"))
        root = Table(data, flatbuffers.encode.Get(flatbuffers.packer.uoffset, data, 0))
        codes = root.Vector(root.Offset(6))
        for i in range(root.VectorLen(root.Offset(6))):
            code = Table(data, root.Indirect(codes + 4 * i))
            small, wide = code.Offset(4), code.Offset(10)
            if wide and struct.unpack_from("<i", data, code.Pos + wide)[0] == 19:  # RELU
                struct.pack_into("<i", data, code.Pos + wide, 61)  # SQUARE, which the converter lacks
                if small:
                    struct.pack_into("<b", data, code.Pos + small, 61)
        with self.assertRaisesRegex(tflite_to_onnx.ConversionError, "unsupported TFLite operator BUILTIN_61"):
            tflite_to_onnx.convert_bytes(bytes(data))


class PackageHandling(unittest.TestCase):
    def _tarball(self, folder, version, files):
        path = os.path.join(folder, "mediapipe-selfie_segmentation-%s.tgz" % version)
        with tarfile.open(path, "w:gz") as archive:
            for name, data in files.items():
                info = tarfile.TarInfo("package/" + name)
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
        return path

    def test_cached_package_is_used_without_npm(self):
        with tempfile.TemporaryDirectory() as cache:
            cached = self._tarball(cache, "9.9.9", {"a.tflite": b"x"})
            with mock.patch("subprocess.run", side_effect=AssertionError("npm must not run")):
                self.assertEqual(build_selfie_models.fetch_package("9.9.9", cache), cached)

    def test_a_changed_model_file_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            good, bad = b"model bytes", b"tampered bytes"
            tarball = self._tarball(folder, "1", {"a.tflite": bad})
            expected = {"a.tflite": hashlib.sha256(good).hexdigest()}
            with self.assertRaisesRegex(build_selfie_models.BuildError, "sha256 of a.tflite"):
                build_selfie_models.extract_checked(tarball, expected, os.path.join(folder, "work"))
            self.assertFalse(os.path.exists(os.path.join(folder, "work", "a.tflite")))

    def test_missing_package_without_network_says_so(self):
        with tempfile.TemporaryDirectory() as cache:
            failed = mock.Mock(returncode=1, stderr="npm ERR! network")
            with mock.patch("subprocess.run", return_value=failed):
                with self.assertRaisesRegex(build_selfie_models.BuildError, "no cached copy"):
                    build_selfie_models.fetch_package("9.9.9", cache)


if __name__ == "__main__":
    unittest.main()
