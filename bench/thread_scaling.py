#!/usr/bin/env python3
"""Wall time of the host program against ffmpeg per processor count (run by hand).

Usage: bench/thread_scaling.py [--build DIR] [--runs N] [--threads 1,2,4,8,0] STREAM...
Thread count 0 stands for every processor (ours: --threads nproc; ffmpeg: its default).
Runs alternate ours/ffmpeg; each cell is the median of N runs, full quality, no hashing.
"""
import argparse, os, statistics, subprocess, sys, time


def wall(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--threads", default="1,2,4,8,0")
    ap.add_argument("streams", nargs="+")
    a = ap.parse_args()
    host = os.path.join(a.build, "qbh264dec")
    procs = os.cpu_count()
    print(f"{'stream':28} {'procs':>5} {'ours s':>8} {'ffmpeg s':>8} {'ours/ff speed':>13}")
    for s in a.streams:
        for t in (int(x) for x in a.threads.split(",")):
            ours_cmd = [host, "--full-quality", "--quiet", "--threads", str(t or procs), s]
            ff_cmd = ["ffmpeg", "-nostdin", "-loglevel", "error"]
            if t: ff_cmd += ["-threads", str(t)]
            ff_cmd += ["-i", s, "-f", "null", "-"]
            ours, ff = [], []
            for _ in range(a.runs):
                ours.append(wall(ours_cmd))
                ff.append(wall(ff_cmd))
            o, f = statistics.median(ours), statistics.median(ff)
            label = str(t) if t else f"all({procs})"
            print(f"{os.path.basename(s):28} {label:>5} {o:8.3f} {f:8.3f} {f / o:13.2f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
