#!/usr/bin/env python3
"""The extended (ellipsoid) fit against the same fit in numpy float64, on the same samples.

Usage: bench/numpy_fit_compare.py [--rounds N] [MATHS_BENCH [SAMPLES.float]]
(defaults: build/bin/maths_bench and assets/examples/tumble-10000.float; run it with a Python
that has numpy, e.g. Debian's /usr/bin/python3 with python3-numpy).

The numpy fit does what CalibrationFitter::FitCalibration does, in double instead of 80-bit:
per-axis min/max, the design matrix of the general quadric, the normal equations D'D q = D'1,
the centre, the shape's eigensystem and the transform. The rounds alternate: numpy, then the
benchmark BM_FitCalibrationExample (wall clock, as the benchmark reports it), so both see the
machine in the same state; each round's ratio is numpy's time over ours, by the wall clock and
by CPU time (ours the whole process's, both threads), and the median of the rounds is printed.
On a busy machine the wall clock is stretched by waiting for a processor; CPU time is not.
"""

import json
import os
import statistics
import subprocess
import sys
import time
import timeit

# A 10000 x 9 product is too small for a threaded BLAS to gain anything: on a busy machine its
# threads only wait for each other. One thread is numpy's fastest here (override by setting it).
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402  (after the thread settings, which numpy reads on import)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load_samples(path):
    return np.fromfile(path, dtype=">f4").reshape(-1, 3).astype(np.float64)


def numpy_fit(s):
    # Written for numpy's speed: the samples and the design matrix by rows of contiguous
    # coordinates and terms (a column_stack, or reductions along the short axis, take several
    # times longer).
    xyz = np.ascontiguousarray(s.T)
    lo, hi = xyz.min(axis=1), xyz.max(axis=1)
    offset = (lo + hi) / 2
    scale = 100.0 / (hi - offset)
    x, y, z = xyz
    d = np.empty((9, xyz.shape[1]))
    np.multiply(x, x, out=d[0])
    np.multiply(y, y, out=d[1])
    np.multiply(z, z, out=d[2])
    np.multiply(x, y, out=d[3])
    np.multiply(x, z, out=d[4])
    np.multiply(y, z, out=d[5])
    d[3:6] *= 2
    np.multiply(xyz, 2, out=d[6:9])
    q = np.linalg.solve(d @ d.T, d.sum(axis=1))
    a = np.array([[q[0], q[3], q[4], q[6]],
                  [q[3], q[1], q[5], q[7]],
                  [q[4], q[5], q[2], q[8]],
                  [q[6], q[7], q[8], -1.0]])
    centre = np.linalg.solve(-a[:3, :3], q[6:9])
    t = np.eye(4)
    t[3, :3] = centre
    r = t @ a @ t.T
    shape = -r[:3, :3] / r[3, 3]
    values, vectors = np.linalg.eigh(shape)
    radii = np.sqrt(1.0 / values)
    transform = vectors @ np.diag(radii.min() / radii) @ vectors.T
    return offset, scale, centre, transform


def numpy_seconds(samples, calls, clock):
    timer = timeit.Timer(lambda: numpy_fit(samples), timer=clock)
    # As the benchmark reports it: the median of five repetitions, each a mean over many calls.
    return statistics.median(timer.repeat(repeat=5, number=calls)) / calls


def ours_seconds(bench, samples_path):
    del samples_path  # the benchmark reads the example capture itself
    out = subprocess.run(
        [bench, "--benchmark_filter=^BM_FitCalibrationExample", "--benchmark_format=json",
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            return b["real_time"] * scale, b["cpu_time"] * scale
    raise RuntimeError("no median in the benchmark's output")


def main(argv):
    rounds = 5
    if len(argv) >= 2 and argv[0] == "--rounds":
        rounds = int(argv[1])
        argv = argv[2:]
    bench = argv[0] if argv else os.path.join(ROOT, "build", "bin", "maths_bench")
    path = argv[1] if len(argv) > 1 else os.path.join(ROOT, "assets", "examples",
                                                      "tumble-10000.float")
    samples = load_samples(path)
    print(f"{len(samples)} samples from {path}; numpy {np.__version__}")
    wall, cpu = [], []
    for r in range(rounds):
        theirs = numpy_seconds(samples, 50, time.perf_counter)
        theirs_cpu = numpy_seconds(samples, 50, time.process_time)
        ours, ours_cpu = ours_seconds(bench, path)
        wall.append(theirs / ours)
        cpu.append(theirs_cpu / ours_cpu)
        print(f"round {r + 1}: numpy {theirs * 1e3:.3f} ms (CPU {theirs_cpu * 1e3:.3f} ms), "
              f"ahrscope {ours * 1e3:.3f} ms (process CPU {ours_cpu * 1e3:.3f} ms): "
              f"{wall[-1]:.2f}x by the clock, {cpu[-1]:.2f}x by CPU time")
    print(f"median: ahrscope's ellipsoid fit is {statistics.median(wall):.2f}x as fast as numpy's "
          f"by the clock, {statistics.median(cpu):.2f}x by CPU time")


if __name__ == "__main__":
    main(sys.argv[1:])
