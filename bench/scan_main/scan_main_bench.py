#!/usr/bin/env python3
"""Files per second of the main job, `./zel scan` (one session through zelhost serve, the
shipped library and the engine stand-in, status and progress polled at 10 Hz), against the
engine stand-in scanning the same tree alone with the empty callback, in the same run:
interleaved repetitions, median and spread. Goal: at least 0.9x.

usage: scan_main_bench.py WINE_RUN BIN_DIR WORK_DIR [REPETITIONS]   (run by `./zel bench-scan`)

The tree (made once in WORK_DIR/tree): 20,000 small files in 100 folders, every 100th the
standard antivirus test file, every 200th (offset by 50) a ZIP of three members, one of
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
GOAL = 0.9
# The test files, and the archives that hold one.
THREATS = FILES // 100 + len([k for k in range(FILES // 200) if k % 3 == 0])
TEST_FILE = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_main_job():
    spec = importlib.util.spec_from_file_location("zel_scan", os.path.join(ROOT, "scripts", "zel-scan.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def make_tree(folder):
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return
    body = "b" * 480
    for d in range(FOLDERS):
        sub = os.path.join(folder, "d%d" % d)
        os.makedirs(sub, exist_ok=True)
        for f in range(FILES_PER_FOLDER):
            n = d * FILES_PER_FOLDER + f
            if n % 100 == 0:
                with open(os.path.join(sub, "f%d.com" % n), "w", newline="") as out:
                    out.write(TEST_FILE)
            elif n % 200 == 50:
                third = TEST_FILE if (n // 200) % 3 == 0 else body
                with zipfile.ZipFile(os.path.join(sub, "f%d.zip" % n), "w", zipfile.ZIP_DEFLATED) as archive:
                    archive.writestr("a.txt", body)
                    archive.writestr("b.txt", body)
                    archive.writestr("c.txt", third)
            else:
                with open(os.path.join(sub, "f%d.txt" % n), "w", newline="") as out:
                    out.write(body + str(n))
    open(done, "w").close()


def main_job_seconds(job, wine_run, bin_dir, tree):
    host = job.Host(wine_run, bin_dir)
    try:
        # The host answers its first request once it has started its providers: that
        # start is not the scan's.
        host.call("QueryLastScanTime", service=job.CONTROL)
        started = time.perf_counter()
        threats, _, _, _ = job.run(host, [tree], None, True, False)
        seconds = time.perf_counter() - started
    finally:
        host_code = host.close()
    if host_code != 0:
        raise RuntimeError("the host ended with code %d" % host_code)
    if len(threats) != THREATS:
        raise RuntimeError("the main job found %d threats" % len(threats))
    return seconds


def engine_alone_seconds(wine_run, bin_dir, tree, data):
    out = subprocess.run([wine_run, os.path.join(bin_dir, "zel_engine_scan_alone.exe"), job_path(tree),
                          job_path(data)], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.startswith("seconds="):
        raise RuntimeError("the engine alone: " + out.stdout + out.stderr)
    return float(out.stdout.split("=", 1)[1])


def job_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    wine_run, bin_dir, work = argv[:3]
    repetitions = int(argv[3]) if len(argv) == 4 else 5
    tree, data = os.path.join(work, "tree"), os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    os.environ["DOV_DATA_DIR"] = job_path(data)
    sys.stderr.write("making the tree of %d files in %s\n" % (FILES, tree))
    make_tree(tree)
    job = load_main_job()
    # Progress lines of the main job go nowhere; its answers are what is measured.
    quiet = open(os.devnull, "w")
    stderr, sys.stderr = sys.stderr, quiet
    try:
        main_job_seconds(job, wine_run, bin_dir, tree)  # a warm cache for both
        engine_alone_seconds(wine_run, bin_dir, tree, data)
        main_rates, alone_rates = [], []
        for r in range(repetitions):
            order = ("main", "alone") if r % 2 == 0 else ("alone", "main")
            for which in order:
                if which == "main":
                    main_rates.append(FILES / main_job_seconds(job, wine_run, bin_dir, tree))
                else:
                    alone_rates.append(FILES / engine_alone_seconds(wine_run, bin_dir, tree, data))
            stderr.write("repetition %d: main job %.0f files/s, engine alone %.0f files/s\n"
                         % (r + 1, main_rates[-1], alone_rates[-1]))
    finally:
        sys.stderr = stderr
    ratios = [m / a for m, a in zip(main_rates, alone_rates)]
    main_median, alone_median = statistics.median(main_rates), statistics.median(alone_rates)
    ratio = main_median / alone_median
    print("main job (./zel scan): median %.0f files/s (%.0f-%.0f)" % (main_median, min(main_rates), max(main_rates)))
    print("engine alone, empty callback: median %.0f files/s (%.0f-%.0f)"
          % (alone_median, min(alone_rates), max(alone_rates)))
    print("ratio %.2fx (per repetition %.2fx-%.2fx), %d interleaved repetitions; goal >= %.1fx: %s"
          % (ratio, min(ratios), max(ratios), repetitions, GOAL, "met" if ratio >= GOAL else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
