#!/usr/bin/env python3
"""`./zel scan` end to end: the script on a small tree of its own, through zelhost serve,
the shipped library and the engine stand-in under Wine. Checks what happened to the files,
the table's outcome column, the summary and the exit code.

Environment (set by CTest): ZEL_SCAN_SCRIPT, ZEL_WINE_RUN, ZEL_BIN, ZEL_SCAN_WORK (a
folder of this case's own; its engine data folder too, so no run sees another's
configuration or quarantine); for the cases that run `./zel` itself, ZEL (the checkout's
zel), ZEL_ARCH and ZEL_BUILD_DIR (which make it use this tree).
"""
import json
import os
import pty
import re
import shutil
import signal
import struct
import termios
import fcntl
import io
import threading
import subprocess
import sys
import time
import unittest
import zipfile

SCRIPT = os.environ.get("ZEL_SCAN_SCRIPT", "")
WINE_RUN = os.environ.get("ZEL_WINE_RUN", "")
BIN = os.environ.get("ZEL_BIN", "")
WORK = os.environ.get("ZEL_SCAN_WORK", "")
ZEL = os.environ.get("ZEL", "")

# The standard antivirus test string, in two halves so that this file is never taken for it.
TEST_FILE = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
CLEANABLE = "DOV-TEST-MARKER:CLEANABLE\nthe rest of the file\n"
DELETE_ONLY = "DOV-TEST-MARKER:DELETE-ONLY\nthe rest\n"
CLEAN_TEXT = "nothing here\n"

# The tree every case scans: name -> (content, virus name; None for a clean file).
TREE = {
    "clean.txt": (CLEAN_TEXT, None),
    "sub/eicar.com": (TEST_FILE, "EICAR-Test-File"),
    "sub/cleanable.txt": (CLEANABLE, "Dov.Test.Cleanable"),
    "delete-only.txt": (DELETE_ONLY, "Dov.Test.DeleteOnly"),
    "pack.zip": (None, "EICAR-Test-File"),
}

GONE = object()  # the file is no longer there

CONTROL = "/ZelScanServiceControl_Morvath/"
FILE_ENGINE = {"EngineType": "0"}
# A user's own file-engine options, unlike the defaults and unlike any run's.
USER_OPTIONS = {"AutoFixFile": "1", "BackupFile": "1", "DeleteOnCleanFail": "1", "EnableAllDocument": "0",
                "ScanArchieve": "1"}
# The engine stand-in ends its process (the host's) with this code at a DOV_TERMINATE_AT step.
TERMINATED = 9
# No threat; while it is being scanned the engine reports a scan error for the session.
SCAN_ERROR = "DOV-TEST-MARKER:SCAN-ERROR\n"

# What each action leaves: per threat, the outcome shown and the file's content afterwards;
# and whether the threats went through the quarantine.
ACTION_CASES = {
    "clean": ({"sub/eicar.com": ("deleted", GONE), "sub/cleanable.txt": ("cleaned", "the rest of the file\n"),
               "delete-only.txt": ("deleted", GONE), "pack.zip": ("deleted", GONE)}, False),
    "delete": ({"sub/eicar.com": ("deleted", GONE), "sub/cleanable.txt": ("cleaned", "the rest of the file\n"),
                "delete-only.txt": ("deleted", GONE), "pack.zip": ("deleted", GONE)}, False),
    "quarantine": ({"sub/eicar.com": ("quarantined", GONE),
                    "sub/cleanable.txt": ("cleaned", "the rest of the file\n"),
                    "delete-only.txt": ("quarantined", GONE), "pack.zip": ("quarantined", GONE)}, True),
}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def counted(count, noun):
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


def read_all(fd):
    """What a terminal's other end was sent, until its last writer closed it."""
    chunks = []
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: no writer left
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks).decode("utf-8", "replace")


class Run:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr
        lines = self.out.splitlines()
        self.summary = lines[-1] if lines else ""
        # Table rows: index, virus, outcome, path (the fixed columns the script prints).
        self.rows = [(line[:5].strip(), line[6:30].strip(), line[31:52].strip(), line[53:])
                     for line in lines[1:-1]] if len(lines) > 2 else []

    def row_of(self, path):
        """The row of the threat at path, as the run was given it (a Unix path)."""
        matches = [row for row in self.rows if row[3].split(" > ")[0] == path]
        return matches[0] if len(matches) == 1 else None


class ZelScanTest(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        self.tree = os.path.join(WORK, "tree")
        self.data = os.path.join(WORK, "data")
        os.makedirs(self.data)
        self.env = dict(os.environ, DOV_DATA_DIR=windows_path(self.data))
        registered = subprocess.run([WINE_RUN, os.path.join(BIN, "qorreg.exe"), "server",
                                     os.path.join(BIN, "dov.dll")], env=self.env, capture_output=True, text=True)
        self.assertEqual(registered.returncode, 0, registered.stdout + registered.stderr)

    def write_tree(self, names, tree=None):
        for name in names:
            content, _ = TREE[name]
            path = os.path.join(tree or self.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if content is None:
                with zipfile.ZipFile(path, "w") as archive:
                    archive.writestr("a.txt", "clean member\n")
                    archive.writestr("inner/b.com", TEST_FILE)
            else:
                with open(path, "w", newline="") as out:
                    out.write(content)

    def own_wine_prefix(self):
        """A copy of the tree's Wine prefix for this case (its files linked, the registry
        copied: the server replaces it whole), so that the case's first program starts
        a Wine server of its own; answers the Wine runner that uses it."""
        with open(WINE_RUN) as source:
            runner = source.read()
        shared = re.search(r'^export WINEPREFIX="([^"]+)"$', runner, re.M).group(1)
        prefix = os.path.join(WORK, "wineprefix")

        def link_or_copy(source, target):
            if source.endswith(".reg"):
                return shutil.copy2(source, target)
            os.link(source, target)

        shutil.copytree(shared, prefix, symlinks=True, copy_function=link_or_copy,
                        ignore=lambda folder, names: ["wineserver"] if folder == shared else [])
        wine_run = os.path.join(WORK, "wine-run")
        with open(wine_run, "w") as out:
            out.write(runner.replace(shared, prefix))
        os.chmod(wine_run, 0o755)
        return wine_run

    def scan(self, *args, env=None, prefix=(), wine_run=WINE_RUN):
        completed = subprocess.run(list(prefix) + [sys.executable, SCRIPT, wine_run, BIN, os.path.join(WORK, "sample")]
                                   + list(args),
                                   env=env or self.env, capture_output=True, text=True, timeout=240, cwd=WORK)
        return Run(completed)

    def read(self, name, tree=None):
        path = os.path.join(tree or self.tree, name)
        if not os.path.exists(path):
            return GONE
        with open(path, newline="") as source:
            return source.read()

    def quarantine_index(self):
        path = os.path.join(self.data, "Quarantine", "index.txt")
        return open(path, encoding="utf-8").read() if os.path.exists(path) else ""

    def expect_table(self, run, outcomes, tree=None):
        self.assertEqual(len(run.rows), len(outcomes), run.out)
        for name, outcome in outcomes.items():
            row = run.row_of(os.path.join(tree or self.tree, name))
            self.assertIsNotNone(row, "%s not in the table:\n%s" % (name, run.out))
            self.assertEqual(row[1], TREE[name][1], name)
            self.assertEqual(row[2], outcome, name)

    def test_report_only(self):
        self.write_tree(TREE)
        # The command (./zel) began 1000 s ago: its seconds are in the summary beside the scan's.
        run = self.scan(self.tree, env=dict(self.env, ZEL_STARTED=str(time.time() - 1000)))
        self.assertEqual(run.code, 1, run.err)
        self.expect_table(run, {name: "found" for name, (_, virus) in TREE.items() if virus})
        self.assertIn(" > inner/b.com", run.row_of(os.path.join(self.tree, "pack.zip"))[3])
        for name, (content, _) in TREE.items():
            if content is not None:
                self.assertEqual(self.read(name), content, "a report-only scan changed " + name)
        self.assertTrue(os.path.exists(os.path.join(self.tree, "pack.zip")))
        self.assertRegex(run.summary, r"^\d+ files \(archive members included\), [\d.]+ (bytes|KiB), 4 threats, "
                         r"0 not scanned, [\d.]+ s scanning, [\d.]+ s in all, \d+ files/s$")
        scanning, in_all = re.search(r"([\d.]+) s scanning, ([\d.]+) s in all", run.summary).groups()
        self.assertLess(float(scanning), 1000, run.summary)
        self.assertGreaterEqual(float(in_all), 1000, run.summary)
        # Each row shows the path below the target as the target was given: relative (to
        # the run's folder), a file itself, a folder with a slash at its end.
        for target, shown in (("tree", "tree/sub/eicar.com"), ("tree/sub/eicar.com", "tree/sub/eicar.com"),
                              (self.tree + "/sub/", self.tree + "/sub/eicar.com")):
            run = self.scan(target)
            self.assertEqual(run.code, 1, run.err)
            self.assertIn(shown, [row[3] for row in run.rows], run.out)

    def run_action(self, action):
        outcomes, quarantined = ACTION_CASES[action]
        self.write_tree(TREE)
        run = self.scan(self.tree, "--action", action)
        self.assertEqual(run.code, 1, run.err)
        self.expect_table(run, {name: outcome for name, (outcome, _) in outcomes.items()})
        for name, (_, content) in outcomes.items():
            self.assertEqual(self.read(name), content, name)
        self.assertEqual(self.read("clean.txt"), CLEAN_TEXT)
        index = self.quarantine_index()
        for name in outcomes:
            self.assertEqual(os.path.basename(name) in index, quarantined, "%s in the quarantine:\n%s" % (name, index))
        self.assertRegex(run.summary, r"^\d+ files \(archive members included\), [\d.]+ (bytes|KiB), 4 threats, ")
        # A second scan of what is left finds nothing.
        again = self.scan(self.tree)
        self.assertEqual(again.code, 0, again.out + again.err)

    def test_clean(self):
        self.run_action("clean")

    def test_delete(self):
        self.run_action("delete")

    def test_quarantine(self):
        self.run_action("quarantine")

    def test_nothing_found(self):
        self.write_tree(["clean.txt"])
        run = self.scan(self.tree, "--action", "delete")
        self.assertEqual(run.code, 0, run.err)
        self.assertEqual(run.rows, [])
        # One file, one threat: said in the singular.
        self.assertTrue(run.summary.startswith("1 file, %d bytes, 0 threats, "
                                               % len(CLEAN_TEXT)), run.summary)
        self.write_tree(["sub/eicar.com"])
        run = self.scan(os.path.join(self.tree, "sub"))
        self.assertEqual(run.code, 1, run.err)
        self.assertTrue(run.summary.startswith("1 file, %d bytes, 1 threat, "
                                               % len(TEST_FILE)), run.summary)
        self.assertEqual(self.read("clean.txt"), CLEAN_TEXT)

    def test_refused_arguments(self):
        self.write_tree(["clean.txt"])
        cases = [
            (["--action", "burn", self.tree], "unknown action 'burn'"),
            (["--action=", self.tree], "unknown action ''"),
            ([self.tree, "--action"], "--action needs one of: clean, delete, quarantine"),
            (["--action", "clean", "--action", "delete", self.tree], "--action given twice"),
            (["--recursive", self.tree], "unknown option '--recursive'"),
            ([os.path.join(self.tree, "absent")], "no such file or folder"),
        ]
        for args, message in cases:
            run = self.scan(*args)
            self.assertEqual(run.code, 2, args)
            self.assertIn("zel scan: " + message, run.err, args)
            if "absent" not in args[0]:
                self.assertIn("usage:", run.err, args)
        self.assertEqual(self.read("clean.txt"), CLEAN_TEXT)


    def test_help_and_unknown_options(self):
        self.write_tree(["clean.txt"])
        for args in (["--help"], ["-h"], [self.tree, "--help"], ["--no-archives", "-h", self.tree]):
            run = self.scan(*args)
            self.assertEqual(run.code, 0, args)
            self.assertTrue(run.out.startswith("usage: ./zel scan"), run.out)
            self.assertEqual(run.err, "", args)
        for args in (["-x"], ["-x", self.tree], ["--", "-x"]):
            run = self.scan(*args)
            self.assertEqual(run.code, 2, args)
            self.assertIn("usage:" if args[0] != "--" else "no such file or folder: -x", run.err, args)
        # The script's own arguments: an option there is never taken for a folder.
        for args, code in ((["--help"], 0), ([WINE_RUN, BIN, "--help"], 0), ([WINE_RUN, BIN, "-x"], 2)):
            completed = subprocess.run([sys.executable, SCRIPT] + args, env=self.env, capture_output=True,
                                       text=True, cwd=WORK, timeout=60)
            self.assertEqual(completed.returncode, code, args)
        for name in ("--help", "-h", "-x"):
            self.assertFalse(os.path.exists(os.path.join(WORK, name)), name)
            self.assertFalse(os.path.exists(name), name)
        self.assertEqual(self.read("clean.txt"), CLEAN_TEXT)

    def host_call(self, method, *params):
        request = {"param_count": str(len(params))}
        for i, param in enumerate(params, 1):
            request["param_%d" % i] = param
        completed = subprocess.run([WINE_RUN, os.path.join(BIN, "zelhost.exe"), "--log",
                                    windows_path(os.path.join(WORK, "calls.log")), "call", CONTROL + method,
                                    json.dumps({"root": {"request": request}})],
                                   env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        answer = json.loads(completed.stdout)["root"]
        self.assertEqual(answer["error"]["error_code"], "0", completed.stdout)
        return answer.get("result")

    def engine_options(self):
        return self.host_call("QueryFileEngineOption", FILE_ENGINE)

    def expect_host_ended(self, run):
        self.assertEqual(run.code, 2, run.out + run.err)
        self.assertNotIn("Traceback", run.err)
        lines = [line for line in run.err.splitlines() if line.startswith("zel scan:")]
        self.assertEqual(len(lines), 2, run.err)
        self.assertIn("the service host ended with code %d" % TERMINATED, lines[0])
        # The options the run had set stay for the next run, which it says.
        self.assertEqual(lines[1], "zel scan: then, while putting things back: the engine's options were not put back "
                                   "(the service host had ended); the next ./zel scan puts them back before it scans")

    def kill_and_run_again(self, step, *args, then_a_whole_run=False):
        """A run whose host the engine ends at the step, then a plain run: the first exits 2,
        and the user's options are back after the second (and after a whole run that
        follows it)."""
        self.host_call("SetFileEngineOption", FILE_ENGINE, USER_OPTIONS)
        killed = self.scan(*args, env=dict(self.env, DOV_TERMINATE_AT=step))
        self.expect_host_ended(killed)
        self.assertTrue(os.path.exists(os.path.join(WORK, "zel-scan-options.json")), step)
        again = self.scan(os.path.join(self.tree, "clean.txt"))
        self.assertEqual(again.code, 0, again.out + again.err)
        self.assertIn("were put back", again.err)
        self.assertEqual(self.engine_options(), USER_OPTIONS, step)
        self.assertFalse(os.path.exists(os.path.join(WORK, "zel-scan-options.json")), step)
        if not then_a_whole_run:
            return
        third = self.scan(os.path.join(self.tree, "clean.txt"))
        self.assertEqual(third.code, 0, third.out + third.err)
        self.assertEqual(self.engine_options(), USER_OPTIONS, step)

    def test_host_ends_while_scanning(self):
        for step in ("scan.object", "scan.object:3"):
            self.write_tree(TREE)
            self.kill_and_run_again(step, self.tree, then_a_whole_run=True)
            for name, (content, _) in TREE.items():
                if content is not None:
                    self.assertEqual(self.read(name), content, name)

    def quarantine_items(self):
        """The listed items (original path -> bytes, index states) and the folder's files."""
        folder = os.path.join(self.data, "Quarantine")
        files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        listed = {}
        for line in self.quarantine_index().splitlines():
            item, original, _, _, state = line.split("\t")
            with open(os.path.join(folder, item + ".qtn"), "rb") as source:
                listed.setdefault(original, []).append((source.read(), state, item))
        return listed, files

    def test_host_ends_while_quarantining(self):
        # Every step of quarantining the first, then a later threat, and of the backup of
        # the cleanable file: each threat's bytes are in their place or in a listed item.
        steps = ["quarantine.noted", "quarantine.copied", "quarantine.listed", "quarantine.deleted",
                 "quarantine.listed:2", "backup.copied"]
        for step in steps:
            shutil.rmtree(self.tree, ignore_errors=True)
            shutil.rmtree(os.path.join(self.data, "Quarantine"), ignore_errors=True)
            self.write_tree(TREE)
            originals = {}
            for name in TREE:
                with open(os.path.join(self.tree, name), "rb") as source:
                    originals[name] = source.read()
            self.kill_and_run_again(step, self.tree, "--action", "quarantine")
            listed, files = self.quarantine_items()
            for name, original in originals.items():
                path = windows_path(os.path.join(self.tree, name))
                in_place = os.path.exists(os.path.join(self.tree, name))
                kept = [item for item in listed.get(path, []) if item[0] == original and item[1] == "stored"]
                with open(os.path.join(self.tree, name), "rb") if in_place else open(os.devnull, "rb") as source:
                    unchanged = in_place and source.read() == original
                self.assertTrue(unchanged or kept, "%s at %s: lost" % (name, step))
                if unchanged and TREE[name][1] and name != "sub/cleanable.txt":
                    self.assertFalse(kept, "%s at %s: in its place and quarantined too" % (name, step))
            items = {item for entries in listed.values() for (_, _, item) in entries}
            self.assertEqual(files, sorted(["index.txt"] * bool(files) + [item + ".qtn" for item in items]),
                             "%s: only listed items are left" % step)

    def test_engine_not_loadable(self):
        # Each failure of the engine's start names its cause; the service answers 3.
        self.write_tree(["clean.txt"])
        cases = [("Platform.3=0x80004005", "It failed to initialise the scan engine platform, error 0x80004005."),
                 ("Platform.9=0x80004002", "It failed to get the scan engine's task manager, error 0x80004002.")]
        for failures, cause in cases:
            run = self.scan(self.tree, env=dict(self.env, DOV_FAILURES=failures))
            self.assertEqual(run.code, 2, run.out + run.err)
            lines = run.err.splitlines()
            self.assertEqual(len(lines), 1, run.err)
            self.assertIn("answered 3", lines[0])
            self.assertIn("failed to initialise (0x00000003)", lines[0])
            self.assertIn(cause, lines[0])
            with open(os.path.join(WORK, "zel-scan-host.log"), encoding="utf-8") as log:
                self.assertIn("\t3\t" + cause + "\n", log.read())

    def test_event_log_not_openable(self):
        # The library's copy in a folder of its own, where its event log cannot be opened;
        # the debug log says so with the code, and the service still answers.
        library = os.path.join(WORK, "lib")
        dll = os.path.join(library, "zelsansp.dll")
        cases = [("a folder in its place", lambda evl: os.makedirs(evl), "(system error 5)"),
                 # Read-only bits do not stop root, who runs these tests; a link into a folder
                 # that does not exist does.
                 ("a file that cannot be created",
                  lambda evl: os.symlink(os.path.join(WORK, "no-such-folder", "x.evl"), evl), "(system error ")]
        for what, make, error in cases:
            shutil.rmtree(library, ignore_errors=True)
            os.makedirs(library)
            for name in ("zelsansp.dll", "qorcom.dll"):
                shutil.copy(os.path.join(BIN, name), library)
            make(dll + ".evl")
            log = os.path.join(WORK, "evl-host.log")
            if os.path.exists(log):
                os.remove(log)
            completed = subprocess.run([WINE_RUN, os.path.join(BIN, "zelhost.exe"), "--dll", windows_path(dll),
                                        "--log", windows_path(log), "serve"],
                                       input=CONTROL + 'QueryLastScanTime {"root":{"request":{"param_count":"0"}}}\n', env=self.env, capture_output=True,
                                       text=True, timeout=120)
            self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
            self.assertIn('"error_code":"0"', completed.stdout.replace(" ", ""), what)
            with open(log, encoding="utf-8") as text:
                lines = [line for line in text.read().splitlines() if "event log" in line]
            self.assertEqual(len(lines), 1, what)
            self.assertIn("\t3\tIt failed to open the event log, error 0x80004005 " + error, lines[0], what)

    def test_first_failure_is_the_message(self):
        # The start fails, and so does the close that follows: the start's failure is the
        # message, the close's comes after it, and the user's options are back.
        self.write_tree(["clean.txt"])
        self.host_call("SetFileEngineOption", FILE_ENGINE, USER_OPTIONS)
        run = self.scan(self.tree, env=dict(self.env, DOV_FAILURES="TaskManager.16,TaskManager.8"))
        self.assertEqual(run.code, 2, run.out + run.err)
        lines = [line for line in run.err.splitlines() if line.startswith("zel scan:")]
        self.assertEqual(len(lines), 2, run.err)
        self.assertIn("StartScanSession answered 3", lines[0])
        self.assertIn("while putting things back: CloseScanSession answered 3", lines[1])
        self.assertEqual(self.engine_options(), USER_OPTIONS)

    def test_what_could_not_be_scanned_is_named(self):
        # Names that Wine cannot show a Windows program, each holding the test file, and a
        # file on which the engine reports a scan error: counted, named, exit code 2 while
        # nothing is found; 1 once a threat is.
        hidden_files = ["tab\tname.com", "star*.com", "what?.com", "back\\slash.com", "pipe|name.com", "dot.com."]
        hidden_folder = "line\nfeed"
        for name in hidden_files + [hidden_folder + "/a.com", hidden_folder + "/b.com"]:
            path = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", newline="") as out:
                out.write(TEST_FILE)
        self.write_tree(["clean.txt"])
        with open(os.path.join(self.tree, "scan-error.txt"), "w", newline="") as out:
            out.write(SCAN_ERROR)
        cases = [(False, 2, 0), (True, 1, 1)]
        for with_threat, code, threats in cases:
            if with_threat:
                self.write_tree(["sub/eicar.com"])
            run = self.scan(self.tree)
            self.assertEqual(run.code, code, run.out + run.err)
            # The files the engine is shown under made-up names, and the one it reports a scan
            # error on, are counted as not scanned only.
            self.assertRegex(run.summary, r"^%s, .*, %s, 9 not scanned, "
                             % (counted(1 + threats, "file"), counted(threats, "threat")))
            named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
            self.assertEqual(len(named), len(hidden_files) + 2, run.err)
            # Each name as it is; one with a control character escaped, and said so.
            for name in hidden_files + [hidden_folder]:
                shown = os.path.join(self.tree, name)
                if "\t" in name or "\n" in name:
                    shown = shown.replace("\t", "\\t").replace("\n", "\\n") + " (escaped)"
                self.assertTrue(any(line.endswith(": " + shown) or (": " + shown + " (") in line for line in named),
                                "%r not named:\n%s" % (name, run.err))
            self.assertIn("(a folder of 2 files)", run.err)
            self.assertIn("zel scan: not scanned (a scan error): %s" % os.path.join(self.tree, "scan-error.txt"), run.err)

    def test_archives_as_users_have_them(self):
        # Each archive scanned alone: what is found, named through every level of the
        # archives it is in, or named as not scanned with the reason; the exit code and
        # the summary's counts of files scanned and not scanned.
        def plain(compression):
            def write(path):
                with zipfile.ZipFile(path, "w", compression) as archive:
                    archive.writestr("a.txt", "clean member\n", compress_type=zipfile.ZIP_STORED)
                    archive.writestr("sub/eicar.com", TEST_FILE)
            return write

        def encrypted(path):
            plain(zipfile.ZIP_STORED)(path)
            with open(path, "r+b") as archive:  # the encryption flag, in both headers of the second entry
                data = archive.read()
                for at in (data.find(b"PK\x03\x04", 1) + 6, data.find(b"PK\x01\x02", data.find(b"PK\x01\x02") + 1) + 8):
                    archive.seek(at)
                    archive.write(bytes([data[at] | 1]))

        def many(path):  # more than 65,535 entries: ZIP64 end records; the test file last
            with zipfile.ZipFile(path, "w") as archive:
                for i in range(69999):
                    archive.writestr("f/%05d.txt" % i, "")
                archive.writestr("last/eicar.com", TEST_FILE)

        def nested(levels, deflate):
            def write(path):
                content = None
                for level in range(levels, 0, -1):
                    buffer = io.BytesIO()
                    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED) as archive:
                        archive.writestr("a.txt", "clean member\n")
                        if content is None:
                            archive.writestr("sub/eicar.com", TEST_FILE)
                        else:
                            archive.writestr("l%d.zip" % level, content)
                    content = buffer.getvalue()
                with open(path, "wb") as out:
                    out.write(content)
            return write

        def truncated(path):
            plain(zipfile.ZIP_DEFLATED)(path)
            with open(path, "r+b") as archive:
                archive.truncate(os.path.getsize(path) // 2)

        # writer, exit code, the threat row's path inside the archive or the stderr line's
        # reason and path inside it ("" for the archive itself), files, not scanned.
        cases = {
            "bzip2": (plain(zipfile.ZIP_BZIP2), 2, None, ("unsupported compression", " > sub/eicar.com"), 1, 1),
            "LZMA": (plain(zipfile.ZIP_LZMA), 2, None, ("unsupported compression", " > sub/eicar.com"), 1, 1),
            "ZipCrypto": (encrypted, 2, None, ("encrypted", " > sub/eicar.com"), 1, 1),
            "70,000 entries": (many, 1, " > last/eicar.com", None, 70000, 0),
            "a ZIP inside a ZIP": (nested(2, False), 1, " > l1.zip > sub/eicar.com", None, 3, 0),
            "two ZIPs deep, deflated": (nested(3, True), 1, " > l1.zip > l2.zip > sub/eicar.com", None, 4, 0),
            "six levels": (nested(6, True), 2, None, ("nested too deep", " > l1.zip > l2.zip > l3.zip > l4.zip > l5.zip"), 5, 1),
            "truncated": (truncated, 2, None, ("damaged", ""), 0, 1),
        }
        for what, (write, code, threat, unread, files, not_scanned) in cases.items():
            with self.subTest(what):
                shutil.rmtree(self.tree, ignore_errors=True)
                os.makedirs(self.tree)
                path = os.path.join(self.tree, "archive.zip")
                write(path)
                run = self.scan(self.tree)
                self.assertEqual(run.code, code, run.out + run.err)
                members = " (archive members included)" if what != "truncated" else ""
                self.assertRegex(run.summary, r"^%s%s, .*, %s, %d not scanned, "
                                 % (counted(files, "file"), re.escape(members), counted(1 if threat else 0, "threat"),
                                    not_scanned))
                if threat:
                    self.assertEqual(run.row_of(path)[3], path + threat, run.out)
                named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
                self.assertEqual(named, ["zel scan: not scanned (%s): %s%s" % (unread[0], path, unread[1])] if unread else [],
                                 run.err)

    def write_clean_files(self, count):
        """Clean files in a folder "many" of the tree: a scan that takes a while."""
        folder = os.path.join(self.tree, "many")
        os.makedirs(folder, exist_ok=True)
        for n in range(count):
            with open(os.path.join(folder, "f%d.txt" % n), "w") as out:
                out.write("clean %d\n" % n)

    def start_scan(self, *args, **popen):
        return subprocess.Popen([sys.executable, SCRIPT, WINE_RUN, BIN, os.path.join(WORK, "sample")] + list(args),
                                env=self.env, cwd=WORK, **popen)

    def wait_for_options_changed(self, process):
        """Until the run has the engine's options changed (it then starts its session)."""
        pending = os.path.join(WORK, "zel-scan-options.json")
        deadline = time.time() + 120  # a bound on a hang, not a speed
        while process.poll() is None and not os.path.exists(pending) and time.time() < deadline:
            time.sleep(0.002)
        self.assertTrue(os.path.exists(pending), "the run ended before it had changed the options")

    def test_each_file_counted_once_as_scanned(self):
        # The summary counts what the engine scans: a PATH that is a link as what it leads
        # to (no "could not be opened"), a link to a file inside a folder too, one to a
        # folder not; overlapping PATHs add nothing; "archive members included" only where
        # an archive's members were counted.
        self.write_tree(["clean.txt", "sub/eicar.com", "pack.zip"])
        os.makedirs(os.path.join(self.tree, "my docs"))
        with open(os.path.join(self.tree, "my docs", "read me.txt"), "w") as out:
            out.write(CLEAN_TEXT)
        for link, target in (("linkclean.txt", "my docs/read me.txt"), ("linkeicar.com", "sub/eicar.com"),
                             ("linkfolder", "sub")):
            os.symlink(target, os.path.join(self.tree, link))
        clean, test, pack = len(CLEAN_TEXT), len(TEST_FILE), os.path.getsize(os.path.join(self.tree, "pack.zip"))
        # PATHs below the tree; exit code, files, bytes, threats, whether members are said.
        cases = [
            (["linkclean.txt"], 0, 1, clean, 0, False),
            (["linkeicar.com"], 1, 1, test, 1, False),
            (["linkfolder"], 1, 1, test, 1, False),
            (["sub", "sub/eicar.com"], 1, 1, test, 1, False),
            (["sub/eicar.com", "sub/", "sub"], 1, 1, test, 1, False),
            (["clean.txt", "clean.txt"], 0, 1, clean, 0, False),
            # Two names of one file are two files to the engine.
            (["sub/eicar.com", "linkeicar.com"], 1, 2, 2 * test, 2, False),
            (["pack.zip"], 1, 2, pack, 1, True),
            # clean.txt, sub/eicar.com, pack.zip's two members, my docs/read me.txt and the
            # two links to files.
            (["."], 1, 7, 3 * clean + 2 * test + pack, 3, True),
            (["sub", "."], 1, 7, 3 * clean + 2 * test + pack, 3, True),
        ]
        for targets, code, files, size, threats, members in cases:
            with self.subTest(targets):
                run = self.scan(*[os.path.join(self.tree, target) for target in targets])
                self.assertEqual(run.code, code, run.out + run.err)
                self.assertEqual(run.summary.split(", ")[:4],
                                 [counted(files, "file") + (" (archive members included)" if members else ""),
                                  "%d bytes" % size, counted(threats, "threat"), "0 not scanned"], run.out)
                self.assertNotIn("not scanned", run.err)

    def test_names_shown_as_they_are(self):
        # Names as they are on disk and in archives (a backslash, a letter beyond ASCII), a
        # character a line cannot show escaped and said so; each infected member of an
        # archive a row of its own, a member's name that holds > or \ quoted, so that it is
        # never read as a level.
        os.makedirs(self.tree)
        for name in ("system-systemd\\x2dcryptsetup.slice", "tab\tname.com", "déjà vu.com"):
            with open(os.path.join(self.tree, name), "w") as out:
                out.write(TEST_FILE)
        inner = io.BytesIO()
        with zipfile.ZipFile(inner, "w") as archive:
            archive.writestr("c.com", TEST_FILE)
        members = {"a.com": "a.com", "sub/b.com": "sub/b.com", "x\\<y>.com": '"x\\\\<y>.com"',
                   "q>r.com": '"q>r.com"', "line\nbreak.com": "line\\nbreak.com"}
        with zipfile.ZipFile(os.path.join(self.tree, "two.zip"), "w") as archive:
            archive.writestr("clean.txt", CLEAN_TEXT)
            for name in members:
                archive.writestr(name, TEST_FILE)
            archive.writestr("in.zip", inner.getvalue())
        members["in.zip"] = "in.zip > c.com"
        with zipfile.ZipFile(os.path.join(self.tree, "unread.zip"), "w") as archive:
            archive.writestr("déjà.com", TEST_FILE, compress_type=zipfile.ZIP_BZIP2)
        run = self.scan(self.tree)
        self.assertEqual(run.code, 1, run.out + run.err)
        two = os.path.join(self.tree, "two.zip")
        expected = sorted("%s > %s%s" % (two, shown, " (escaped)" if "\n" in name else "")
                          for name, shown in members.items())
        self.assertEqual(sorted(row[3] for row in run.rows if row[3].startswith(two)), expected, run.out)
        self.assertEqual(len({row[0] for row in run.rows if row[3].startswith(two)}), 1, run.out)
        self.assertIn(os.path.join(self.tree, "déjà vu.com"), [row[3] for row in run.rows], run.out)
        named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
        self.assertEqual(sorted(named), sorted(
            ["zel scan: not scanned (a name Windows programs cannot be shown): %s" % os.path.join(self.tree, name)
             for name in ("system-systemd\\x2dcryptsetup.slice", "tab\\tname.com (escaped)")]
            + ["zel scan: not scanned (unsupported compression): %s > déjà.com"
               % os.path.join(self.tree, "unread.zip")]), run.err)

    def test_processing_shown_when_the_options_are_not_put_back(self):
        # The threats are processed, then putting the user's options back fails (the run's
        # record of them cannot be rewritten): the table with every outcome and the summary
        # are printed, then the failure on its own with what the next run does; exit 2.
        outcomes, _ = ACTION_CASES["quarantine"]
        self.write_tree(TREE)
        self.write_clean_files(3000)  # the record is broken while the run scans
        self.host_call("SetFileEngineOption", FILE_ENGINE, USER_OPTIONS)
        pending = os.path.join(WORK, "zel-scan-options.json")
        process = self.start_scan(self.tree, "--action", "quarantine", stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.wait_for_options_changed(process)
        os.mkdir(pending + ".new")
        out, err = process.communicate(timeout=240)
        run = Run(subprocess.CompletedProcess(process.args, process.returncode, out, err))
        self.assertEqual(run.code, 2, out + err)
        self.assertNotIn("Traceback", err)
        self.expect_table(run, {name: outcome for name, (outcome, _) in outcomes.items()})
        self.assertRegex(run.summary, r"^\d+ files \(archive members included\), .*, 4 threats, 0 not scanned, ")
        said = [line for line in err.splitlines() if line.startswith("zel scan:")]
        self.assertEqual(len(said), 1, err)
        self.assertRegex(said[0], r"^zel scan: the engine's options were not put back \(.*Is a directory.*\); "
                                  r"the next \./zel scan puts them back before it scans$")
        os.rmdir(pending + ".new")
        again = self.scan(os.path.join(self.tree, "clean.txt"))
        self.assertEqual(again.code, 0, again.out + again.err)
        self.assertIn("were put back", again.err)
        self.assertEqual(self.engine_options(), USER_OPTIONS)
        self.assertFalse(os.path.exists(pending))

    def test_interrupt_stops_the_session(self):
        # SIGINT to the run's process group, as Ctrl-C at a terminal sends it, while it
        # scans: the session stops, nothing is processed, the user's options are back, what
        # was found so far is reported; exit 130, no traceback, no debug log left under the
        # run's own name.
        self.write_tree(TREE)
        files = 30000
        self.write_clean_files(files)
        self.host_call("SetFileEngineOption", FILE_ENGINE, USER_OPTIONS)
        process = self.start_scan(self.tree, "--action", "delete", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, start_new_session=True)
        self.wait_for_options_changed(process)
        os.killpg(process.pid, signal.SIGINT)
        out, err = process.communicate(timeout=240)
        run = Run(subprocess.CompletedProcess(process.args, process.returncode, out, err))
        self.assertEqual(run.code, 130, out + err)
        self.assertNotIn("Traceback", err)
        self.assertIn("zel scan: interrupted: stopping the session\n", err)
        self.assertIn("zel scan: interrupted: the session was stopped; above is what it had found\n", err)
        scanned = int(re.match(r"^(\d+) files?", run.summary).group(1))
        self.assertLess(scanned, files, run.summary)
        for row in run.rows:
            self.assertEqual(row[2], "found", run.out)
        for name, (content, _) in TREE.items():
            self.assertEqual(self.read(name) if content is not None else os.path.exists(os.path.join(self.tree, name)),
                             content if content is not None else True, name)
        self.assertEqual(self.engine_options(), USER_OPTIONS)
        self.assertFalse(os.path.exists(os.path.join(WORK, "zel-scan-options.json")))
        self.assertEqual([name for name in os.listdir(WORK) if name.startswith("zel-scan-host")], ["zel-scan-host.log"])

    def test_a_member_name_cannot_forge_what_was_not_scanned(self):
        # An encrypted member named with a line feed and a made-up debug-log line after it:
        # named as the one thing not scanned, by its whole name, and nothing else is.
        forged = os.path.join(self.tree, "forged-name.txt")
        member = "enc\nZelScanServiceControl\t6\tThe engine reported code 0xE0E70012 for %s" % windows_path(forged)
        os.makedirs(self.tree)
        path = os.path.join(self.tree, "archive.zip")
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr("a.txt", "clean member\n")
            archive.writestr(member, "secret\n")
        with open(path, "r+b") as archive:  # the encryption flag, in both headers of the second entry
            data = archive.read()
            for at in (data.find(b"PK\x03\x04", 1) + 6, data.find(b"PK\x01\x02", data.find(b"PK\x01\x02") + 1) + 8):
                archive.seek(at)
                archive.write(bytes([data[at] | 1]))
        run = self.scan(self.tree)
        self.assertEqual(run.code, 2, run.out + run.err)
        self.assertRegex(run.summary, r"^1 file \(archive members included\), .*, 0 threats, 1 not scanned, ")
        named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
        self.assertEqual(len(named), 1, run.err)
        # A name holding a backslash is quoted, and one holding a line feed escaped and said so.
        self.assertTrue(named[0].startswith('zel scan: not scanned (encrypted): %s > "enc\\nZelScanServiceControl\\t6'
                                            % path), named[0])
        self.assertTrue(named[0].endswith('forged-name.txt" (escaped)'), "the name was cut at its line feed")
        self.assertNotIn("(damaged)", run.err)

    def test_archives_that_lie(self):
        # An archive after other bytes, a count that says fewer entries than the directory
        # holds, and many entries at one local header: the test file found; the bomb named.
        def archive_bytes():
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
                archive.writestr("a.txt", "clean member\n")
                archive.writestr("sub/eicar.com", TEST_FILE)
            return buffer.getvalue()

        def at_one_header(copies):
            # copies central entries at the one local header of a stored test file, each
            # named as long as the header's name
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
                archive.writestr("sub/eicar00", TEST_FILE)
            data = buffer.getvalue()
            directory, end = data.find(b"PK\x01\x02"), data.find(b"PK\x05\x06")
            entry = data[directory:end]
            entries = b"".join(entry[:46] + b"sub/eicar%02d" % i + entry[57:] for i in range(copies))
            return (data[:directory] + entries
                    + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, copies, copies, len(entries), directory, 0))

        def count_of_one():
            data = bytearray(archive_bytes())
            end = data.find(b"PK\x05\x06")
            data[end + 8:end + 12] = struct.pack("<HH", 1, 1)
            return bytes(data)

        cases = {
            "a program before it": (b"MZ" + b"\x90" * 70000 + archive_bytes(), " > sub/eicar.com", None),
            "text before it (cat)": (b"some text\n" + archive_bytes(), " > sub/eicar.com", None),
            "a count of 1 of 2": (count_of_one(), " > sub/eicar.com", None),
            "20 entries at one header": (at_one_header(20), " > sub/eicar00", "overlapping entries, a ZIP bomb"),
        }
        for what, (content, threat, unread) in cases.items():
            with self.subTest(what):
                shutil.rmtree(self.tree, ignore_errors=True)
                os.makedirs(self.tree)
                path = os.path.join(self.tree, "archive.exe")
                with open(path, "wb") as out:
                    out.write(content)
                run = self.scan(self.tree)
                self.assertEqual(run.code, 1, run.out + run.err)
                self.assertEqual(run.row_of(path)[3], path + threat, run.out)
                named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
                self.assertEqual(named, ["zel scan: not scanned (%s): %s" % (unread, path)] if unread else [], run.err)

    def test_what_the_engine_could_not_finish_is_named(self):
        # The engine's walk of an archive runs out of memory: the archive is named, exit 2,
        # never a clean finish; the rest of the run goes on.
        self.write_tree(["clean.txt", "pack.zip"])
        run = self.scan(self.tree, env=dict(self.env, DOV_FAILURES="ArchiveWalk.1"))
        self.assertEqual(run.code, 2, run.out + run.err)
        named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
        self.assertEqual(named, ["zel scan: not scanned (the engine could not finish it): %s"
                                 % os.path.join(self.tree, "pack.zip")], run.err)
        self.assertRegex(run.summary, r"^1 file, .*, 0 threats, 1 not scanned, ")

    def test_what_could_not_be_opened_is_named(self):
        # Without the read-override capabilities (root's, which these tests have): a file
        # and a folder of mode 000, and a folder only its other owner may open (as a
        # package's own folder in /usr/share is; a run in a user namespace, as the 32-bit
        # tree's under emulation, meets it so). Each is counted and named; exit code 2
        # while nothing is found, 1 once a threat is.
        self.write_tree(["clean.txt"])
        locked = {"locked.com": False, "locked-folder": True}
        for name, is_folder in locked.items():
            path = os.path.join(self.tree, name, "eicar.com") if is_folder else os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(TEST_FILE)
        others = os.path.join(self.tree, "others")
        os.makedirs(others)
        with open(os.path.join(others, "eicar.com"), "w") as out:
            out.write(TEST_FILE)
        try:
            os.chown(others, 4242, 4242)
            os.chmod(others, 0o700)
            locked["others"] = True
        except OSError:  # a user namespace maps no other owner
            shutil.rmtree(others)
        for name in locked:
            os.chmod(os.path.join(self.tree, name), 0o700 if name == "others" else 0)
        without_override = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                            "--bounding-set=-dac_override,-dac_read_search"]
        # Wine's server opens the files for its programs: the run needs one of its own,
        # started without the capabilities too.
        wine_run = self.own_wine_prefix()
        registered = subprocess.run(without_override + [wine_run, os.path.join(BIN, "qorreg.exe"), "server",
                                                        os.path.join(BIN, "dov.dll")], env=self.env,
                                    capture_output=True, text=True)
        self.assertEqual(registered.returncode, 0, registered.stdout + registered.stderr)
        try:
            for with_threat, code, threats in [(False, 2, 0), (True, 1, 1)]:
                if with_threat:
                    self.write_tree(["sub/eicar.com"])
                run = self.scan(self.tree, prefix=without_override, wine_run=wine_run)
                self.assertEqual(run.code, code, run.out + run.err)
                # What could not be opened is not among the files scanned.
                self.assertRegex(run.summary, r"^%s, .*, %s, %d not scanned, "
                                 % (counted(1 + threats, "file"), counted(threats, "threat"), len(locked)))
                named = [line for line in run.err.splitlines() if line.startswith("zel scan: not scanned")]
                self.assertEqual(len(named), len(locked), run.err)
                for name, is_folder in locked.items():
                    self.assertIn("zel scan: not scanned (%s could not be opened: Permission denied): %s"
                                  % ("a folder" if is_folder else "a file", os.path.join(self.tree, name)),
                                  run.err)
        finally:
            for name in locked:
                os.chmod(os.path.join(self.tree, name), 0o700)

    def test_every_threat_is_listed_page_by_page(self):
        # Pages smaller than the list, and one as long as it (an empty page then ends it).
        self.write_tree(TREE)
        for page in ("1", "4"):
            run = self.scan(self.tree, env=dict(self.env, ZEL_SCAN_THREAT_PAGE=page))
            self.assertEqual(run.code, 1, run.err)
            self.expect_table(run, {name: "found" for name, (_, virus) in TREE.items() if virus})
            self.assertEqual(len({row[0] for row in run.rows}), 4, run.out)
            self.assertRegex(run.summary, r"^\d+ files .*, 4 threats, ", page)

    def test_progress(self):
        # On a terminal 50 columns wide: each redrawn line is one line that fits, its share
        # moves (not a jump from 0 to 99 %) and ends at 100 %. In a log: one name a line.
        for n in range(4000):
            path = os.path.join(self.tree, "many%d" % (n % 10), "file-with-a-long-name-%d.txt" % n)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write("clean %d\n" % n)
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 50, 0, 0))
        shown = []
        reader = threading.Thread(target=lambda: shown.append(read_all(master)))
        reader.start()
        completed = subprocess.run([sys.executable, SCRIPT, WINE_RUN, BIN, os.path.join(WORK, "sample"), self.tree],
                                   env=self.env, stdout=subprocess.PIPE, stderr=slave, text=True, timeout=240,
                                   cwd=WORK)
        os.close(slave)
        reader.join()
        os.close(master)
        self.assertEqual(completed.returncode, 0, completed.stdout)
        text = shown[0].replace("\r\n", "\n")
        self.assertTrue(text.endswith("\n"), repr(text))
        lines = text[:-1].split("\r\x1b[K")[1:]
        self.assertGreater(len(lines), 2, repr(text))
        for line in lines:
            self.assertNotIn("\n", line, repr(text))
            self.assertLessEqual(len(line), 49, repr(line))
        shares = [int(line[:3]) for line in lines if line[:4].strip().endswith("%")]
        self.assertEqual(shares[-1:], [100], repr(text))
        self.assertEqual(shares, sorted(shares), repr(text))
        self.assertTrue(any(0 < share < 99 for share in shares), repr(text))
        run = self.scan(self.tree)
        self.assertEqual(run.code, 0, run.err)
        for line in run.err.splitlines():
            self.assertRegex(line, r"^( *\d+%|   -)  (1 file|\d+ files)  (1 threat|\d+ threats)  +[\d.]+s  ")

    def test_options_of_a_killed_run_are_put_back(self):
        # The run itself is killed while it has the options changed (its host then ends
        # with its input): the next run puts the user's options back.
        self.write_tree(["clean.txt"])
        self.write_clean_files(3000)
        self.host_call("SetFileEngineOption", FILE_ENGINE, USER_OPTIONS)
        pending = os.path.join(WORK, "zel-scan-options.json")
        process = self.start_scan(self.tree, "--action", "delete", stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.wait_for_options_changed(process)
        process.kill()
        process.wait()
        self.assertTrue(os.path.exists(pending), "the run ended before it had changed the options")
        again = self.scan(os.path.join(self.tree, "clean.txt"))
        self.assertEqual(again.code, 0, again.out + again.err)
        self.assertIn("were put back", again.err)
        self.assertEqual(self.engine_options(), USER_OPTIONS)
        self.assertFalse(os.path.exists(pending))

    # `./zel` itself, on this build tree.
    def zel_env(self, **extra):
        if not ZEL:
            self.skipTest("this tree is not where ./zel keeps its trees")
        return dict(self.env, **extra)

    def test_two_runs_at_once(self):
        # Two `./zel scan --action clean` started together, each on an infected tree of
        # its own: each acts on its own threats, and the user's options are back.
        env = self.zel_env()
        trees = [os.path.join(WORK, "tree-a"), os.path.join(WORK, "tree-b")]
        for tree in trees:
            self.write_tree(TREE, tree)
        self.host_call("SetFileEngineOption", FILE_ENGINE, USER_OPTIONS)
        outcomes, _ = ACTION_CASES["clean"]
        started = [subprocess.Popen([ZEL, "scan", tree, "--action", "clean"], env=env, cwd=WORK, text=True,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE) for tree in trees]
        for tree, process in zip(trees, started):
            out, err = process.communicate(timeout=600)
            run = Run(subprocess.CompletedProcess(process.args, process.returncode, out, err))
            self.assertEqual(run.code, 1, run.out + run.err)
            self.expect_table(run, {name: outcome for name, (outcome, _) in outcomes.items()}, tree)
            for name, (_, content) in outcomes.items():
                self.assertEqual(self.read(name, tree), content, name)
            self.assertEqual(self.read("clean.txt", tree), CLEAN_TEXT)
        self.assertEqual(self.engine_options(), USER_OPTIONS)

    def test_scan_beside_a_serve_session(self):
        # A `./zel host serve` session goes on answering after a `./zel scan` has ended.
        env = self.zel_env()
        self.write_tree(["clean.txt"])
        request = CONTROL + 'QueryLastScanTime {"root":{"request":{"param_count":"0"}}}\n'
        serve = subprocess.Popen([ZEL, "host", "serve"], env=env, cwd=WORK, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        try:
            for when in ("before the scan", "after the scan"):
                serve.stdin.write(request)
                serve.stdin.flush()
                self.assertIn('"error_code":"0"', serve.stdout.readline().replace(" ", ""), when)
                if when == "before the scan":
                    scanned = subprocess.run([ZEL, "scan", self.tree], env=env, cwd=WORK, capture_output=True,
                                             text=True, timeout=600)
                    self.assertEqual(scanned.returncode, 0, scanned.stdout + scanned.stderr)
        finally:
            serve.stdin.close()
            self.assertEqual(serve.wait(timeout=120), 0)

    def test_second_run_starts_nothing(self):
        # A run right after another boots no Wine session and registers nothing: it says
        # what it starts, and the second says neither. The first registers the engine once
        # the prefix's record of its registration is gone.
        env = self.zel_env()
        self.write_tree(["clean.txt"])
        with open(WINE_RUN) as source:
            prefix = re.search(r'^export WINEPREFIX="([^"]+)"$', source.read(), re.M).group(1)
        record = os.path.join(prefix, "zel-engine-registration")
        if os.path.exists(record):
            os.remove(record)
        runs = [subprocess.run([ZEL, "scan", self.tree], env=env, cwd=WORK, capture_output=True, text=True,
                               timeout=600) for _ in range(2)]
        for run in runs:
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertTrue(run.stderr.startswith("zel scan: starting the service ...\n"), run.stderr)
        self.assertIn("registering the engine", runs[0].stderr)
        self.assertTrue(os.path.exists(record))
        self.assertNotIn("registering the engine", runs[1].stderr)
        self.assertNotIn("Wine session", runs[1].stderr)

    def test_zel_usage(self):
        # Without a command, and asked for help, ./zel lists its commands and runs none.
        env = self.zel_env()
        for args in ([], ["--help"], ["-h"], ["help"]):
            completed = subprocess.run([ZEL] + args, env=env, cwd=WORK, capture_output=True, text=True, timeout=60)
            self.assertEqual(completed.returncode, 0, args)
            self.assertTrue(completed.stdout.startswith("usage: ./zel COMMAND"), completed.stdout)
            self.assertIn("./zel test", completed.stdout, args)
            self.assertIn("./zel scan", completed.stdout, args)
            self.assertEqual(completed.stderr, "", args)
        # It names the Wine prefix of the tree that its runs use: ZEL_ARCH's, else the
        # product's (32-bit) where the machine runs 32-bit programs.
        # (A kernel that cannot execute the loader refuses to start it at all.)
        try:
            x86_runs = subprocess.run(["/usr/lib/wine/wine", "--version"], capture_output=True).returncode == 0
        except OSError:
            x86_runs = False
        trees = {"x86": env["ZEL_BUILD_DIR"], "x64": env["ZEL_BUILD_DIR"] + "-x64"}
        for arch, tree in (("x86", trees["x86"]), ("x64", trees["x64"]), ("", trees["x86" if x86_runs else "x64"])):
            completed = subprocess.run([ZEL, "help"], env=dict(env, ZEL_ARCH=arch), cwd=WORK, capture_output=True,
                                       text=True, timeout=60)
            self.assertIn("use the %s tree" % (arch or ("x86" if x86_runs else "x64")), completed.stdout, arch)
            self.assertIn("\n  WINEPREFIX=%s/wineprefix wineserver -k\n" % tree, completed.stdout, arch)
        completed = subprocess.run([ZEL, "tset"], env=env, cwd=WORK, capture_output=True, text=True, timeout=60)
        self.assertEqual(completed.returncode, 2)
        self.assertIn("unknown command 'tset'", completed.stderr)
        self.assertIn("usage: ./zel COMMAND", completed.stderr)

    def test_help_before_any_build(self):
        # The help and usage errors of `./zel scan` come from the script alone: in a tree
        # whose build would fail nothing is built, configured or started.
        env = self.zel_env()
        broken = os.path.join(WORK, "broken")
        tree = broken + ("-x64" if env.get("ZEL_ARCH") == "x64" else "")
        os.makedirs(tree)
        with open(os.path.join(tree, "build.ninja"), "w") as out:
            out.write("this is no build file\n")
        cases = [(["--help"], 0, "usage: ./zel scan"), (["-h", self.tree], 0, "usage: ./zel scan"),
                 (["-x"], 2, "usage:"), ([os.path.join(WORK, "absent")], 2, "no such file or folder")]
        for args, code, text in cases:
            completed = subprocess.run([ZEL, "scan"] + args, env=dict(env, ZEL_BUILD_DIR=broken), cwd=WORK,
                                       capture_output=True, text=True, timeout=60)
            self.assertEqual(completed.returncode, code, completed.stdout + completed.stderr)
            self.assertIn(text, completed.stdout if code == 0 else completed.stderr, args)
            if code == 0:
                self.assertEqual(completed.stderr, "", args)
        self.assertEqual(os.listdir(tree), ["build.ninja"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
