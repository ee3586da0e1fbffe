#!/usr/bin/env python3
"""Files per second of the main job, `./zel scan` (one session through zelhost serve, the
shipped library and the engine stand-in, status and progress polled at 10 Hz), against the
engine stand-in scanning the same tree alone with the empty callback, in the same run:
interleaved repetitions (the one that goes first rotating), the ratio taken within each
repetition and given as the median of those ratios with its quartiles and spread. Goal:
at least 0.97x.

The floor (the engine's task from its start to its end) leaves out what every session
costs whatever it scans: the requests before the start, the status polls, the threat list
and the close. Each repetition also times that fixed part, as the same main job on an
empty folder less the time that job slept between its polls (a real session's polls
sleep while the engine scans, so what it pays on top of the scan is the requests), and
gives a second ratio with it taken out of the main job.

To place what the main job costs over the floor, each repetition also runs the engine
alone reporting to a session's real callback (its sampler, its event log open, status
and progress asked for at 10 Hz, as the client has them), and splits the gap: the
callback's share (the engine alone against the engine with the callback) and the
service's (the engine with the callback against the main job less its fixed part: the
session manager, the host, its requests, and the end of the scan seen by a 10 Hz poll).

Repetitions run until the middle half of the per-repetition ratios lies on one side of
the goal and within 5 % of their median (at least MIN_REPETITIONS, at most
MAX_REPETITIONS), or exactly as many as REPETITIONS says; the verdict says whether the
spread could tell.

First, the whole command as a person times it (the start-up), in interleaved repetitions
of four processes in the tree's running Wine server (warm: each kind run once before):
`./zel scan` of an empty folder against a bare `wine cmd.exe /c exit`, goal at most 3x;
and `./zel scan` of 1,000 small files (WORK_DIR/tree-1000, the flat tree's first 1,000)
against the engine alone on the same tree as a Wine process of its own
(zel_engine_scan_alone, process start to end), goal at most 1.5x. ZEL (the checkout's zel)
and ZEL_ARCH (its tree) say which `./zel scan` runs; START_UP_REPETITIONS of them.

usage: scan_main_bench.py WINE_RUN BIN_DIR WORK_DIR [REPETITIONS]   (run by `./zel bench-scan`)

Each measurement runs on two trees in turn (made once in WORK_DIR/tree and
WORK_DIR/tree-nested), 20,000 small files each: flat, 100 folders of 200 files; and nested
as on a real disk, from a fixed seed (the same tree on every machine, the shape the C++
benchmarks' nested tree has): 67 folders up to 6 levels deep holding 1 to 2,500 files
each, sub-folders sorting among their parent's files. By its number, every 100th file is
the standard antivirus test file, every 200th (offset by 50) a ZIP of three members, one of
them infected in every third archive. The main job is timed from the session's creation
to its close, the engine alone from its task's start to its end (neither counts starting
a process under Wine).
"""
import importlib.util
import os
import statistics
import subprocess
import sys
import time
import zipfile

FOLDERS = 100
FILES_PER_FOLDER = 200
FILES = FOLDERS * FILES_PER_FOLDER
GOAL = 0.97
MIN_REPETITIONS, MAX_REPETITIONS = 9, 31
RESOLUTION = 0.05  # the middle half of the ratios within this share of their median
# The test files, and the archives that hold one.
THREATS = FILES // 100 + len([k for k in range(FILES // 200) if k % 3 == 0])
TEST_FILE = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_main_job():
    spec = importlib.util.spec_from_file_location("zel_scan", os.path.join(ROOT, "scripts", "zel-scan.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def flat_files():
    """The flat tree's file paths without extensions, by number."""
    return [os.path.join("d%d" % (n // FILES_PER_FOLDER), "f%d" % n) for n in range(FILES)]


class FixedSequence:
    """A 64-bit linear congruential generator's upper bits, as scan_tree.cpp has them."""

    def __init__(self):
        self.state = 0x5EED

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2 ** 64
        return self.state >> 33


NESTED_SIZES = [1, 1, 2, 3, 4, 6, 8, 10, 15, 20, 30, 40, 60, 80, 120, 160, 250, 400, 600, 1000, 1500, 2500]
NESTED_MAX_DEPTH = 6


def nested_files():
    """The nested tree's file paths without extensions, by number: folders one after
    another, each with a number of files drawn from NESTED_SIZES and a parent drawn from
    the earlier folders less than NESTED_MAX_DEPTH deep (the root first); files are named
    e00000, e00002, ... and each sub-folder an odd number drawn among its parent's."""
    random = FixedSequence()
    folders = []  # (path, depth, files)
    total = 0
    while total < FILES:
        files = min(NESTED_SIZES[random.next() % len(NESTED_SIZES)], FILES - total)
        total += files
        if not folders:
            folders.append(("", 0, files))
            continue
        parents = [f for f in folders if f[1] < NESTED_MAX_DEPTH]
        path, depth, parent_files = parents[random.next() % len(parents)]
        place = random.next() % (parent_files + 1)
        folders.append((os.path.join(path, "e%05d-%d" % (2 * place + 1, len(folders))), depth + 1, files))
    return [os.path.join(path, "e%05d" % (2 * f)) for path, _, files in folders for f in range(files)]


SHAPES = {"flat": flat_files, "nested": nested_files}


def make_tree(folder, shape, files=FILES):
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return
    body = "b" * 480
    for n, name in enumerate(SHAPES[shape]()[:files]):
        base = os.path.join(folder, name)
        os.makedirs(os.path.dirname(base), exist_ok=True)
        if n % 100 == 0:
            with open(base + ".com", "w", newline="") as out:
                out.write(TEST_FILE)
        elif n % 200 == 50:
            third = TEST_FILE if (n // 200) % 3 == 0 else body
            with zipfile.ZipFile(base + ".zip", "w", zipfile.ZIP_DEFLATED) as archive:
                archive.writestr("a.txt", body)
                archive.writestr("b.txt", body)
                archive.writestr("c.txt", third)
        else:
            with open(base + ".txt", "w", newline="") as out:
                out.write(body + str(n))
    open(done, "w").close()


class SleepCounter:
    """The time module as the main job sees it, counting the seconds it sleeps."""

    def __init__(self, real):
        self._real = real
        self.slept = 0.0

    def sleep(self, seconds):
        started = self._real.perf_counter()
        self._real.sleep(seconds)
        self.slept += self._real.perf_counter() - started

    def __getattr__(self, name):
        return getattr(self._real, name)


def main_job_seconds(job, wine_run, bin_dir, tree, threats_expected=THREATS):
    host = job.Host(wine_run, bin_dir)
    try:
        # The host answers its first request once it has started its providers: that
        # start is not the scan's.
        host.call("QueryLastScanTime", service=job.CONTROL)
        started = time.perf_counter()
        threats = job.run(host, [tree], None, True, False).threats
        seconds = time.perf_counter() - started
    finally:
        host_code = host.close()
    if host_code != 0:
        raise RuntimeError("the host ended with code %d" % host_code)
    if len(threats) != threats_expected:
        raise RuntimeError("the main job found %d threats" % len(threats))
    return seconds


def fixed_part_seconds(job, wine_run, bin_dir, empty, sleeps):
    """The main job on an empty folder, less the seconds it slept between its polls."""
    before = sleeps.slept
    seconds = main_job_seconds(job, wine_run, bin_dir, empty, 0)
    return seconds - (sleeps.slept - before)


def engine_alone_seconds(wine_run, bin_dir, tree, data, event_log=None):
    """The engine's scan of the tree, with the empty callback, or with a session's real
    callback writing a fresh event log at event_log."""
    session = []
    if event_log is not None:
        if os.path.exists(event_log):
            os.remove(event_log)
        session = ["session", job_path(event_log)]
    out = subprocess.run([wine_run, os.path.join(bin_dir, "zel_engine_scan_alone.exe"), job_path(tree),
                          job_path(data)] + session, capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.startswith("seconds="):
        raise RuntimeError("the engine alone: " + out.stdout + out.stderr)
    return float(out.stdout.split("=", 1)[1])


def job_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quartiles(values):
    """(first quartile, median, third quartile)."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[1], q[2]


def resolved(ratios):
    """The middle half within RESOLUTION of the median and wholly on one side of the goal."""
    low, middle, high = quartiles(ratios)
    return (middle - low <= RESOLUTION * middle and high - middle <= RESOLUTION * middle
            and (low >= GOAL) == (high >= GOAL))


def describe(name, values, unit):
    low, middle, high = quartiles(values)
    return "%s: median %s, middle half %s-%s, spread %s-%s" % (
        name, unit % middle, unit % low, unit % high, unit % min(values), unit % max(values))


def measure_shape(shape, tree, job, wine_run, bin_dir, work, data, empty, sleeps, fixed_count, stderr):
    """The interleaved repetitions on the tree of one shape, and their summary."""
    measure = {
        "main": lambda: main_job_seconds(job, wine_run, bin_dir, tree),
        "alone": lambda: engine_alone_seconds(wine_run, bin_dir, tree, data),
        "fixed": lambda: fixed_part_seconds(job, wine_run, bin_dir, empty, sleeps),
        "callback": lambda: engine_alone_seconds(wine_run, bin_dir, tree, data, os.path.join(work, "floor.evl")),
    }
    kinds = list(measure)
    seconds = {kind: [] for kind in kinds}
    ratios, scan_ratios, callback_shares, service_shares = [], [], [], []
    measure["main"]()  # a warm cache for every kind
    measure["alone"]()
    r = 0
    while True:
        for step in range(len(kinds)):
            kind = kinds[(r + step) % len(kinds)]
            seconds[kind].append(measure[kind]())
        main_s, alone_s, fixed_s = seconds["main"][-1], seconds["alone"][-1], seconds["fixed"][-1]
        callback_s = seconds["callback"][-1]
        ratios.append(alone_s / main_s)
        scan_ratios.append(alone_s / (main_s - fixed_s))
        callback_shares.append(alone_s / callback_s)
        service_shares.append(callback_s / (main_s - fixed_s))
        r += 1
        stderr.write("%s tree, repetition %d: main job %.0f files/s, engine alone %.0f files/s, ratio %.3f; "
                     "fixed part %.3f s, ratio without it %.3f; engine with the callback %.0f files/s "
                     "(callback %.3f, service %.3f)\n"
                     % (shape, r, FILES / main_s, FILES / alone_s, ratios[-1], fixed_s, scan_ratios[-1],
                        FILES / callback_s, callback_shares[-1], service_shares[-1]))
        if fixed_count is not None:
            if r >= fixed_count:
                break
        elif r >= MAX_REPETITIONS or (r >= MIN_REPETITIONS and resolved(ratios)):
            break
    ratio = statistics.median(ratios)
    print("%s tree:" % shape)
    print(describe("main job (./zel scan)", [FILES / s for s in seconds["main"]], "%.0f files/s"))
    print(describe("engine alone, empty callback, task start to end", [FILES / s for s in seconds["alone"]],
                   "%.0f files/s"))
    print(describe("the session's fixed part (the main job on an empty folder, its poll sleeps left out)",
                   seconds["fixed"], "%.3f s"))
    print(describe("ratio, per repetition", ratios, "%.3fx"))
    print(describe("ratio with the fixed part taken out of the main job", scan_ratios, "%.3fx"))
    print(describe("engine alone, a session's real callback, task start to end",
                   [FILES / s for s in seconds["callback"]], "%.0f files/s"))
    print(describe("the callback's share: engine alone over the engine with the callback", callback_shares,
                   "%.3fx"))
    print(describe("the service's share: engine with the callback over the main job less its fixed part",
                   service_shares, "%.3fx"))
    print("%d interleaved repetitions (middle half of the ratios within %d %% and on one side of the goal: %s); "
          "goal >= %.2fx: %s%s"
          % (len(ratios), RESOLUTION * 100, "yes" if resolved(ratios) else "no", GOAL,
             "met" if ratio >= GOAL else "NOT met",
             "" if resolved(ratios) else " (the spread cannot tell)"))
    sys.stdout.flush()


START_UP_REPETITIONS = 9
START_UP_FILES = 1000
# The goals: at most this many times the floor.
EMPTY_GOAL, SMALL_GOAL = 3.0, 1.5


def process_seconds(command, codes=(0,)):
    """A whole process's seconds, from its start to its end, its output kept away."""
    started = time.perf_counter()
    out = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    seconds = time.perf_counter() - started
    if out.returncode not in codes:
        raise RuntimeError("%s answered %d: %s" % (" ".join(command), out.returncode, out.stdout + out.stderr))
    return seconds


def measure_start_up(wine_run, bin_dir, work, data, empty, count, stderr):
    """`./zel scan` as a person times it, warm, against its two floors (see the top)."""
    small = os.path.join(work, "tree-1000")
    make_tree(small, "flat", START_UP_FILES)
    zel = [os.environ.get("ZEL", os.path.join(ROOT, "zel")), "scan"]
    measure = {
        "bare": lambda: process_seconds([wine_run, "cmd.exe", "/c", "exit"]),
        "empty": lambda: process_seconds(zel + [empty]),
        "small": lambda: process_seconds(zel + [small], (0, 1)),
        "alone": lambda: process_seconds([wine_run, os.path.join(bin_dir, "zel_engine_scan_alone.exe"),
                                          job_path(small), job_path(data)]),
    }
    kinds = list(measure)
    for kind in kinds:  # warm: the server, the session, the registration, the caches
        measure[kind]()
    seconds = {kind: [] for kind in kinds}
    empty_ratios, small_ratios = [], []
    for r in range(count):
        for step in range(len(kinds)):
            kind = kinds[(r + step) % len(kinds)]
            seconds[kind].append(measure[kind]())
        empty_ratios.append(seconds["empty"][-1] / seconds["bare"][-1])
        small_ratios.append(seconds["small"][-1] / seconds["alone"][-1])
        stderr.write("start-up, repetition %d: empty folder %.3f s, bare Wine program %.3f s, %.2fx; "
                     "%d files %.3f s, the engine alone %.3f s, %.2fx\n"
                     % (r + 1, seconds["empty"][-1], seconds["bare"][-1], empty_ratios[-1], START_UP_FILES,
                        seconds["small"][-1], seconds["alone"][-1], small_ratios[-1]))
    print("start-up (the whole command, warm):")
    print(describe("`./zel scan` of an empty folder", seconds["empty"], "%.3f s"))
    print(describe("a bare `wine cmd.exe /c exit`", seconds["bare"], "%.3f s"))
    print(describe("ratio, per repetition", empty_ratios, "%.2fx"))
    print(describe("`./zel scan` of %d small files" % START_UP_FILES, seconds["small"], "%.3f s"))
    print(describe("the engine alone on them, a Wine process of its own", seconds["alone"], "%.3f s"))
    print(describe("ratio, per repetition", small_ratios, "%.2fx"))
    for name, ratios, goal in (("empty folder", empty_ratios, EMPTY_GOAL), ("1,000 files", small_ratios, SMALL_GOAL)):
        low, middle, high = quartiles(ratios)
        print("%s: %d interleaved repetitions; goal <= %.1fx: %s%s"
              % (name, len(ratios), goal, "met" if middle <= goal else "NOT met",
                 "" if (low <= goal) == (high <= goal) else " (the middle half lies on both sides)"))
    sys.stdout.flush()


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    wine_run, bin_dir, work = argv[:3]
    fixed_count = int(argv[3]) if len(argv) == 4 else None
    trees = {"flat": os.path.join(work, "tree"), "nested": os.path.join(work, "tree-nested")}
    data = os.path.join(work, "data")
    empty = os.path.join(work, "empty")
    os.makedirs(data, exist_ok=True)
    os.makedirs(empty, exist_ok=True)
    os.environ["DOV_DATA_DIR"] = job_path(data)
    for shape, tree in trees.items():
        sys.stderr.write("making the %s tree of %d files in %s\n" % (shape, FILES, tree))
        make_tree(tree, shape)
    measure_start_up(wine_run, bin_dir, work, data, empty, START_UP_REPETITIONS, sys.stderr)
    job = load_main_job()
    sleeps = SleepCounter(time)
    job.time = sleeps
    # Progress lines of the main job go nowhere; its answers are what is measured.
    quiet = open(os.devnull, "w")
    stderr, sys.stderr = sys.stderr, quiet
    try:
        for shape, tree in trees.items():
            measure_shape(shape, tree, job, wine_run, bin_dir, work, data, empty, sleeps, fixed_count, stderr)
    finally:
        sys.stderr = stderr
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
