#!/usr/bin/env python3
"""The main job: one scan session driven through the service's own requests, as a client
does, on the stand-in host (zelhost serve) with the built library and the engine stand-in.

usage: zel-scan.py WINE_RUN BIN_DIR SAMPLE_DIR [PATH...] [--action clean|delete|quarantine] [--no-archives]
SAMPLE_DIR is where the sample tree is made. Its parent folder (the build tree) holds the
run's own files: the host's debug log of the last run (zel-scan-host.log) and, while a run
has the engine's options changed, the values to put back (zel-scan-options.json).
The options of a run, what is done to threats and the exit codes: see HELP.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import zipfile

SCAN = "/ZelScanService_Morvath/"
CONTROL = "/ZelScanServiceControl_Morvath/"
TARGET_PATH = 0x10005  # a folder, or a single file
FINISHED = "4"
ACTIONS = ("clean", "delete", "quarantine")
USAGE = "usage: ./zel scan [PATH...] [--action clean|delete|quarantine] [--no-archives]\n"
HELP = USAGE + """Scans the files and folders (a sample tree when no PATH is given) through the service.
Without --action the threats are only reported. With it, the threats found are processed
after the scan through the service, and the engine's file-engine options decide what is
done to each. They are set for the run and put back afterwards; after a run that was cut
short (the service host ended), the next run puts them back first.
  clean       clean what can be cleaned; what cannot is deleted
  delete      the same, and a file whose cleaning failed is deleted
  quarantine  what cannot be cleaned goes to quarantine; a file is backed up there before
              it is cleaned
--no-archives leaves ZIP members unopened; -- ends the options (a PATH may then begin
with -); -h or --help prints this text.
Exit code: 0 nothing found, 1 threats found, 2 an error (the service host ended or
failed, too) or a usage error.
"""
# The engine type whose options the scan tasks read (scope 0).
FILE_ENGINE = {"EngineType": "0"}

# Process status codes of an outcome, as the service answers them; a failure is the code of
# the action with the high bit set.
OUTCOMES = {1: "untouched", 2: "skipped", 3: "skipped", 4: "cleaned", 5: "deleted", 6: "cleaned at reboot",
            7: "deleted at reboot", 8: "renamed", 9: "quarantined", 10: "quarantined at reboot", 32: "trusted",
            33: "restored", 0x81000001: "refused by the engine"}
FAILURES = {4: "clean failed", 5: "delete failed", 6: "clean failed", 7: "delete failed", 8: "rename failed",
            9: "quarantine failed", 10: "quarantine failed"}
FAILURE_BIT = 0x80000000


def outcome_name(code):
    if code in OUTCOMES:
        return OUTCOMES[code]
    if code & FAILURE_BIT:
        return FAILURES.get(code & 0xFF, "failed")
    return "code %d" % code


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_sample(folder):
    """Clean files, the standard antivirus test file, a ZIP with an infected member and a
    delete-only marker."""
    os.makedirs(os.path.join(folder, "docs"), exist_ok=True)
    test_file = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
    files = {
        "readme.txt": "A clean text file.\n",
        "docs/notes.txt": "Nothing to see here.\n",
        "docs/eicar.com": test_file,
        "marker.txt": "DOV-TEST-MARKER:DELETE-ONLY\nthe rest of the file\n",
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "w", newline="") as out:
            out.write(content)
    with zipfile.ZipFile(os.path.join(folder, "archive.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("clean.txt", "clean member\n")
        archive.writestr("inner/eicar.com", test_file)
    return [folder]


class HostEnded(Exception):
    """The service host process ended (or its pipe broke) before the run was done."""


class Host:
    """zelhost serve on the built library: one request a line, one answer a line. Its error
    output is kept (the last lines name a failure); its debug log goes to log_file."""

    def __init__(self, wine_run, bin_dir, log_file=None):
        command = [wine_run, os.path.join(bin_dir, "zelhost.exe")]
        if log_file:
            command += ["--log", windows_path(log_file)]
        self.log_file = log_file
        self.ended = None  # the HostEnded once the host is gone
        # A file, not a pipe: what the host printed before an answer is there when the
        # answer is read.
        self.error_output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command + ["serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.error_output, text=True, encoding="utf-8", errors="replace",
                                        bufsize=1)

    def errors(self):
        """The lines the host has printed on its error output so far."""
        fd = self.error_output.fileno()
        # Read without moving the offset the host writes at.
        text = os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")
        return text.splitlines()

    def _end(self):
        """Notes that the host is gone and answers the error that says so."""
        if self.ended is None:
            try:
                code = self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                code = None
            errors = self.errors()
            said = ("it printed last: " + errors[-1]) if errors else "it printed nothing"
            self.ended = HostEnded("the service host ended%s; %s"
                                   % ("" if code is None else " with code %d" % code, said))
        return self.ended

    def call(self, method, *params, service=SCAN):
        if self.ended is not None:
            raise self.ended
        request = {"param_count": str(len(params))}
        for i, param in enumerate(params, 1):
            request["param_%d" % i] = param
        try:
            self.process.stdin.write(service + method + " " + json.dumps({"root": {"request": request}}) + "\n")
            self.process.stdin.flush()
        except OSError:  # a broken pipe: the host is gone
            raise self._end() from None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise self._end()
            if not line.startswith("event "):
                break
        if line.startswith("error "):
            raise RuntimeError(method + ": " + line.strip() + self.cause())
        answer = json.loads(line)["root"]
        code = answer["error"]["error_code"]
        if code != "0":
            raise RuntimeError("%s answered %s%s" % (method, code, self.cause()))
        return answer.get("result")

    def cause(self):
        """What the host said of a failure: its last warning and the last failure of its
        debug log, as a text to append to a message ("" when it said nothing)."""
        said = ""
        errors = self.errors()
        if errors:
            said += "; the service host said: " + errors[-1]
        failures = []
        if self.log_file and os.path.exists(self.log_file):
            with open(self.log_file, encoding="utf-8", errors="replace") as log:
                failures = [line.rstrip("\r\n").split("\t", 2)[2] for line in log if line.count("\t") >= 2
                            and line.split("\t", 2)[1] == "3"]
        if failures:
            said += "; its debug log: " + failures[-1]
        return said

    def close(self):
        """Ends the host (the end of its input) and answers its exit code."""
        if self.ended is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        return self.process.wait()


def progress_line(status, progress, files, started, last, terminal):
    now = time.time()
    if not terminal and now - last < 3:
        return last
    percent = progress.get("FileProgress", "0") if progress else "0"
    threats = sum(int(v) for v in status.get("FoundedThreatsQuantity", {}).values())
    name = status.get("CurrentTarget", {}).get("TargetName", "")
    text = "%3s%%  %s files  %d threats  %5.1fs  %s" % (percent, files, threats, now - started, name[-60:])
    sys.stderr.write(("\r\x1b[K" + text) if terminal else (text + "\n"))
    sys.stderr.flush()
    return now


def wait_until_finished(host, handle, started, terminal):
    """Polls status and progress at 10 Hz until the session's task has finished."""
    last = 0
    while True:
        status = host.call("QueryScanSessionStatus", handle)
        progress = host.call("QueryProgressInfo", handle)
        last = progress_line(status, progress, status.get("FinishedQuantity", "0"), started, last, terminal)
        if status.get("SessionStatus") == FINISHED:
            if not terminal:  # the final state, also when the last line is recent
                progress_line(status, progress, status.get("FinishedQuantity", "0"), started, 0, False)
            else:
                sys.stderr.write("\n")
            return status
        time.sleep(0.1)


def engine_options(saved, action, archives):
    """The file-engine options of a run: nothing acted on while scanning; the action's
    choices for the processing run, which turns cleaning on for its own task."""
    options = dict(saved)
    options.update({"AutoFixFile": "0", "ScanArchieve": "1" if archives else "0",
                    "BackupFile": "1" if action == "quarantine" else "0",
                    "DeleteOnCleanFail": "1" if action == "delete" else "0"})
    return options


def process_threats(host, handle, threats):
    """Hands every threat of the session to the engine and answers each one's outcome by
    its threat index."""
    host.call("ProcessScanSessionResult", handle, {"ClearAllThread": "1", "ProcessRequest": "0",
                                                   "ThreatIndexList": []})
    # The run ends with the task; the session says so before the outcomes are read.
    for _ in range(6000):
        if host.call("QueryScanSessionStatus", handle).get("SessionStatus") == FINISHED:
            break
        time.sleep(0.1)
    else:
        raise RuntimeError("the processing run did not finish")
    indices = [threat["FoundThreatIndex"] for threat in threats]
    results = host.call("QueryScanSessionThreatProcessResult", handle,
                        {"QueryProcess": "1", "ThreatList": indices}) or []
    return {result["ThreatIndex"]: int(result["Result"]) for result in results}


def scan(host, paths, action, archives, terminal):
    """One session from creation to close; answers (threats, outcomes, files, seconds)."""
    handle = host.call("CreateScanSession", {"Attributes": "0", "DesiredAccess": "0",
                                             "Name": "5CA7F11E-0000-4000-8000-000000000001"})
    try:
        for target_id, path in enumerate(paths, 1):
            host.call("AppendScanSessionTarget", handle, {"TargetId": str(target_id),
                                                          "TargetName": windows_path(path),
                                                          "TargetType": str(TARGET_PATH)})
        host.call("SetScanSessionOption", handle, {"AutoFixFile": "0", "BackupFile": "0",
                                                   "DeleteOnCleanFail": "0", "EnableAllDocument": "0",
                                                   "ScanArchieve": "1" if archives else "0"})
        started = time.time()
        host.call("StartScanSession", handle)
        status = wait_until_finished(host, handle, started, terminal)
        elapsed = time.time() - started
        threats = host.call("QueryScanSessionFilevirusThreats", handle,
                            {"StartIndex": "0", "TotalCount": "100000"}) or []
        outcomes = process_threats(host, handle, threats) if action and threats else {}
        return threats, outcomes, int(status.get("FinishedQuantity", "0")), elapsed
    finally:
        if host.ended is None:
            host.call("CloseScanSession", handle)


def put_back_options(host, pending):
    """Puts back the options that an earlier run saved and could not put back itself (its
    host ended); the file goes only once they are back."""
    if not pending or not os.path.exists(pending):
        return
    with open(pending, encoding="utf-8") as source:
        saved = json.load(source)
    host.call("SetFileEngineOption", FILE_ENGINE, saved, service=CONTROL)
    sys.stderr.write("zel scan: the engine options an earlier run had changed were put back\n")
    os.remove(pending)


def keep_options(pending, saved):
    """Writes the options to put back, whole and on disk, before anything is changed."""
    if not pending:
        return
    partial = pending + ".new"
    with open(partial, "w", encoding="utf-8") as out:
        json.dump(saved, out)
        out.flush()
        os.fsync(out.fileno())
    os.replace(partial, pending)


def run(host, paths, action, archives, terminal, pending=None):
    """The scan with the engine's options of the run, which are put back afterwards. The
    values to put back are kept in the file pending while they are changed, so that the
    next run puts them back when this one is cut short."""
    put_back_options(host, pending)
    saved = host.call("QueryFileEngineOption", FILE_ENGINE, service=CONTROL)
    keep_options(pending, saved)
    host.call("SetFileEngineOption", FILE_ENGINE, engine_options(saved, action, archives), service=CONTROL)
    try:
        return scan(host, paths, action, archives, terminal)
    finally:
        if host.ended is None:
            host.call("SetFileEngineOption", FILE_ENGINE, saved, service=CONTROL)
            if pending:
                os.remove(pending)


def print_table(threats, outcomes, action):
    print("%-5s %-24s %-21s %s" % ("#", "virus", "outcome", "path"))
    for threat in threats:
        path = threat.get("FileFullPath", "")
        for member in threat.get("VirtualFiles", []) or []:
            inner = member.get("VirtualFilePath") or member.get("FileName")
            if inner:
                path += " > " + inner
        index = threat.get("FoundThreatIndex", "")
        outcome = outcome_name(outcomes[index]) if index in outcomes else ("found" if not action else "no outcome")
        print("%-5s %-24s %-21s %s" % (index, threat.get("VirusDesciption", ""), outcome, path))


def target_bytes(paths):
    """The size of the files under the targets, counted before the scan (processing may
    delete some); archives count as their own file, links are not followed."""
    total = 0
    for path in paths:
        if os.path.isfile(path):
            total += os.path.getsize(path)
            continue
        for folder, _, names in os.walk(path):
            for name in names:
                file = os.path.join(folder, name)
                if not os.path.islink(file):
                    total += os.path.getsize(file)
    return total


def size_text(count):
    for unit in ("bytes", "KiB", "MiB", "GiB"):
        if count < 1024 or unit == "GiB":
            return ("%d %s" % (count, unit)) if unit == "bytes" else ("%.1f %s" % (count, unit))
        count /= 1024.0


def parse(args):
    """Answers (paths, action, archives); "help" for -h or --help; None for a usage error.
    Anything else that begins with "-" is an unknown option, never a path (unless it
    comes after "--")."""
    options = args[:args.index("--")] if "--" in args else args
    if "-h" in options or "--help" in options:
        return "help"
    paths, action, archives = [], None, True
    i = 0
    options_end = False
    while i < len(args):
        arg = args[i]
        if options_end or arg == "-" or not arg.startswith("-"):
            paths.append(arg)
        elif arg == "--":
            options_end = True
        elif arg == "--no-archives":
            archives = False
        elif arg == "--action" or arg.startswith("--action="):
            if arg == "--action":
                i += 1
                value = args[i] if i < len(args) else None
            else:
                value = arg.split("=", 1)[1]
            if value not in ACTIONS or action is not None:
                return None
            action = value
        else:
            return None
        i += 1
    return paths, action, archives


def main(argv):
    if len(argv) < 3 or any(arg.startswith("-") for arg in argv[:3]):
        if any(arg in ("-h", "--help") for arg in argv[:3]):
            sys.stdout.write(__doc__)
            return 0
        sys.stderr.write(__doc__)
        return 2
    wine_run, bin_dir, sample_dir = argv[:3]
    parsed = parse(argv[3:])
    if parsed == "help":
        sys.stdout.write(HELP)
        return 0
    if parsed is None:
        sys.stderr.write(USAGE)
        return 2
    paths, action, archives = parsed
    for path in paths:
        if not os.path.exists(path):
            sys.stderr.write("zel scan: no such file or folder: %s\n" % path)
            return 2
    if not paths:
        paths = make_sample(sample_dir)
        sys.stderr.write("zel scan: no PATH given, scanning the sample tree %s\n" % sample_dir)

    scanned_bytes = target_bytes(paths)
    run_files = os.path.dirname(os.path.abspath(sample_dir))
    os.makedirs(run_files, exist_ok=True)
    host_log = os.path.join(run_files, "zel-scan-host.log")
    if os.path.exists(host_log):
        os.remove(host_log)
    host = Host(wine_run, bin_dir, host_log)
    terminal = sys.stderr.isatty()
    try:
        threats, outcomes, files, elapsed = run(host, paths, action, archives, terminal,
                                                os.path.join(run_files, "zel-scan-options.json"))
    except (HostEnded, RuntimeError, ValueError, KeyError, OSError) as error:
        if terminal:
            sys.stderr.write("\n")
        sys.stderr.write("zel scan: %s\n" % error)
        host.close()
        return 2
    host_code = host.close()
    for line in host.errors():  # what the host said on a run that went through
        sys.stderr.write(line + "\n")

    if threats:
        print_table(threats, outcomes, action)
    rate = files / elapsed if elapsed > 0 else 0.0
    print("%d files, %s, %d threats, %.1f s, %.0f files/s"
          % (files, size_text(scanned_bytes), len(threats), elapsed, rate))
    if host_code != 0:  # the answers came, but the host did not end cleanly
        sys.stderr.write("zel scan: the host ended with code %d\n" % host_code)
        return 2
    return 1 if threats else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
