#!/usr/bin/env python3
"""Time and size of a text printed as PCL XL: `fndl print` and the CUPS filter against paps piped
into Ghostscript's pxlmono device, side by side in one run.

The routes run interleaved, a round at a time in a rotating order, after one round that is not
counted (it fills the font caches); each route's time is the median of its rounds, wall clock,
of the whole route (paps and gs together), and the processor time its programs used (user and
system), which a busy machine disturbs less. All print the same face and size on A4 at 600 dpi.

Needs paps and Ghostscript (Debian packages paps, ghostscript) and a build of fndl and the
filter (the `tool` or `release` preset). CI does not run it: it needs paps, and its figures are
for people, not a pass or fail.

  scripts/compare-paps.py [--build build/tool] [--rounds 9] [--input FILE]
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

FACE, SIZE = "DejaVu Sans", 10


def routes(build, text, out):
    """Each route: a name and a function that writes its job to a file and returns the path."""
    fndl = os.path.join(build, "tools", "fndl")
    cups = os.path.join(build, "tools", "cups")
    env = dict(os.environ, PPD=os.path.join(cups, "tavrfndl-pclxl.ppd"))

    def run_fndl():
        path = os.path.join(out, "fndl.pxl")
        subprocess.run([fndl, "print", text, "--face", FACE, "--size", str(SIZE), "-o", path],
                       check=True, stderr=subprocess.DEVNULL)
        return path

    def run_filter():
        path = os.path.join(out, "filter.pxl")
        with open(path, "wb") as job:
            # CUPS's argv: job-id user title copies options file; the PPD's defaults are the
            # face and size above.
            subprocess.run([os.path.join(cups, "texttopclxl-tavrfndl"), "1", "user", "title",
                            "1", "", text], check=True, stdout=job, stderr=subprocess.DEVNULL,
                           env=env)
        return path

    def run_paps():
        path = os.path.join(out, "paps.pxl")
        paps = subprocess.Popen(["paps", f"--font={FACE} {SIZE}", "--paper=a4", text],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        gs = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pxlmono",
                             "-r600", "-sPAPERSIZE=a4", f"-sOutputFile={path}", "-"],
                            stdin=paps.stdout, stderr=subprocess.DEVNULL)
        paps.stdout.close()
        if paps.wait() != 0 or gs.returncode != 0:
            raise RuntimeError("paps | gs failed")
        return path

    return fndl, [("fndl print", run_fndl), ("CUPS filter", run_filter),
                  ("paps | gs pxlmono", run_paps)]


def pages(fndl, job):
    """The page count from the last line of `fndl dump`: "... operators, N pages, ..."."""
    last = subprocess.run([fndl, "dump", job], check=True, capture_output=True,
                          text=True).stdout.strip().splitlines()[-1]
    return int(last.split(", ")[1].split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", help="the build folder (default build/tool, else build/release)")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--input", default="/usr/share/common-licenses/GPL-3")
    args = parser.parse_args()
    build = args.build or next((b for b in ("build/tool", "build/release")
                                if os.path.exists(os.path.join(b, "tools", "fndl"))), None)
    if not build:
        sys.exit("compare-paps: no build of fndl found; give --build")
    for program in ("paps", "gs"):
        if subprocess.run(["sh", "-c", f"command -v {program}"], capture_output=True).returncode:
            sys.exit(f"compare-paps: {program} is missing (Debian packages paps, ghostscript)")

    with tempfile.TemporaryDirectory() as out:
        fndl, named = routes(build, args.input, out)
        times = {name: [] for name, _ in named}
        cpu = {name: [] for name, _ in named}
        jobs = {name: run() for name, run in named}  # the round not counted
        for round_ in range(args.rounds):
            shift = round_ % len(named)
            for name, run in named[shift:] + named[:shift]:
                start, used = time.perf_counter(), children_cpu()
                run()
                times[name].append(time.perf_counter() - start)
                cpu[name].append(children_cpu() - used)
        report(fndl, named, times, cpu, jobs, args)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def report(fndl, named, times, cpu, jobs, args):
    median = {name: statistics.median(times[name]) for name, _ in named}
    cpu = {name: statistics.median(cpu[name]) for name, _ in named}
    size = {name: os.path.getsize(jobs[name]) for name, _ in named}
    base = named[-1][0]
    print(f"{args.input}, {FACE} {SIZE} pt, A4, 600 dpi; median of {args.rounds} interleaved rounds")
    print(f"{'route':<18} {'pages':>5} {'bytes':>10} {'seconds':>8} {'cpu s':>6} "
          f"{'faster than paps':>17} {'(cpu)':>6} {'smaller than paps':>18}")
    for name, _ in named:
        print(f"{name:<18} {pages(fndl, jobs[name]):>5} {size[name]:>10,} {median[name]:>8.3f} "
              f"{cpu[name]:>6.3f} {median[base] / median[name]:>16.1f}x "
              f"{cpu[base] / cpu[name]:>5.1f}x {size[base] / size[name]:>17.1f}x")


if __name__ == "__main__":
    main()
