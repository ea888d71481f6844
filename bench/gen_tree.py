#!/usr/bin/env python3
"""Generates a reproducible tree of files for the benchmarks.

The same seed and parameters always give the same names, sizes and bytes:
nested folders, heavy-tailed sizes, a share of exact copies (some under the
same name in another folder), hidden files and folders, non-ASCII names.

Modes:
  small   many small files (at most 4 KiB), the per-file cost case
  large   fewer, large files (heavy tail up to --max-size)
  equal   many files sharing a handful of sizes but not their bytes, so that
          comparing sizes first gains nothing
  mixed   a disk as people have them: heavy-tailed sizes (most a few KiB, some
          MiB, a few of 50-200 MiB), a third of the files copies in groups of
          2 to 10, same-size decoys and decoys that share a long prefix with a
          copy, hard links and symbolic links (--files, --total-size)
"""
import argparse
import math
import os
import random
import sys

WORDS = ["photo", "report", "backup", "notes", "IMG", "scan", "invoice", "track",
         "draft", "data", "export", "mail", "budget", "song", "clip", "doc"]
# Latin-1 and beyond, so name handling is exercised, not only ASCII.
FANCY = ["\u00e9t\u00e9", "na\u00efve", "M\u00fcller", "\u00c5ngstr\u00f6m",
         "\u65e5\u672c", "\u0424\u043e\u0442\u043e", "\u20acuro", "se\u00f1al"]
EXTENSIONS = ["jpg", "png", "txt", "pdf", "mp3", "doc", "dat", ""]
POOL_SIZE = 8 << 20


def parse_size(text):
    units = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}
    text = text.strip().lower()
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def make_folders(rng, count, hidden_share, fancy_share):
    folders = [""]
    while len(folders) < count:
        parent = rng.choice(folders)
        if parent.count("/") >= 5:
            continue
        roll = rng.random()
        if roll < hidden_share:
            name = "." + rng.choice(WORDS).lower()
        elif roll < hidden_share + fancy_share:
            name = rng.choice(FANCY)
        else:
            name = rng.choice(WORDS) + "_" + str(rng.randrange(1000))
        path = parent + "/" + name if parent else name
        if path not in folders:
            folders.append(path)
    return folders


def file_name(rng, index, hidden_share, fancy_share):
    ext = rng.choice(EXTENSIONS)
    roll = rng.random()
    if roll < hidden_share:
        stem = "." + rng.choice(WORDS).lower() + str(index)
    elif roll < hidden_share + fancy_share:
        stem = rng.choice(FANCY) + "_" + str(index)
    else:
        stem = rng.choice(WORDS) + "_" + str(index)
    return stem + ("." + ext if ext else "")


def draw_size(rng, mode, max_size, equal_sizes):
    if mode == "small":
        # Log-normal around 600 bytes; a few empty files.
        if rng.random() < 0.01:
            return 0
        return min(max_size, int(rng.lognormvariate(math.log(600), 1.0)))
    if mode == "large":
        # Pareto tail: most files some hundred KiB, a few near the cap.
        return min(max_size, int(64 * 1024 * rng.paretovariate(0.9)))
    return rng.choice(equal_sizes)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="folder to create (must not exist)")
    parser.add_argument("--mode", choices=["small", "large", "equal", "mixed"], default="small")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--max-size", default=None, help="cap of one file, e.g. 4k, 64m")
    parser.add_argument("--total-size", default=None,
                        help="stop adding files once this many bytes are written")
    parser.add_argument("--dup-share", type=float, default=0.2)
    parser.add_argument("--hidden-share", type=float, default=0.05)
    parser.add_argument("--fancy-share", type=float, default=0.1)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--big-files", type=int, default=8,
                        help="mixed: how many files of 50-200 MiB")
    args = parser.parse_args()

    if args.mode == "mixed":
        mixed_tree(args)
        return
    default_max = {"small": "4k", "large": "64m", "equal": "256k"}[args.mode]
    max_size = parse_size(args.max_size or default_max)
    total_cap = parse_size(args.total_size) if args.total_size else None
    rng = random.Random(args.seed)
    pool = random.Random(args.seed ^ 0x5EED).randbytes(POOL_SIZE)
    equal_sizes = ([rng.randrange(16 << 10, max_size + 1) for _ in range(6)]
                   if args.mode == "equal" else [])

    os.makedirs(args.out)
    root = os.fsencode(args.out)
    folders = make_folders(rng, max(1, args.files // 25), args.hidden_share, args.fancy_share)
    for folder in folders:
        os.makedirs(os.path.join(root, os.fsencode(folder)), exist_ok=True)

    written = 0
    originals = []  # (size, content seed, name) of files that copies may take after
    copies = 0
    for index in range(args.files):
        folder = rng.choice(folders)
        if originals and rng.random() < args.dup_share:
            size, content, name = rng.choice(originals)
            if rng.random() >= 0.5:
                name = file_name(rng, index, args.hidden_share, args.fancy_share)
            copies += 1
        else:
            size = draw_size(rng, args.mode, max_size, equal_sizes)
            content = index
            name = file_name(rng, index, args.hidden_share, args.fancy_share)
            originals.append((size, content, name))
        if total_cap is not None and written + size > total_cap:
            break
        path = os.path.join(root, os.fsencode(folder), os.fsencode(name))
        if os.path.exists(path):
            continue
        with open(path, "wb") as out:
            out.write(file_bytes(pool, content, size))
        written += size
    print(f"{args.out}: {index + 1} files ({copies} copies), {written} bytes, "
          f"{len(folders)} folders", file=sys.stderr)


GROUP_SIZES = [2] * 40 + [3] * 20 + [4] * 12 + [5] * 8 + [6] * 6 + [7] * 5 + [8] * 4 + \
    [9] * 3 + [10] * 2


def mixed_size(rng):
    """Most files a few KiB, some up to a few MiB."""
    if rng.random() < 0.96:
        return min(256 << 10, int(rng.lognormvariate(math.log(3000), 1.3)))
    return int(math.exp(rng.uniform(math.log(128 << 10), math.log(8 << 20))))


def mixed_tree(args):
    """A tree of --files files and about --total-size bytes (default 3g)."""
    rng = random.Random(args.seed)
    pool = random.Random(args.seed ^ 0x5EED).randbytes(POOL_SIZE)
    files = args.files
    budget = parse_size(args.total_size or "3g")
    # Contents: id -> (size, base id, offset of the byte that differs from the
    # base, or None for a content of its own).
    contents = []
    entries = []  # content id of each regular file to write

    def new_content(size, base=None, differs_at=None):
        contents.append((size, base, differs_at))
        return len(contents) - 1

    # A few large files; some copied, one with a decoy that differs near its end.
    bigs = [new_content(rng.randrange(50 << 20, 200 << 20)) for _ in range(args.big_files)]
    for i, big in enumerate(bigs):
        entries.append(big)
        if i % 3 == 0:
            entries.append(big)
        if i == 1:
            size = contents[big][0]
            entries.append(new_content(size, big, size - rng.randrange(1, 1 << 20)))
    # A third of the files are copies in groups of 2 to 10.
    grouped = []
    while sum(len(g) for g in grouped) < files // 3:
        content = new_content(mixed_size(rng))
        grouped.append([content] * rng.choice(GROUP_SIZES))
    for group in grouped:
        entries.extend(group)
    # Decoys: the size of a copy, and either other bytes from the start, or the
    # same bytes up to a point past the first block.
    for _ in range(int(files * 0.15)):
        base = rng.choice(grouped)[0]
        size = contents[base][0]
        if size > 1 and rng.random() < 0.5:
            start = min(size - 1, 4096 + 1)
            entries.append(new_content(size, base, rng.randrange(start - 1, size)))
        else:
            entries.append(new_content(size))
    links = int(files * 0.02)
    symlinks = int(files * 0.01)
    written = sum(contents[c][0] for c in entries)
    while len(entries) < files - links - symlinks:
        size = mixed_size(rng)
        if written + size > budget:
            size = min(size, 4096)
        written += size
        entries.append(new_content(size))
    rng.shuffle(entries)

    os.makedirs(args.out)
    root = os.fsencode(args.out)
    folders = make_folders(rng, max(1, files // 25), args.hidden_share, args.fancy_share)
    for folder in folders:
        os.makedirs(os.path.join(root, os.fsencode(folder)), exist_ok=True)

    def content_bytes(content):
        size, base, differs_at = contents[content]
        if base is None:
            return file_bytes(pool, content, size, wrap=True)
        body = bytearray(content_bytes(base))
        body[differs_at] ^= 0xFF
        return bytes(body)

    paths = []
    cache = {}  # the bytes of the content written last, for its copies
    for index, content in enumerate(entries):
        folder = rng.choice(folders)
        path = os.path.join(root, os.fsencode(folder),
                            os.fsencode(file_name(rng, index, args.hidden_share,
                                                  args.fancy_share)))
        if content not in cache:
            cache = {content: content_bytes(content)}
        with open(path, "wb") as out:
            out.write(cache[content])
        paths.append(path)
    for index in range(links):
        path = os.path.join(root, os.fsencode(rng.choice(folders)),
                            os.fsencode(f"link_{index}.dat"))
        os.link(rng.choice(paths), path)
    for index in range(symlinks):
        path = os.path.join(root, os.fsencode(rng.choice(folders)),
                            os.fsencode(f"symlink_{index}.dat"))
        os.symlink(rng.choice(paths), path)
    print(f"{args.out}: {len(paths)} files, {links} hard links, {symlinks} symbolic links, "
          f"{len(grouped)} groups of copies, {written} bytes, {len(folders)} folders",
          file=sys.stderr)


def file_bytes(pool, content, size, wrap=False):
    """The bytes of content number `content`: a slice of the seeded pool with
    the number written in, at the front for even numbers and at the end for odd
    ones, so distinct files differ, sometimes only in their last bytes."""
    if size == 0:
        return b""
    if wrap:
        # Any start, wrapping round the pool: large contents differ throughout.
        start = (content * 7919 * 61) % POOL_SIZE
    else:
        start = (content * 7919) % (POOL_SIZE - min(size, POOL_SIZE) + 1)
    body = bytearray()
    while len(body) < size:
        body += pool[start:start + size - len(body)]
        start = 0
    mark = content.to_bytes(8, "little")
    at = 0 if content % 2 == 0 else max(0, size - len(mark))
    body[at:at + len(mark)] = mark[:size - at]
    return bytes(body)


if __name__ == "__main__":
    main()
