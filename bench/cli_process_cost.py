#!/usr/bin/env python3
"""What a whole `ahrscope-cli fit FILE --json` process costs against a bare `ahrscope-cli --version`.

Usage: bench/cli_process_cost.py [--runs N] [--warmup N] [--baseline OTHER_CLI]
                                 [AHRSCOPE_CLI [SAMPLES.float]]
(defaults: 40 runs, build/bin/ahrscope-cli and assets/examples/tumble-10000.float).
--baseline runs another build of the program (say, of the main branch) in the same rounds, so
that a change is measured against it in the same state of the machine.

Both commands start the same program, so the dynamic loader, Qt's start-up and the process's
exit are in both; what the fit adds on top is reading the file, the three fits, the verdict and
the JSON. The runs are paired: each round starts `--version`, then `fit`, so both see the machine
in the same state, and each round's ratio is fit over version. For each command the script
prints the median CPU time (user + system of the child, from wait4) and the median wall clock
from fork to reaping, then the median of the rounds' ratios and the ratio of the medians. CPU
time is the figure to trust on a machine shared with other work: the wall clock also counts
the time spent waiting for a processor.
"""

import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_once(argv):
    """Runs argv with its output discarded; returns (cpu seconds, wall seconds)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} exited with status {child.returncode}")
    return usage.ru_utime + usage.ru_stime, wall


def main(args):
    runs, warmup = 40, 5
    baseline = None
    positional = []
    while args:
        arg = args.pop(0)
        if arg == "--runs":
            runs = int(args.pop(0))
        elif arg == "--warmup":
            warmup = int(args.pop(0))
        elif arg == "--baseline":
            baseline = args.pop(0)
        else:
            positional.append(arg)
    cli = positional[0] if positional else os.path.join(ROOT, "build/bin/ahrscope-cli")
    samples = (positional[1] if len(positional) > 1
               else os.path.join(ROOT, "assets/examples/tumble-10000.float"))
    programs = {"": cli}
    if baseline:
        programs["baseline "] = baseline
    commands = {}
    for label, program in programs.items():
        commands[label + "version"] = [program, "--version"]
        commands[label + "fit"] = [program, "fit", samples, "--json"]

    for _ in range(warmup):  # page cache and CPU frequency settle
        for argv in commands.values():
            run_once(argv)
    cpu = {name: [] for name in commands}
    wall = {name: [] for name in commands}
    for _ in range(runs):
        for name, argv in commands.items():
            c, w = run_once(argv)
            cpu[name].append(c)
            wall[name].append(w)

    def ms(values):
        return statistics.median(values) * 1e3

    print(f"{runs} paired runs on {os.path.basename(samples)}")
    for label, program in programs.items():
        print(f"{label or 'program '}{program}")
        print(f"  {'':24}{'CPU ms':>10}{'wall ms':>10}")
        for command, shown in (("version", "--version"), ("fit", "fit FILE --json")):
            name = label + command
            print(f"  {shown:24}{ms(cpu[name]):10.2f}{ms(wall[name]):10.2f}")
        for measure, values in (("CPU", cpu), ("wall", wall)):
            fit, version = values[label + "fit"], values[label + "version"]
            ratios = [f / v for f, v in zip(fit, version) if v > 0]
            print(f"  fit / version by {measure:4}: median of rounds "
                  f"{statistics.median(ratios):.2f}, ratio of medians {ms(fit) / ms(version):.2f}")

if __name__ == "__main__":
    main(sys.argv[1:])
