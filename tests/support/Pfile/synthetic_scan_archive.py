"""The outside half of the synthetic ScanArchives: files laid out with numpy and h5py, and the
checks of what the two passes write, computed here independently of the system's code.

Usage: synthetic_scan_archive.py COMMAND DESCRIPTION.json ARGUMENTS...

The description (written by SyntheticScanArchive) gives the scan: imageSize, slices,
repetitions, channels, acquiredXRes, exam, coil, calibrationSlices, calibrationChannels,
scanCenter, landmark, position, entry, corners (per slice location UL, UR, LL in
millimetres) and, for some commands, more keys.

Commands:
  calibration FILE        the Parax calibration of the exam: sensitivity ratios sampled from
                          the coil maps below on a stack of planes covering the slices
  kernel FILE             "vrgf.dat": linear interpolation from acquiredXRes ramp samples onto
                          imageSize uniform ones, imageSize rows of acquiredXRes floats
  stream ARCHIVE SPEC WRITER
                          appends the acquisition entries of the write_acquisition.py
                          description SPEC to the archive
  check_sens BASE         compares the cfl array BASE with the coil maps at the pixel centres
                          of every slice location (regridded by the kernel when ramp-sampled);
                          prints the largest error relative to the largest map value
  res BASE                writes the result array BASE (X x Y x slices x phases)
  check_images DIRECTORY  compares the DICOM images with the finalising steps applied to "res"
"""
import json
import os
import struct
import sys

import h5py
import numpy as np

COMPLEX = np.dtype([("real", "<f4"), ("imag", "<f4")])


def coil_map(points, channel):
    """A smooth complex sensitivity of a channel at patient positions (..., 3) in millimetres:
    affine in the position, so that sampling it on a grid and interpolating linearly gives it
    back exactly."""
    x, y, z = points[..., 0], points[..., 1], points[..., 2]
    c = channel
    base = (1.0 + 0.25 * c) * np.exp(0.7j * c)
    return base + (0.002 + 0.001 * c) * x - 0.0015j * (c + 1) * y + (0.003 - 0.004j * c) * z


def plane_centres(corners, nx, ny):
    """Pixel centres of a plane of nx by ny pixels given by UL, UR, LL."""
    ul, ur, ll = (np.asarray(corners[i:i + 3], dtype=np.float64) for i in (0, 3, 6))
    i = (np.arange(nx) + 0.5) / nx
    j = (np.arange(ny) + 0.5) / ny
    return ul + i[:, None, None] * (ur - ul) + j[None, :, None] * (ll - ul)


def put(f, name, a, dtype=None):
    a = np.asarray(a)
    if np.iscomplexobj(a):
        b = np.empty(a.shape, COMPLEX)
        b["real"] = a.real
        b["imag"] = a.imag
        a = b
    elif dtype is not None:
        a = a.astype(dtype)
    elif a.dtype.kind == "f":
        a = a.astype("<f4")
    elif a.dtype.kind in "iu":
        a = a.astype("<i4")
    if a.ndim == 0:
        a = a.reshape(1)
    f.create_dataset(name, data=a.T)


def calibration(d, path):
    n = d["imageSize"]
    channels = d["calibrationChannels"]
    slices = d["calibrationSlices"]
    first = np.array(d["corners"][0], dtype=np.float64)
    last = np.array(d["corners"][-1], dtype=np.float64)
    # The stack reaches 2 mm beyond the first and the last slice location.
    normal = np.array([0.0, 0.0, 1.0])
    first = first - np.tile(2.0 * normal, 3)
    last = last + np.tile(2.0 * normal, 3)
    ratios = np.zeros((n, n, channels, slices), dtype=np.complex64)
    coils = np.zeros((n, n, slices), dtype=np.float32)
    for s in range(slices):
        t = s / (slices - 1)
        plane = first + t * (last - first)
        points = plane_centres(plane, n, n)
        for c in range(channels):
            ratios[:, :, c, s] = coil_map(points, c)
        coils[:, :, s] = 1.0 + 0.01 * s
    with h5py.File(path, "w") as f:
        put(f, "Header/PatientEntry", np.int32(d["entry"]))
        put(f, "Header/PatientPosition", np.int32(d["position"]))
        put(f, "Header/Landmark", np.float32(d["landmark"]))
        info = "Regular/Info/"
        put(f, info + "Exam", np.uint32(d["exam"]), "<u4")
        put(f, info + "CoilID", np.uint32(d["coil"]), "<u4")
        for key, value in [("Channels", channels), ("Slices", slices), ("XRes", n), ("YRes", n),
                           ("CalibrationType", 0), ("PatientEntry", d["entry"]),
                           ("PatientPosition", d["position"])]:
            put(f, info + key, np.int32(value))
        for key, value in [("ScanCenter", d["scanCenter"]), ("Landmark", d["landmark"]),
                           ("CalibrationMax", 1.0), ("CalibrationMean", 1.0), ("RatioMean", 1.0)]:
            put(f, info + key, np.float32(value))
        put(f, info + "FirstSliceCornerPoints", first.astype(np.float32))
        put(f, info + "LastSliceCornerPoints", last.astype(np.float32))
        put(f, "Regular/Data/SensitivityRatios", ratios)
        put(f, "Regular/Data/VirtualCoils", coils)


def kernel_matrix(d):
    """Rows: the uniform output samples; columns: the ramp samples, which crowd towards the
    centre (sample positions t + 0.2 t^3 on [-1, 1] scaled back to [-1, 1])."""
    n_out = d["imageSize"]
    n_in = d["acquiredXRes"]
    u = np.linspace(-1.0, 1.0, n_in)
    ramp = (u + 0.2 * u ** 3) / 1.2
    target = np.linspace(-1.0, 1.0, n_out)
    k = np.zeros((n_out, n_in))
    for i, x in enumerate(target):
        j = np.clip(np.searchsorted(ramp, x) - 1, 0, n_in - 2)
        w = (x - ramp[j]) / (ramp[j + 1] - ramp[j])
        k[i, j] = 1.0 - w
        k[i, j + 1] = w
    return k


def kernel(d, path):
    kernel_matrix(d).astype("<f4").tofile(path)


def stream(d, archive, spec_path, writer):
    sys.path.insert(0, os.path.dirname(writer))
    import write_acquisition as wa
    with open(spec_path) as s:
        spec = json.load(s)
    with h5py.File(archive, "a") as f:
        group = f.require_group("Acquisition")
        for block in spec["blocks"]:
            for segment in block["segments"]:
                data = b"".join(wa.element_bytes(e) for e in segment["elements"])
                group.create_dataset(segment["name"], data=np.frombuffer(data, dtype=np.uint8))
        raw = wa.metadata_document(spec).encode()
        group.create_dataset("StorageMetaData.xml", data=np.array([raw], dtype="S%d" % len(raw)))


def read_cfl(base):
    with open(base + ".hdr") as h:
        lines = [line for line in h.read().splitlines() if not line.startswith("#")]
    dims = [int(v) for v in lines[0].split()]
    data = np.fromfile(base + ".cfl", dtype=np.complex64)
    return data.reshape(dims, order="F")


def write_cfl(base, array):
    with open(base + ".hdr", "w") as h:
        h.write("# Dimensions\n" + " ".join(str(v) for v in array.shape) + "\n")
    np.asarray(array, dtype=np.complex64).ravel(order="F").tofile(base + ".cfl")


def check_sens(d, base):
    sens = read_cfl(base)
    n = d["imageSize"]
    nx = d["acquiredXRes"] if d["acquiredXRes"] > 0 else n
    expected = np.zeros((nx, n, d["channels"], d["slices"]), dtype=np.complex128)
    for s in range(d["slices"]):
        points = plane_centres(d["corners"][s], nx, n)
        for c in range(d["channels"]):
            expected[:, :, c, s] = coil_map(points, c)
    if d["acquiredXRes"] > 0:
        k = kernel_matrix(d)
        expected = np.einsum("ij,j...->i...", k, expected)
    if sens.shape != expected.shape:
        print("shape", list(sens.shape), "expected", list(expected.shape))
        return 1
    error = np.max(np.abs(sens - expected)) / np.max(np.abs(expected))
    print("relative error %.3g" % error)
    return 0


def result_array(d):
    """Magnitudes from 0 to about 40000 with fractions, so that clipping and truncation show,
    and phases that differ per pixel."""
    n = d["imageSize"]
    phases = d["repetitions"]
    x, y, s, p = np.meshgrid(np.arange(n), np.arange(n), np.arange(d["slices"]),
                             np.arange(phases), indexing="ij")
    magnitude = 40000.0 * ((x * 7 + y * 13 + s * 29 + p * 31) % 97) / 97.0 + 0.37 * (x % 3)
    phase = 0.3 * x - 0.2 * y + s + 0.5 * p
    extra = d.get("resExtra", [0, 0, 0, 0])
    shape = [n + extra[0], n + extra[1], d["slices"] + extra[2], phases + extra[3]]
    res = np.zeros(shape, dtype=np.complex64)
    values = magnitude * np.exp(1j * phase)
    common = tuple(slice(0, min(a, b)) for a, b in zip(shape, values.shape))
    res[common] = values[common]
    return res


def res(d, base):
    write_cfl(base, result_array(d))


def check_images(d, directory):
    import pydicom
    res_array = result_array(d)
    n = d["imageSize"]
    k = d["kissoffViews"]
    scale = np.float32(256.0) / np.float32(n * n) if d["halfNex"] else np.float32(1.0)
    border = d["border"]
    failures = []
    for p, g, turns, transposed in d["images"]:
        index = p * d["slices"] + g
        path = os.path.join(directory, "Image_%05d.dcm" % index)
        if not os.path.exists(path):
            failures.append("missing " + path)
            continue
        ds = pydicom.dcmread(path)
        m = np.abs(res_array[:n, :n, g, p].astype(np.complex64)).astype(np.float32)
        if k > 0:
            m[:, :k] = 0
            m[:, n - k:] = 0
        m = m * scale
        r = m.T if transposed else m
        r = np.rot90(r, -turns)
        r = np.clip(r, 0, 32767)
        q = np.trunc(r).astype(np.int32)
        # The file's rows are the second index of the image.
        pixels = ds.pixel_array.astype(np.int32).T
        if pixels.shape != q.shape:
            failures.append("%s: shape %s, expected %s" % (path, pixels.shape, q.shape))
            continue
        inner = (slice(border, n - border), slice(border, n - border))
        difference = np.abs(pixels[inner] - q[inner])
        if difference.max() > 1:
            failures.append("%s: largest difference %d" % (path, difference.max()))
        if int(ds.InstanceNumber) != index + 1:
            failures.append("%s: instance number %s" % (path, ds.InstanceNumber))
        if int(ds.SeriesNumber) != d["dicomSeries"]:
            failures.append("%s: series number %s" % (path, ds.SeriesNumber))
    names = sorted(f for f in os.listdir(directory) if f.endswith(".dcm"))
    print("files " + " ".join(names))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    command = sys.argv[1]
    with open(sys.argv[2]) as f:
        d = json.load(f)
    arguments = sys.argv[3:]
    result = {
        "calibration": calibration,
        "kernel": kernel,
        "stream": stream,
        "check_sens": check_sens,
        "res": res,
        "check_images": check_images,
    }[command](d, *arguments)
    sys.exit(result or 0)


if __name__ == "__main__":
    main()
