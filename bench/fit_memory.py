#!/usr/bin/env python3
"""Peak memory of `ahrscope-cli fit FILE.csv --json` against the frames the file holds.

Usage: bench/fit_memory.py [--baseline OTHER_CLI] [--frames N,N,...] [AHRSCOPE_CLI]
(defaults: build/bin/ahrscope-cli; 10000, 100000 and 1000000 frames).
--baseline measures another build of the program (say, of the main branch) on the same files.

For each size the script writes a frame log of a board turned through six held faces with
tumbling between them (50 frames a second, as the board sends them), runs the fit in a child
process and reads the child's peak resident set size from wait4 (ru_maxrss). The table gives
the peak, the same with the peak of `ahrscope-cli --version` (the program's code, Qt and the
C++ runtime) taken off, and that per frame, against the 48 bytes a frame takes in memory.
The files go to a temporary folder that is removed at the end.
"""

import math
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FRAME_BYTES = 48  # sizeof(RawFrame): a double and nine floats, padded
RATE_HZ = 50.0


def rotation(yaw, pitch, roll):
    cy, sy = math.cos(yaw), math.sin(yaw)
    cp, sp = math.cos(pitch), math.sin(pitch)
    cr, sr = math.cos(roll), math.sin(roll)
    return [
        [cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr],
        [sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr],
        [-sp, cp * sr, cp * cr],
    ]


def apply_transposed(m, v):
    return [m[0][k] * v[0] + m[1][k] * v[1] + m[2][k] * v[2] for k in range(3)]


# The six faces as (pitch, roll); each is held for 2 s, then the board tumbles for 4 s.
FACES = [(0, 0), (0, math.pi), (math.pi / 2, 0), (-math.pi / 2, 0), (0, math.pi / 2),
         (0, -math.pi / 2)]
GRAVITY = [0.0, 0.0, 256.0]
FIELD = [180.0, 0.0, 350.0]


def write_log(path, frames):
    rng = random.Random(1)
    hold, turn = int(2 * RATE_HZ), int(4 * RATE_HZ)
    with open(path, "w") as out:
        out.write("t,ax,ay,az,mx,my,mz,gx,gy,gz\n")
        for i in range(frames):
            cycle, phase = divmod(i, hold + turn)
            pitch, roll = FACES[cycle % 6]
            yaw = 0.7 * cycle
            moving = phase >= hold
            if moving:
                s = (phase - hold) / turn * 2 * math.pi
                yaw, pitch, roll = yaw + s, pitch + 1.3 * math.sin(s), roll + 2.1 * math.sin(s)
            m = rotation(yaw, pitch, roll)
            a = apply_transposed(m, GRAVITY)
            h = apply_transposed(m, FIELD)
            g = [40.0 if moving else 0.0, -12.0, 7.0]
            values = [round(a[k] + rng.gauss(0, 1)) for k in range(3)]
            values += [round(h[k] + 30 + rng.gauss(0, 1.5)) for k in range(3)]
            values += [round(g[k] + rng.gauss(0, 1)) for k in range(3)]
            out.write(f"{i / RATE_HZ:.9g}," + ",".join(str(v) for v in values) + "\n")


def peak_kib(argv):
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{' '.join(argv)} exited with status {code}")
    return usage.ru_maxrss  # KiB on Linux


def main(args):
    sizes = [10_000, 100_000, 1_000_000]
    programs = {}
    positional = []
    while args:
        arg = args.pop(0)
        if arg == "--baseline":
            programs["baseline"] = args.pop(0)
        elif arg == "--frames":
            sizes = [int(n) for n in args.pop(0).split(",")]
        else:
            positional.append(arg)
    programs = {"this build": positional[0] if positional
                else os.path.join(ROOT, "build/bin/ahrscope-cli"), **programs}
    with tempfile.TemporaryDirectory() as folder:
        print(f"{'program':<12} {'frames':>9} {'peak MB':>9} {'above start MB':>15} "
              f"{'bytes/frame':>12} {'x frames':>9}")
        for frames in sizes:
            path = os.path.join(folder, f"board-{frames}.csv")
            write_log(path, frames)
            for name, cli in programs.items():
                start = peak_kib([cli, "--version"])
                peak = peak_kib([cli, "fit", path, "--json"])
                above = (peak - start) * 1024
                print(f"{name:<12} {frames:>9} {peak * 1024 / 1e6:>9.1f} {above / 1e6:>15.1f} "
                      f"{above / frames:>12.0f} {above / (frames * FRAME_BYTES):>9.2f}")
            os.remove(path)


if __name__ == "__main__":
    main(sys.argv[1:])
