#!/usr/bin/env python3
"""Benchmark group `safety`, second part: the delay from Ctrl-C (SIGINT) to the
end of mollwick-cli while it compares two files of 8 GiB (sparse, so they cost
no disk and read at memory speed), against the aim of 0.2 s."""
import argparse
import os
import shutil
import signal
import subprocess
import tempfile
import time


def holds_open(pid, folder):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(folder):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--size-gib", type=int, default=8)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="mollwick-stop-")
    try:
        for name in ("one", "two"):
            with open(os.path.join(work, name), "wb") as f:
                f.truncate(args.size_gib << 30)
        delays = []
        for _ in range(args.repeat):
            proc = subprocess.Popen([args.cli, "-q", work], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while not holds_open(proc.pid, work) and time.monotonic() < deadline:
                time.sleep(0.001)
            time.sleep(0.5)  # well inside the compare
            sent = time.perf_counter()
            proc.send_signal(signal.SIGINT)
            proc.wait()
            delays.append(time.perf_counter() - sent)
        delays.sort()
        print(f"  stop delays: {', '.join(f'{d * 1000:.1f} ms' for d in delays)}")
        worst = delays[-1]
        print(f"safety.stop_during_{args.size_gib}GiB_compare_worst_of_{args.repeat}  "
              f"{worst:.3f} s  |  aim: 0.200 s  |  ratio {worst / 0.2:.2f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
