#!/usr/bin/env python3
"""Benchmark group `cleanup`: whole cleaning runs of mollwick-cli beside the
peers that do the same work on a copy of the same generated tree. Deleting the
copies (fdupes -rdN, jdupes -rdN, rdfind -deleteduplicates), replacing them by
hard links (jdupes -rL, rdfind -makehardlinks), and moving them to the trash,
which no peer does, beside our own delete. Each run gets a fresh copy of the
tree from the page cache; best of --repeat, wall time. Before timing, each
pair is checked to leave the same files (delete) or the same number of
distinct files (link)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402


def files_and_inodes(folder):
    names = 0
    inodes = set()
    for root, _, files in os.walk(folder):
        if "/.mollwick-trash" in root:
            continue
        for name in files:
            st = os.lstat(os.path.join(root, name))
            names += 1
            inodes.add((st.st_dev, st.st_ino))
    return names, len(inodes)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="mollwick-cleanup-")
    try:
        source = os.path.join(work, "source")
        benchlib.generate(os.path.join(here, "gen_tree.py"), source, "small", args.files,
                          "--dup-share", "0.4")
        tree = os.path.join(work, "tree")
        trash = os.path.join(work, ".mollwick-trash")
        env = dict(os.environ, XDG_DATA_HOME=trash)
        cli = args.cli
        # Every tool leaves out empty files and follows no link; ours looks at
        # hidden files as the peers do.
        jobs = {
            "delete": [
                ("mollwick-cli", f"'{cli}' -raq --min-size 1 --delete --yes '{tree}'"),
                ("fdupes", f"fdupes -rdNnq '{tree}'"),
                ("jdupes", f"jdupes -rdNq '{tree}'"),
                ("rdfind", f"rdfind -deleteduplicates true -makeresultsfile false '{tree}'"),
            ],
            "link": [
                ("mollwick-cli", f"'{cli}' -raq --min-size 1 --link --yes '{tree}'"),
                ("jdupes", f"jdupes -rLq '{tree}'"),
                ("rdfind", f"rdfind -makehardlinks true -makeresultsfile false '{tree}'"),
            ],
            "trash": [
                ("mollwick-cli", f"'{cli}' -raq --min-size 1 --trash --yes '{tree}'"),
                ("mollwick-cli --delete", f"'{cli}' -raq --min-size 1 --delete --yes '{tree}'"),
            ],
        }
        total, _ = files_and_inodes(source)
        print(f"  tree: {total} files", flush=True)
        for job, contenders in jobs.items():
            times = {}
            outcome = {}
            for name, command in contenders:
                best = None
                for _ in range(args.repeat):
                    shutil.rmtree(tree, ignore_errors=True)
                    shutil.rmtree(trash, ignore_errors=True)
                    subprocess.run(["cp", "-a", source, tree], check=True)
                    benchlib.warm(tree)
                    start = time.perf_counter()
                    done = subprocess.run(["bash", "-c", command], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    wall = time.perf_counter() - start
                    if done.returncode != 0:
                        sys.stderr.write(done.stderr.decode(errors="replace"))
                        raise SystemExit(f"failed ({done.returncode}): {command}")
                    best = wall if best is None else min(best, wall)
                outcome[name] = files_and_inodes(tree)
                times[name] = best
                print(f"  {job} {name}: {best:.3f} s, left {outcome[name][0]} names, "
                      f"{outcome[name][1]} files", flush=True)
            ours = contenders[0][0]
            for name, _ in contenders[1:]:
                same = (outcome[name] == outcome[ours] if job != "link"
                        else outcome[name][1] == outcome[ours][1])
                if not same:
                    print(f"  {job}: {ours} and {name} left different trees: "
                          f"{outcome[ours]} against {outcome[name]}", flush=True)
                benchlib.summary(f"cleanup.{job}_{args.files}_files", times[ours], "s", name,
                                 times[name])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
