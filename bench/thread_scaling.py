#!/usr/bin/env python3
"""Wall time and CPU use of the host program against ffmpeg per processor count (run by hand).

Usage: bench/thread_scaling.py [--build DIR] [--runs N] [--threads 1,2,4,8,0] STREAM...
Thread count 0 stands for every processor (ours: --threads nproc; ffmpeg: its default).
Runs alternate ours/ffmpeg; each cell is the median of N runs, full quality, no hashing.
Besides the wall time each side gets its CPU seconds (user + system) and its context
switches (voluntary + involuntary) from the child's resource use: on a shared machine the
CPU seconds are far less disturbed than the wall time, and the switches count the
hand-overs and waits between threads.
"""
import argparse, os, statistics, subprocess, sys, time


def run(cmd):
    """Runs cmd; returns (wall seconds, CPU seconds, context switches)."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, use = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    if status != 0:
        raise subprocess.CalledProcessError(status, cmd)
    return wall, use.ru_utime + use.ru_stime, use.ru_nvcsw + use.ru_nivcsw


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--threads", default="1,2,4,8,0")
    ap.add_argument("streams", nargs="+")
    a = ap.parse_args()
    host = os.path.join(a.build, "qbh264dec")
    procs = os.cpu_count()
    print(f"{'stream':28} {'procs':>5} {'ours s':>8} {'ffmpeg s':>8} {'ours/ff speed':>13}"
          f" {'ours cpu':>8} {'ff cpu':>8} {'ours/ff cpu':>11} {'ours cs':>8} {'ff cs':>8}")
    for s in a.streams:
        for t in (int(x) for x in a.threads.split(",")):
            ours_cmd = [host, "--full-quality", "--quiet", "--threads", str(t or procs), s]
            ff_cmd = ["ffmpeg", "-nostdin", "-loglevel", "error"]
            if t: ff_cmd += ["-threads", str(t)]
            ff_cmd += ["-i", s, "-f", "null", "-"]
            ours, ff = [], []
            for _ in range(a.runs):
                ours.append(run(ours_cmd))
                ff.append(run(ff_cmd))
            med = lambda rows, i: statistics.median(r[i] for r in rows)
            o, f = med(ours, 0), med(ff, 0)
            oc, fc = med(ours, 1), med(ff, 1)
            label = str(t) if t else f"all({procs})"
            print(f"{os.path.basename(s):28} {label:>5} {o:8.3f} {f:8.3f} {f / o:13.2f}"
                  f" {oc:8.3f} {fc:8.3f} {oc / fc:11.2f} {med(ours, 2):8.0f} {med(ff, 2):8.0f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
