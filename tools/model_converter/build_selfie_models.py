"""Builds the selfie segmentation model assets from the pinned npm package:
fetches the package with `npm pack` into a cache folder (reused when present,
so rebuilding works offline), checks the sha256 of both .tflite files,
converts each to ONNX and writes them with the licence and origin notes.

Usage: build_selfie_models.py --version V --cache DIR --work DIR --out DIR
       --license FILE --sha256 NAME=HEX [--sha256 NAME=HEX ...]
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tarfile
import tempfile

import onnx

import tflite_to_onnx

PACKAGE = "@mediapipe/selfie_segmentation"
MODELS = {
    "selfie_segmentation.tflite": "selfie_segmentation.onnx",
    "selfie_segmentation_landscape.tflite": "selfie_segmentation_landscape.onnx",
}


class BuildError(Exception):
    pass


def fetch_package(version, cache):
    tarball = os.path.join(cache, "mediapipe-selfie_segmentation-%s.tgz" % version)
    if os.path.isfile(tarball):
        return tarball
    os.makedirs(cache, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=cache) as scratch:
        result = subprocess.run(["npm", "pack", "--silent", "%s@%s" % (PACKAGE, version),
                                 "--pack-destination", scratch],
                                cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        fetched = os.path.join(scratch, os.path.basename(tarball))
        if result.returncode != 0 or not os.path.isfile(fetched):
            raise BuildError("npm pack %s@%s failed and no cached copy exists in %s:\n%s"
                             % (PACKAGE, version, cache, result.stderr.strip()))
        os.replace(fetched, tarball)
    return tarball


def extract_checked(tarball, expected, work):
    os.makedirs(work, exist_ok=True)
    paths = {}
    with tarfile.open(tarball, "r:gz") as archive:
        for name, digest in expected.items():
            try:
                member = archive.extractfile("package/" + name)
            except KeyError:
                member = None
            if member is None:
                raise BuildError("%s has no package/%s" % (tarball, name))
            data = member.read()
            actual = hashlib.sha256(data).hexdigest()
            if actual != digest:
                raise BuildError("sha256 of %s is %s, expected %s" % (name, actual, digest))
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            paths[name] = path
    return paths


def write_notes(out, version, license_file, expected):
    with open(license_file, "r", encoding="utf-8") as f:
        license_text = f.read()
    with open(os.path.join(out, "LICENSE-selfie_segmentation.txt"), "w", encoding="utf-8") as f:
        f.write(license_text)
    lines = [
        "Selfie segmentation models",
        "",
        "Origin: npm package %s version %s (MediaPipe, Copyright Google LLC)," % (PACKAGE, version),
        "licensed under the Apache License, Version 2.0 (LICENSE-selfie_segmentation.txt).",
        "",
        "Modification: each .tflite file of the package was converted to ONNX",
        "(channels-first input 1x3xHxW, RGB in 0..1; output 1x1xHxW person probability;",
        "fp16 weights widened to float32). Source files and their sha256:",
    ]
    for name, digest in sorted(expected.items()):
        lines.append("  %s  %s -> %s" % (digest, name, MODELS[name]))
    with open(os.path.join(out, "ORIGIN-selfie_segmentation.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--sha256", action="append", default=[])
    args = parser.parse_args()
    expected = dict(item.split("=", 1) for item in args.sha256)
    if set(expected) != set(MODELS):
        parser.error("give --sha256 for exactly %s" % ", ".join(sorted(MODELS)))
    try:
        tarball = fetch_package(args.version, args.cache)
        sources = extract_checked(tarball, expected, args.work)
        os.makedirs(args.out, exist_ok=True)
        for name, onnx_name in MODELS.items():
            with open(sources[name], "rb") as f:
                model = tflite_to_onnx.convert_bytes(f.read(), graph_name=onnx_name[:-5])
            target = os.path.join(args.out, onnx_name)
            onnx.save(model, target + ".part")
            os.replace(target + ".part", target)
        write_notes(args.out, args.version, args.license, expected)
    except (BuildError, tflite_to_onnx.ConversionError, ValueError, OSError) as error:
        sys.stderr.write("model_converter: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
