#!/usr/bin/env python3
"""Benchmark group `peers`: whole searches with mollwick-cli beside fdupes,
jdupes, rmlint, rdfind and duff over the same generated trees, wall time and
peak memory, and whether the groups found agree.

Two trees have the shapes of real disks: "mixed" (20,000 files and 3 GiB of
heavy-tailed sizes, a third of them copies in groups of 2 to 10, same-size and
shared-prefix decoys, hard and symbolic links) and "tiny" (300,000 files of at
most 4 KiB). On them mollwick-cli searches with --no-cache, as on a first run;
then the mixed tree is searched again with its digests remembered, against a
walk that reads every file's size and time (find -printf '%s %T@')."""
import argparse
import os
import shutil
import subprocess
import tempfile

import benchlib


def read_blocks(path, header=None):
    """Groups written as paths one per line, an empty line (or a header line)
    between groups."""
    groups, current = [], []
    with open(path, "rb") as text:
        for raw in text:
            line = raw.rstrip(b"\n")
            if line and line != header:
                current.append(line)
            elif current:
                groups.append(current)
                current = []
    if current:
        groups.append(current)
    return groups


def read_duff(path):
    return read_blocks(path, header=b"#")


def read_rdfind(path):
    groups = {}
    with open(path, "rb") as text:
        for raw in text:
            if raw.startswith(b"#"):
                continue
            fields = raw.rstrip(b"\n").split(b" ", 7)
            groups.setdefault(abs(int(fields[1])), []).append(fields[7])
    return list(groups.values())


def normalised(groups):
    """Groups as sets of files, each file its (device, inode): the tools differ
    on whether two names of one file are duplicates, and on empty files, so
    groups of one file and groups of empty files are left out."""
    result = set()
    for group in groups:
        files = set()
        for path in group:
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if st.st_size > 0:
                files.add((st.st_dev, st.st_ino))
        if len(files) > 1:
            result.add(frozenset(files))
    return result


def tools(cli, tree, out, names, before=None):
    """(name, command, how its output is read) for the tools named."""
    every = [
        ("mollwick-cli", f"'{cli}' --no-cache -r -a -q '{tree}' > '{out}'", read_blocks),
        ("fdupes", f"fdupes -r -q '{tree}' > '{out}'", read_blocks),
        ("jdupes", f"jdupes -r -q '{tree}' > '{out}'", read_blocks),
        ("rmlint", f"rmlint -T df --hidden -o fdupes:'{out}' '{tree}' > /dev/null", read_blocks),
        ("rdfind", f"rdfind -outputname '{out}' -dryrun true '{tree}' > /dev/null", read_rdfind),
        ("duff", f"duff -r -a -q -f '#' '{tree}' > '{out}'", read_duff),
    ]
    if before:
        # Builds before the cache have no --no-cache, and need none; a build
        # with one must not be timed with its digests remembered.
        usage = subprocess.run([before, "--help"], capture_output=True, text=True)
        no_cache = "--no-cache " if "--no-cache" in usage.stdout + usage.stderr else ""
        every.insert(1, ("mollwick-before", f"'{before}' {no_cache}-r -a -q '{tree}' > '{out}'",
                         read_blocks))
        names = names + ["mollwick-before"]
    return [tool for tool in every if tool[0] in names]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--before", default=os.environ.get("MOLLWICK_CLI_BEFORE"),
                        help="another mollwick-cli to time in the same run, e.g. a build of "
                             "main (default: $MOLLWICK_CLI_BEFORE)")
    parser.add_argument("--workdir", default=None)
    parser.add_argument("--small-files", type=int, default=30000)
    parser.add_argument("--large-size", default="800m")
    parser.add_argument("--equal-files", type=int, default=3000)
    parser.add_argument("--mixed-files", type=int, default=20000)
    parser.add_argument("--mixed-size", default="3g")
    parser.add_argument("--tiny-files", type=int, default=300000)
    parser.add_argument("--trees", default="small,large,equal,mixed,tiny")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    gen = os.path.join(here, "gen_tree.py")
    work = tempfile.mkdtemp(prefix="mollwick-peers-", dir=args.workdir)
    table, lines = [], []
    old_peers = ["mollwick-cli", "fdupes", "jdupes", "rmlint", "rdfind"]
    # rmlint takes minutes on the tiny tree and is not among the peers there.
    disk_peers = ["mollwick-cli", "jdupes", "rdfind", "fdupes", "duff"]
    try:
        trees = [
            ("small", ["small", str(args.small_files), "--seed", "21"], old_peers),
            ("large", ["large", "100000", "--total-size", args.large_size, "--seed", "22"],
             old_peers),
            ("equal", ["equal", str(args.equal_files), "--max-size", "128k", "--seed", "23"],
             old_peers),
            ("mixed", ["mixed", str(args.mixed_files), "--total-size", args.mixed_size,
                       "--seed", "31"], disk_peers),
            ("tiny", ["small", str(args.tiny_files), "--max-size", "4k", "--dup-share", "0.33",
                      "--seed", "32"], disk_peers),
        ]
        wanted = args.trees.split(",")
        for label, recipe, names in trees:
            if label not in wanted:
                continue
            tree = os.path.join(work, label)
            benchlib.generate(gen, tree, recipe[0], recipe[1], *recipe[2:])
            files = benchlib.count_files(tree)
            benchlib.warm(tree)
            scratch = os.path.join(work, "out")
            os.makedirs(scratch, exist_ok=True)

            measured = {}
            groups_file = os.path.join(scratch, "groups")
            for name, cmd, reader in tools(args.cli, tree, groups_file, names, args.before):
                wall, peak = benchlib.best_of(args.repeat, cmd, shell=True, cwd=scratch)
                groups = normalised(reader(groups_file))
                measured[name] = (wall, peak, groups)
            ours = measured["mollwick-cli"]
            fastest = min((wall, name) for name, (wall, _, _) in measured.items()
                          if not name.startswith("mollwick"))
            for name, (wall, peak, groups) in measured.items():
                if groups == ours[2]:
                    agree = "same groups"
                else:
                    agree = (f"differ: {len(ours[2] - groups)} only ours, "
                             f"{len(groups - ours[2])} only theirs")
                table.append((label, files, "content", name, wall, peak, len(groups), agree))
                if name == "mollwick-cli":
                    continue
                lines.append((f"peers.content_{label}.{name}", ours[0], "s", name, wall))
                lines.append((f"peers.content_{label}_memory.{name}", ours[1] / 2**20,
                              "MiB", name, peak / 2**20))
            lines.append((f"peers.content_{label}.fastest_peer", ours[0], "s", fastest[1],
                          fastest[0]))

            if label == "mixed":
                # The same tree again, its digests remembered from a first search.
                cache = os.path.join(scratch, "digests.sqlite")
                warm_cmd = [args.cli, "--cache", cache, "-r", "-a", "-q", tree]
                benchlib.timed(warm_cmd)
                wall, peak = benchlib.best_of(args.repeat, warm_cmd)
                ref, ref_peak = benchlib.best_of(
                    args.repeat, ["find", tree, "-printf", "%s %T@\n"])
                table.append((label, files, "cached", "mollwick-cli", wall, peak, "-", ""))
                table.append((label, files, "walk", "find -printf", ref, ref_peak, "-", ""))
                lines.append((f"peers.content_{label}_cached", wall, "s",
                              "find -printf '%s %T@'", ref))

            if names is old_peers:
                # No peer compares by name alone; find is what any name search must do.
                wall, peak = benchlib.best_of(args.repeat,
                                              [args.cli, "-n", "-r", "-a", "-q", tree])
                ref, ref_peak = benchlib.best_of(args.repeat, ["find", tree, "-type", "f"])
                table.append((label, files, "name", "mollwick-cli", wall, peak, "-", ""))
                table.append((label, files, "name", "find -type f", ref, ref_peak, "-", ""))
                lines.append((f"peers.name_{label}", wall, "s", "find", ref))
            shutil.rmtree(tree, ignore_errors=True)

        print(f"{'tree':6} {'files':>7} {'mode':8} {'tool':16} {'wall s':>8} {'peak MiB':>9} "
              f"{'groups':>7}  agreement")
        for label, files, mode, name, wall, peak, groups, agree in table:
            print(f"{label:6} {files:7d} {mode:8} {name:16} {wall:8.3f} {peak / 2**20:9.1f} "
                  f"{groups!s:>7}  {agree}")
        print()
        for name, ours, unit, ref_name, ref in lines:
            benchlib.summary(name, ours, unit, ref_name, ref, precision=3 if unit == "s" else 1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
