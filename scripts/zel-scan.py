#!/usr/bin/env python3
"""The main job: one scan session driven through the service's own requests, as a client
does, on the stand-in host (zelhost serve) with the built library and the engine stand-in.

usage: zel-scan.py [--prepare ZEL ARCH] WINE_RUN BIN_DIR SAMPLE_DIR [PATH...] [--action clean|delete|quarantine]
                  [--no-archives]
SAMPLE_DIR is where the sample tree is made. Its parent folder (the build tree) holds the
runs' own files: the host's debug log of the last run to end (zel-scan-host.log; a run
writes zel-scan-host-PID.log and renames it when it ends) and, while runs have the engine's options changed, the
values to put back and the runs that use the changed ones (zel-scan-options.json, under
the lock zel-scan-options.lock).
--prepare is `./zel scan`'s: once the arguments are a run's (the help and a usage error are
answered first), the script says that it starts the service and has ZEL build what is
missing, start the ARCH tree's Wine server and register the engine where they are not
(`ZEL _prepare-scan ARCH PID`, for the run of ./zel, this script's parent).
Threat rows and names show the paths as given; the Windows form only where there is no
Unix path.
An interrupt (SIGINT, Ctrl-C) stops the session, puts the options back, reports what was
found so far and exits 130; a second one ends the service host at once.
The options of a run, what is done to threats and the exit codes: see HELP.
"""
import collections
import fcntl
import json
import os
import re
import signal
import stat as stat_module
import subprocess
import sys
import tempfile
import time
import zipfile

SCRIPT_STARTED = time.time()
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
short (the service host ended), the next run puts them back first. Runs that set the
same options share them; a run that needs others waits until they are put back.
  clean       clean what can be cleaned; every file that cannot be cleaned is DELETED
  delete      the same, and a file whose cleaning failed is deleted too
  quarantine  what cannot be cleaned goes to quarantine; a file is backed up there before
              it is cleaned
A threat inside an archive is acted on as the whole archive: the archive is deleted (or
quarantined), and the outcome shown is the whole archive's.
Archives: ZIP files (ZIP64 too) are opened, and a ZIP inside a ZIP down to 5 levels; each
stored or deflated member is scanned, and each threat inside is a row of its own, shown as
"archive > member" (" > inner.zip > member" for each level). A member's name that holds a
> or a \\ is shown in double quotes, with a " or a \\ in it written \\" and \\\\, so that it
is never read as a level. An archive member the engine cannot read is not
scanned and is named with why: "encrypted", "unsupported compression" (bzip2, LZMA and
every method but stored and deflated), "damaged" (an archive cut short or whose directory
cannot be read, a member that cannot be read as its entry says, or whose name holds a NUL
or a ".." part), "nested too deep" (a ZIP at a sixth level), "too large to open" (a
deflated ZIP inside a ZIP of more than 16 MiB).
--no-archives leaves ZIP members unopened; -- ends the options (a PATH may then begin
with -); -h or --help prints this text.
The summary's "files" counts the files scanned, each archive as the members scanned in it
(then said), and each file once however the PATHs overlap; what was not scanned is its
own number. A PATH that is a link is scanned as what it leads to, and so is a link to a
file inside a folder; a link to a folder inside a folder is not followed.
Names are shown as they are. A character that cannot be shown (a control character such
as a tab or a line break, or a byte that is no UTF-8) is written escaped (\\t, \\n, \\xNN,
and a \\ of that name as \\\\), and the name is marked "(escaped)".
What could not be scanned is counted in the summary and named on stderr: a file or folder
this run could not open (no permission), names that Windows programs cannot be shown (a
control character such as a tab or a line break, or one of \\ * ? < > | ", or a dot or a
space at the end; a folder so named with everything in it), what the engine could not read
(above), and a file on which the engine reported a scan error for the session. A file
that only Windows programs hold locked (without sharing) is not reported: the service's
answers do not carry it.
Exit code: 0 nothing found, 1 threats found, 2 an error (the service host ended or
failed, too), a usage error, or nothing found while something could not be scanned; 130
interrupted. A failure after the threats were processed (the options not put back) is
said after the table, with what the next run does about it, and exits 2.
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


class ShownPaths:
    """Paths as the user reads them: a path the service answers (Windows's form) below a
    target shown below the target as it was given; any other on Wine's Z: drive as the
    Unix path it stands for; else (no Unix path) as answered."""

    def __init__(self, targets):
        # The longest first: a target inside another is shown as given itself.
        self.targets = sorted(((windows_path(target).rstrip("\\"), target) for target in targets),
                              key=lambda pair: -len(pair[0]))

    def __call__(self, path):
        for windows, given in self.targets:
            if path == windows:
                return given
            if path.startswith(windows + "\\"):
                return os.path.join(given, path[len(windows) + 1:].replace("\\", "/"))
        if path[:3].upper() == "Z:\\":
            return "/" + path[3:].replace("\\", "/")
        return path


def counted(count, noun):
    """The count and the noun, plural unless the count is one: 1 file, 2 files."""
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


def write_whole(path, data):
    """Writes the file under a temporary name and puts it in place at once: a scan that
    reads it meanwhile sees the old content or the new, never a part."""
    partial = "%s.%d.new" % (path, os.getpid())
    with open(partial, "wb") as out:
        out.write(data)
    os.replace(partial, path)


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
        write_whole(os.path.join(folder, name), content.encode())
    archive_path = os.path.join(folder, "archive.zip")
    partial = "%s.%d.new" % (archive_path, os.getpid())
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("clean.txt", "clean member\n")
        archive.writestr("inner/eicar.com", test_file)
    os.replace(partial, archive_path)
    return [folder]


class HostEnded(Exception):
    """The service host process ended (or its pipe broke) before the run was done."""


class Interrupted(Exception):
    """The run was interrupted while it waited, before it had anything to report."""

    def __str__(self):
        return "interrupted"


class OptionsNotPutBack(Exception):
    """Putting the user's engine options back failed; they stay in the run's record, for
    the next run to put back first."""

    def __str__(self):
        return ("the engine's options were not put back (%s); the next ./zel scan puts them back before it "
                "scans" % self.args[0])


class DoneThenFailed(Exception):
    """The run's work was done, or begun past the point of return (threats handed to
    processing): `result` is the session to report; then `failure` happened."""

    def __init__(self, result, failure):
        super().__init__(str(failure))
        self.result = result
        self.failure = failure
        self.later = getattr(failure, "later", [])


# What a run catches and reports as its failure (anything else is a fault of the script).
FAILURES_OF_A_RUN = (HostEnded, Interrupted, OptionsNotPutBack, DoneThenFailed, RuntimeError, ValueError, KeyError,
                     OSError)


def then_clean_up(body, cleanup):
    """Runs body, then cleanup, and answers body's result. The first failure is the one
    raised: a failure of the cleanup after a failure of body is kept in that failure's
    `later` list (said after it), never put in its place; one after body went through
    raises DoneThenFailed with body's result."""
    try:
        result = body()
    except FAILURES_OF_A_RUN as first:
        try:
            cleanup()
        except FAILURES_OF_A_RUN as later:
            first.later = getattr(first, "later", []) + [later] + getattr(later, "later", [])
        raise
    try:
        cleanup()
    except FAILURES_OF_A_RUN as failure:
        raise DoneThenFailed(result, failure) from None
    return result


class Interruption:
    """SIGINT (Ctrl-C at the terminal) while the run goes on. The first asks the run to stop
    the session, put the options back and report (true from then on); a second ends the
    service host at once (the next run puts the options back). The handler only takes
    note: the run acts at its next step, never in the middle of one."""

    def __init__(self):
        self.count = 0
        self.host = None  # the host to end at a second interrupt
        signal.signal(signal.SIGINT, self._on_signal)

    def _on_signal(self, number, frame):
        self.count += 1
        if self.count > 1 and self.host is not None and self.host.process.poll() is None:
            self.host.process.kill()

    def __call__(self):
        return self.count > 0


def never_interrupted():
    return False


class Host:
    """zelhost serve on the built library: one request a line, one answer a line. Its error
    output is kept (the last lines name a failure); its debug log goes to log_file."""

    CLOSE_SECONDS = 30  # for the host to end once its input has ended

    def __init__(self, wine_run, bin_dir, log_file=None):
        command = [wine_run, os.path.join(bin_dir, "zelhost.exe")]
        if log_file:
            command += ["--log", windows_path(log_file)]
        self.log_file = log_file
        self.ended = None  # the HostEnded once the host is gone
        # A file, not a pipe: what the host printed before an answer is there when the
        # answer is read.
        self.error_output = tempfile.TemporaryFile()
        # A session of its own: an interrupt at the terminal reaches this run, which stops
        # the scan and puts the options back through the host, not the host itself.
        self.process = subprocess.Popen(command + ["serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.error_output, text=True, encoding="utf-8", errors="replace",
                                        bufsize=1, start_new_session=True)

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
        """Ends the host (the end of its input) and answers its exit code. A host that has
        not ended CLOSE_SECONDS later is ended (killed); its code is then that of the kill."""
        if self.ended is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        try:
            return self.process.wait(timeout=self.CLOSE_SECONDS)
        except subprocess.TimeoutExpired:
            sys.stderr.write("zel scan: the service host did not end within %d s of its input's end; "
                             "it was ended\n" % self.CLOSE_SECONDS)
            self.process.kill()
            return self.process.wait()


# DataProgress before the file counter has counted the session's files.
NO_TOTAL_YET = 0xFFFFFFFF
# Seconds between two progress lines when stderr is not a terminal (a log).
LOG_PROGRESS_SECONDS = 5


def current_name(status):
    """The name the engine is at: the last of the names sampled since the previous poll
    (the service joins them by line feeds), on one line."""
    names = [name for name in status.get("CurrentTarget", {}).get("TargetName", "").split("\n") if name]
    name = names[-1] if names else ""
    return "".join(c if c >= " " else "?" for c in name)


def terminal_width():
    try:
        return os.get_terminal_size(sys.stderr.fileno()).columns
    except OSError:
        return 80


def progress_line(status, progress, files, started, last, terminal, shown_path, finished=False):
    """One line of progress: the share of the counted files begun (once the file counter
    has counted them), the files scanned, the threats, the seconds and the current name.
    On a terminal the line is redrawn in place and cut to its width; else a line is
    written every LOG_PROGRESS_SECONDS."""
    now = time.time()
    if not terminal and now - last < LOG_PROGRESS_SECONDS:
        return last
    data = int(progress.get("DataProgress", NO_TOTAL_YET)) if progress else NO_TOTAL_YET
    percent = "100%" if finished else "%3d%%" % data if data != NO_TOTAL_YET else "   -"
    threats = sum(int(v) for v in status.get("FoundedThreatsQuantity", {}).values())
    text = "%s  %s  %s  %5.1fs  " % (percent, counted(int(files), "file"), counted(threats, "threat"),
                                     now - started)
    name = shown_path(current_name(status))
    if terminal:
        room = terminal_width() - 1 - len(text)  # the last column would wrap on some terminals
        if len(name) > room:
            name = ("..." + name[len(name) - room + 3:]) if room > 3 else ""
        sys.stderr.write("\r\x1b[K" + text + name)
    else:
        sys.stderr.write(text + name + "\n")
    sys.stderr.flush()
    return now


# Waits between the polls for a task's end: short at first, so that a task that ends
# soon is noticed soon, then the 10 Hz of the progress display.
FIRST_POLL_WAIT, POLL_WAIT = 0.002, 0.1


def poll_waits():
    wait = FIRST_POLL_WAIT
    while True:
        yield wait
        wait = min(wait * 2, POLL_WAIT)


# How long a stopped session may take to end (the engine stops after the object in hand).
STOP_SECONDS = 60


def wait_until_finished(host, handle, started, terminal, shown_path, interrupted=never_interrupted):
    """Polls status and progress until the session's task has finished: at once, then
    after waits that grow to a tenth of a second; once interrupted, the session is stopped
    and its end awaited. Answers the last status, the name the engine was at when the
    session's error code was first seen set, as shown_path shows it ("" when never, or
    when no name was current), and whether the session was stopped."""
    last = started  # without a terminal, the first line comes after a few seconds
    error_near = None
    stopped_at = None
    for wait in poll_waits():
        if stopped_at is None and interrupted():
            if terminal:
                sys.stderr.write("\n")
            sys.stderr.write("zel scan: interrupted: stopping the session\n")
            host.call("StopScanSession", handle)
            stopped_at = time.time()
        status = host.call("QueryScanSessionStatus", handle)
        progress = host.call("QueryProgressInfo", handle)
        if error_near is None and int(status.get("ErrCode", "0")) != 0:
            error_near = current_name(status) and shown_path(current_name(status))
        finished = status.get("SessionStatus") == FINISHED
        # The final state is always shown; 100 % only for a scan that went through.
        last = progress_line(status, progress, status.get("FinishedQuantity", "0"), started,
                             0 if finished else last, terminal, shown_path, finished and stopped_at is None)
        if finished:
            if terminal:
                sys.stderr.write("\n")
            return status, error_near or "", stopped_at is not None
        if stopped_at is not None and time.time() - stopped_at > STOP_SECONDS:
            raise RuntimeError("the stopped session did not end within %d s" % STOP_SECONDS)
        time.sleep(wait)


def run_options(action, archives):
    """The file-engine options a run sets (the others keep the user's values): nothing
    acted on while scanning; the action's choices for the processing run, which turns
    cleaning on for its own task."""
    return {"AutoFixFile": "0", "ScanArchieve": "1" if archives else "0",
            "BackupFile": "1" if action == "quarantine" else "0",
            "DeleteOnCleanFail": "1" if action == "delete" else "0"}


PROCESSING_SECONDS = 600


def process_threats(host, handle, threats):
    """Hands every threat of the session to the engine and answers each one's outcome by
    its threat index."""
    host.call("ProcessScanSessionResult", handle, {"ClearAllThread": "1", "ProcessRequest": "0",
                                                   "ThreatIndexList": []})
    # The run ends with the task; the session says so before the outcomes are read.
    deadline = time.time() + PROCESSING_SECONDS
    for wait in poll_waits():
        if host.call("QueryScanSessionStatus", handle).get("SessionStatus") == FINISHED:
            break
        if time.time() > deadline:
            raise RuntimeError("the processing run did not finish within %d s" % PROCESSING_SECONDS)
        time.sleep(wait)
    indices = [threat["FoundThreatIndex"] for threat in threats]
    results = host.call("QueryScanSessionThreatProcessResult", handle,
                        {"QueryProcess": "1", "ThreatList": indices}) or []
    return {result["ThreatIndex"]: int(result["Result"]) for result in results}


def threat_page_size():
    """Threats asked for in one query; ZEL_SCAN_THREAT_PAGE sets it (a test's small page)."""
    size = int(os.environ.get("ZEL_SCAN_THREAT_PAGE", "10000"))
    if size < 1:
        raise ValueError("ZEL_SCAN_THREAT_PAGE must be 1 or more, not %d" % size)
    return size


def query_threats(host, handle):
    """Every threat of the session, a page at a time until a page comes back short."""
    size = threat_page_size()
    threats = []
    while True:
        page = host.call("QueryScanSessionFilevirusThreats", handle,
                         {"StartIndex": str(len(threats)), "TotalCount": str(size)}) or []
        threats += page
        if len(page) < size:
            return threats


# What one session answered: the threats, their outcomes by threat index, the files
# scanned, the seconds from the start to the end, the session's error code (its
# "ErrCode": not 0 once the engine reported a scan error), the name the engine was at
# when the code was first seen ("" when not known) and whether it was stopped (interrupted).
Session = collections.namedtuple("Session", "threats outcomes files seconds error_code error_near stopped")


def scan(host, paths, action, archives, terminal, interrupted=never_interrupted):
    """One session from creation to close. Once interrupted, it is stopped and its threats
    are not processed. A failure once the threats were handed to processing raises
    DoneThenFailed with the session (its outcomes unknown)."""
    handle = host.call("CreateScanSession", {"Attributes": "0", "DesiredAccess": "0",
                                             "Name": "5CA7F11E-0000-4000-8000-000000000001"})

    def session():
        for target_id, path in enumerate(paths, 1):
            host.call("AppendScanSessionTarget", handle, {"TargetId": str(target_id),
                                                          "TargetName": windows_path(path),
                                                          "TargetType": str(TARGET_PATH)})
        host.call("SetScanSessionOption", handle, {"AutoFixFile": "0", "BackupFile": "0",
                                                   "DeleteOnCleanFail": "0", "EnableAllDocument": "0",
                                                   "ScanArchieve": "1" if archives else "0"})
        started = time.time()
        host.call("StartScanSession", handle)
        status, error_near, stopped = wait_until_finished(host, handle, started, terminal, ShownPaths(paths),
                                                          interrupted)
        elapsed = time.time() - started
        threats = query_threats(host, handle)
        found = Session(threats, {}, int(status.get("FinishedQuantity", "0")), elapsed,
                        int(status.get("ErrCode", "0")), error_near, stopped)
        if not action or not threats or interrupted():
            return found
        try:
            return found._replace(outcomes=process_threats(host, handle, threats))
        except FAILURES_OF_A_RUN as failure:
            raise DoneThenFailed(found, failure) from None

    def close():
        if host.ended is None:
            host.call("CloseScanSession", handle)

    return then_clean_up(session, close)


def process_key(pid):
    """A running process named so that a later process with the same id is another one:
    its id and its start time; None when there is no such process."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return "%d:%s" % (pid, fields[19])  # the start time, the 22nd field of the line


def is_running(key):
    return process_key(int(key.split(":", 1)[0])) == key


class SharedOptions:
    """The engine's file-engine options while runs have them changed. The file `path` keeps,
    for each engine (its data folder), the user's values to put back, the values the runs
    set and the runs that use them; a lock file beside it orders the runs' changes. Runs that
    set the same values share them; a run that needs others waits until the user's are
    back. The last run to leave puts them back; one whose host ended leaves them in the file
    for the next run, which puts them back first (so does a run that finds every user of
    them gone)."""

    def __init__(self, path):
        self.path = path
        self.engine = os.environ.get("DOV_DATA_DIR", "")
        self.me = process_key(os.getpid())

    def _locked(self):
        lock = open(self.path + ".lock", "a")
        fcntl.flock(lock, fcntl.LOCK_EX)
        return lock  # closing it releases the lock

    def _read(self):
        if not os.path.exists(self.path):
            return {}
        with open(self.path, encoding="utf-8") as source:
            engines = json.load(source)
        if "AutoFixFile" in engines:  # an older run's file: the user's values alone
            engines = {self.engine: {"saved": engines, "set": None, "runs": []}}
        return engines

    def _write(self, engines):
        """Writes the file whole and on disk before anything is changed; no file when no
        engine has changed options."""
        if not engines:
            if os.path.exists(self.path):
                os.remove(self.path)
            return
        partial = self.path + ".new"
        with open(partial, "w", encoding="utf-8") as out:
            json.dump(engines, out)
            out.flush()
            os.fsync(out.fileno())
        os.replace(partial, self.path)

    def _put_back(self, host, engines, state):
        """Puts the user's values back and drops the engine's entry (only once they are back)."""
        state["runs"] = []
        self._write(engines)
        host.call("SetFileEngineOption", FILE_ENGINE, state["saved"], service=CONTROL)
        del engines[self.engine]
        self._write(engines)

    def enter(self, host, wanted, interrupted=never_interrupted):
        """Sets the run's values (or joins the runs that set the same) and answers the
        user's values, to be put back by leave(). Waiting for other values to be put back
        ends once interrupted."""
        waiting = False
        while True:
            with self._locked():
                engines = self._read()
                state = engines.get(self.engine)
                if state is not None:
                    state["runs"] = [run for run in state["runs"] if is_running(run)]
                    if not state["runs"]:
                        self._put_back(host, engines, state)
                        sys.stderr.write("zel scan: the engine options an earlier run had changed were put back\n")
                        state = None
                if state is None:
                    saved = host.call("QueryFileEngineOption", FILE_ENGINE, service=CONTROL)
                    engines[self.engine] = {"saved": saved, "set": wanted, "runs": [self.me]}
                    self._write(engines)
                    host.call("SetFileEngineOption", FILE_ENGINE, dict(saved, **wanted), service=CONTROL)
                    return saved
                if state["set"] == wanted:
                    state["runs"].append(self.me)
                    self._write(engines)
                    return state["saved"]
            if not waiting:
                sys.stderr.write("zel scan: another run has the engine's options set otherwise; "
                                 "waiting until it puts them back\n")
                waiting = True
            if interrupted():
                raise Interrupted()
            time.sleep(0.2)

    def leave(self, host):
        """The run no longer uses the values: the user's are put back when no other run
        uses them and the host still answers; else they stay in the file. Answers whether
        they stay for the next run to put back (the host had ended, no other run uses them)."""
        with self._locked():
            engines = self._read()
            state = engines.get(self.engine)
            if state is None:
                return False
            state["runs"] = [run for run in state["runs"] if run != self.me and is_running(run)]
            if state["runs"] or host.ended is not None:
                self._write(engines)
                return not state["runs"]
            self._put_back(host, engines, state)
            return False


def run(host, paths, action, archives, terminal, pending=None, interrupted=never_interrupted):
    """The scan with the engine's options of the run, which are put back afterwards. The
    values to put back are kept in the file pending while they are changed (see
    SharedOptions); without it the run sets and puts back on its own."""
    wanted = run_options(action, archives)
    if pending:
        shared = SharedOptions(pending)

        def session():
            shared.enter(host, wanted, interrupted)
            return scan(host, paths, action, archives, terminal, interrupted)

        def leave():
            try:
                left = shared.leave(host)
            except FAILURES_OF_A_RUN as failure:
                raise OptionsNotPutBack(failure) from None
            if left:
                raise OptionsNotPutBack("the service host had ended")
        return then_clean_up(session, leave)
    else:
        saved = host.call("QueryFileEngineOption", FILE_ENGINE, service=CONTROL)
        host.call("SetFileEngineOption", FILE_ENGINE, dict(saved, **wanted), service=CONTROL)

        def put_back():
            if host.ended is None:
                host.call("SetFileEngineOption", FILE_ENGINE, saved, service=CONTROL)

        return then_clean_up(lambda: scan(host, paths, action, archives, terminal, interrupted), put_back)


# The member records a threat query answers for one archive at most; an archive with more
# infected members is said to hold more.
MEMBERS_LISTED = 20


def print_table(threats, outcomes, action, shown_path):
    """A row for each threat: its index, virus, outcome and path; an archive's infected
    members a row each, its member's path, with the archive's index and outcome (the archive
    is acted on as a whole)."""
    print("%-5s %-24s %-21s %s" % ("#", "virus", "outcome", "path"))
    for threat in threats:
        path = shown_path(threat.get("FileFullPath", ""))
        index = threat.get("FoundThreatIndex", "")
        outcome = outcome_name(outcomes[index]) if index in outcomes else ("found" if not action else "no outcome")
        virus = threat.get("VirusDesciption", "")
        # A member's own name: each level's name inside the archives, ">\\<" between.
        members = [member for member in threat.get("VirtualFiles") or [] if member.get("FileName")]
        rows = [(member.get("ThreatName") or virus, path_shown(path, member["FileName"].split(">\\<")))
                for member in members] or [(virus, path_shown(path))]
        for member_virus, member_path in rows:
            print("%-5s %-24s %-21s %s" % (index, member_virus, outcome, member_path))
        if len(members) >= MEMBERS_LISTED:
            sys.stderr.write("zel scan: threat %s, %s: the service names at most %d infected members of "
                             "an archive; it may hold more\n" % (index, path_shown(path), MEMBERS_LISTED))


# Characters of a Unix name that Wine cannot show a Windows program as they are: it lists
# such a file under a made-up name that the engine cannot open (it counts the file, but
# never reads it), and never enters a folder so named. So is a name that ends in a dot or
# a space.
UNSHOWABLE = set('\\*?<>|"') | {chr(c) for c in range(1, 0x20)}


def unshowable(name):
    return name.endswith((".", " ")) or any(c in UNSHOWABLE for c in name)


def can_open(path, follow=False):
    """Whether this run can open the file for reading (as the engine, in the same
    process tree, then tries to): answers None, or the reason it cannot. A link is
    followed only when asked (a PATH the user named)."""
    try:
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK | (0 if follow else os.O_NOFOLLOW)))
    except OSError as error:
        return error.strerror
    return None


def engine_key(path):
    """A path as the engine compares its targets: the Windows form, without a separator at
    its end, in any case."""
    return windows_path(path).rstrip("\\").lower()


def distinct_targets(paths):
    """The targets that no other target holds: the engine scans a file once however its
    targets overlap, so a target below another, or named again, adds nothing."""
    keys = [engine_key(path) for path in paths]
    named, kept = set(keys), {}
    for path, key in zip(paths, keys):
        parts = key.split("\\")
        if key not in kept and not any("\\".join(parts[:n]) in named for n in range(1, len(parts))):
            kept[key] = path
    return list(kept.values())


# What a survey found: the size of the files (archives count as their own file), the files
# the engine lists (each archive one), the names the platform cannot show, each with the
# number of files it holds (1 for a file), and what could not be opened, each with the
# reason and whether it is a folder.
Survey = collections.namedtuple("Survey", "size files hidden unopened")


def survey(paths, interrupted=never_interrupted):
    """One walk of the Unix side of the targets, before the scan (processing may delete
    files), as the engine walks them: a target that is a link, and a link to a file inside
    a folder, as what it leads to, a link to a folder inside a folder not; every regular
    file opened once, every folder listed. It stops early once interrupted() says so."""
    total = 0
    files = 0
    hidden = []
    unopened = []

    def files_below(folder):
        count = 0
        for _, _, names in os.walk(folder):
            count += len(names)
        return count

    def add_file(path, stat, follow=False):
        nonlocal total, files
        total += stat.st_size
        files += 1
        if stat_module.S_ISREG(stat.st_mode):
            reason = can_open(path, follow)
            if reason:
                unopened.append((path, reason, False))

    folders = []
    for path in distinct_targets(paths):
        if unshowable(os.path.abspath(path)):
            hidden.append((path, files_below(path) if os.path.isdir(path) else 1))
            files += 0 if os.path.isdir(path) else 1
        elif os.path.isdir(path):
            folders.append(path)
        else:
            add_file(path, os.stat(path), follow=True)
    while folders and not interrupted():
        folder = folders.pop()
        try:
            entries = list(os.scandir(folder))
        except OSError as error:
            unopened.append((folder, error.strerror, True))
            continue
        for entry in entries:
            is_dir = entry.is_dir(follow_symlinks=False)
            if unshowable(entry.name):
                hidden.append((entry.path, files_below(entry.path) if is_dir else 1))
                files += 0 if is_dir else 1
            elif is_dir:
                folders.append(entry.path)
            elif entry.is_symlink():
                # Wine lists a link to a file as that file, and neither a link to a folder
                # (the engine does not follow it) nor one that leads nowhere.
                try:
                    target = os.stat(entry.path)
                except OSError:
                    continue
                if not stat_module.S_ISDIR(target.st_mode):
                    add_file(entry.path, target, follow=True)
            else:
                try:
                    add_file(entry.path, entry.stat(follow_symlinks=False))
                except OSError as error:  # listed, but not to be looked at
                    unopened.append((entry.path, error.strerror, False))
                    files += 1
    return Survey(total, files, hidden, unopened)


def size_text(count):
    for unit in ("bytes", "KiB", "MiB", "GiB"):
        if count < 1024 or unit == "GiB":
            return ("%d %s" % (count, unit)) if unit == "bytes" else ("%.1f %s" % (count, unit))
        count /= 1024.0


def parse(args):
    """Answers (paths, action, archives); "help" for -h or --help; for a usage error, the
    text that says what was wrong. Anything else that begins with "-" is an unknown
    option, never a path (unless it comes after "--")."""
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
            if value is None:
                return "--action needs one of: %s" % ", ".join(ACTIONS)
            if value not in ACTIONS:
                return "unknown action '%s' (%s)" % (value, ", ".join(ACTIONS))
            if action is not None:
                return "--action given twice"
            action = value
        else:
            return "unknown option '%s'" % arg
        i += 1
    return paths, action, archives


def check(args):
    """The arguments of a run, or the exit code once the help or a usage error is said
    (before anything is built or started)."""
    parsed = parse(args)
    if parsed == "help":
        sys.stdout.write(HELP)
        return 0
    if isinstance(parsed, str):
        sys.stderr.write("zel scan: %s\n%s" % (parsed, USAGE))
        return 2
    for path in parsed[0]:
        if not os.path.exists(path):
            sys.stderr.write("zel scan: no such file or folder: %s\n" % path)
            return 2
    return parsed


# The exit code of a command that an interrupt ended, as a shell gives it.
INTERRUPTED_EXIT = 128 + signal.SIGINT


def say_failure(error, interrupted):
    if interrupted.count > 1 and isinstance(getattr(error, "failure", error), HostEnded):
        sys.stderr.write("zel scan: interrupted again: the service host was ended at once; the next ./zel scan "
                         "puts the engine's options back before it scans\n")
        return
    sys.stderr.write("zel scan: %s\n" % error)
    for later in getattr(error, "later", []):
        sys.stderr.write("zel scan: then, while putting things back: %s\n" % later)


def prepare_service(zel, arch):
    """What `./zel scan` has done once the arguments are a run's: says so at once, then has
    zel build what is missing, start the tree's Wine server and register the engine where
    they are not, for zel's run (this script's parent). Answers zel's exit code; what zel
    says goes to stderr."""
    sys.stderr.write("zel scan: starting the service ...\n")
    sys.stderr.flush()
    return subprocess.run([zel, "_prepare-scan", arch, str(os.getppid())], stdin=subprocess.DEVNULL,
                          stdout=sys.stderr).returncode


def main(argv):
    interrupted = Interruption()
    prepare = None
    if argv[:1] == ["--prepare"] and len(argv) >= 3:
        prepare, argv = argv[1:3], argv[3:]
    if len(argv) < 3 or any(arg.startswith("-") for arg in argv[:3]):
        if any(arg in ("-h", "--help") for arg in argv[:3]):
            sys.stdout.write(__doc__)
            return 0
        sys.stderr.write(__doc__)
        return 2
    wine_run, bin_dir, sample_dir = argv[:3]
    checked = check(argv[3:])
    if isinstance(checked, int):
        return checked
    paths, action, archives = checked
    # A name this run cannot write in the output's encoding is never its failure.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    if prepare and prepare_service(*prepare) != 0 or interrupted():
        if interrupted():
            sys.stderr.write("zel scan: interrupted\n")
            return INTERRUPTED_EXIT
        return 2
    if not paths:
        paths = make_sample(sample_dir)
        sys.stderr.write("zel scan: no PATH given, scanning the sample tree %s\n" % sample_dir)

    run_files = os.path.dirname(os.path.abspath(sample_dir))
    os.makedirs(run_files, exist_ok=True)
    host_log = os.path.join(run_files, "zel-scan-host-%d.log" % os.getpid())
    if os.path.exists(host_log):
        os.remove(host_log)
    host = Host(wine_run, bin_dir, host_log)
    interrupted.host = host
    terminal = sys.stderr.isatty()
    session, failure = None, None
    try:
        found = survey(paths, interrupted)  # while the host starts under Wine
        if interrupted():
            raise Interrupted()
        session = run(host, paths, action, archives, terminal, os.path.join(run_files, "zel-scan-options.json"),
                      interrupted)
    except DoneThenFailed as done:  # the threats were processed (or handed to processing)
        session, failure = done.result, done
    except FAILURES_OF_A_RUN as error:
        failure = error
    finally:
        host_code = host.close()
        unread = engine_unread(host_log)
        if os.path.exists(host_log):
            os.replace(host_log, os.path.join(run_files, "zel-scan-host.log"))
    if session is None:
        if terminal:
            sys.stderr.write("\n")
        say_failure(failure, interrupted)
        return INTERRUPTED_EXIT if interrupted() else 2
    if failure is None:
        for line in host.errors():  # what the host said on a run that went through
            sys.stderr.write(line + "\n")
    # An interrupt before processing leaves the threats found, not processed.
    not_scanned = report(found, session, unread, paths, None if interrupted() and not session.outcomes else action)
    if failure is not None:
        say_failure(failure, interrupted)
        return INTERRUPTED_EXIT if interrupted() else 2
    if interrupted():
        sys.stderr.write("zel scan: interrupted: %s\n" % ("the session was stopped; above is what it had found"
                                                       if session.stopped else "the run was done; above is all of it"))
        return INTERRUPTED_EXIT
    if host_code != 0:  # the answers came, but the host did not end cleanly
        sys.stderr.write("zel scan: the host ended with code %d\n" % host_code)
        return 2
    if session.threats:
        return 1
    return 2 if not_scanned else 0


# Characters that a line cannot show as they are: control characters (a line break, a tab,
# a terminal's escape), the line and paragraph separators, and the bytes of a name that
# are no UTF-8 (Python holds each as a lone surrogate).
NOT_SHOWABLE = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029\udc80-\udcff]")
ESCAPED_MARK = " (escaped)"


def escape_character(matched):
    c = matched.group(0)
    if c in "\t\n\r":
        return {"\t": "\\t", "\n": "\\n", "\r": "\\r"}[c]
    code = ord(c) - 0xDC00 if "\udc80" <= c <= "\udcff" else ord(c)
    return "\\x%02x" % code if code < 0x100 else "\\u%04x" % code


def shown(name):
    """A name on one line as it is; one that holds a character a line cannot show has that
    character escaped (\\t, \\n, \\xNN) and each of its backslashes doubled, and is marked
    " (escaped)"."""
    if not NOT_SHOWABLE.search(name):
        return name
    return NOT_SHOWABLE.sub(escape_character, name.replace("\\", "\\\\")) + ESCAPED_MARK


def member_shown(name):
    """One level's name inside an archive, in a path whose levels " > " joins: a name that
    holds a > or a \\ is shown in double quotes (a " or a \\ in it written \\" and \\\\), so
    that it is never read as a level."""
    if ">" not in name and "\\" not in name and not name.startswith('"'):
        return name
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def path_shown(path, members=()):
    """A path as a line shows it: the file's path, then " > " and each level's name inside
    the archives it is in (see member_shown, shown)."""
    return shown(" > ".join([path] + [member_shown(member) for member in members]))


# Why the engine did not read an object, by the code it reported for it (the library's
# debug log names each such object: the session's answers carry one code for the session).
# Other codes are of files this run names itself (those it cannot open) or of threats.
NOT_SCANNED_CODES = {0xE0E70004: "a scan error", 0xE0E70010: "encrypted", 0xE0E70011: "unsupported compression",
                     0xE0E70012: "damaged", 0xE0E70013: "nested too deep", 0xE0E70014: "too large to open",
                     0xE0E70015: "overlapping entries, a ZIP bomb", 0xE0E70016: "the engine could not finish it"}
# The library writes the name escaped: "%XX" for each byte of '%' and of every control
# character or line separator, so that it neither ends its line nor adds a field.
NOT_SCANNED_LINE = re.compile(r"^The engine reported code 0x([0-9A-F]{8}) for ([^\x00-\x1f\x7f]*)$")


def engine_unread(log_file):
    """What the engine reported it could not read, from the host's debug log: a list of
    (the engine's name for it, the reason)."""
    def unescaped(name):  # the exact inverse of the library's escaping
        return re.sub(r"(?:%[0-9A-F]{2})+",
                      lambda run: bytes.fromhex(run.group(0).replace("%", "")).decode("utf-8", "replace"), name)

    unread = []
    if not log_file or not os.path.exists(log_file):
        return unread
    with open(log_file, encoding="utf-8", errors="replace", newline="\n") as log:
        for line in log:
            fields = line.rstrip("\r\n").split("\t", 2)
            matched = NOT_SCANNED_LINE.match(fields[2]) if len(fields) == 3 else None
            if matched and int(matched.group(1), 16) in NOT_SCANNED_CODES:
                unread.append((unescaped(matched.group(2)), NOT_SCANNED_CODES[int(matched.group(1), 16)]))
    return unread


def engine_path_shown(name, shown_path):
    """A name the engine gave, as this run shows paths: the file's path as shown_path shows
    it, then each level's name inside the archives it is in. The engine names a member
    FILE\\<LEVEL>\\<LEVEL>, each LEVEL a member's name (no Windows name of a file holds a <)."""
    cut = name.find("\\<")
    if cut < 0:
        return path_shown(shown_path(name))
    inside = name[cut + 2:]
    return path_shown(shown_path(name[:cut]), (inside[:-1] if inside.endswith(">") else inside).split(">\\<"))


def say_not_scanned(found, session, unread, shown_path):
    """Names on stderr what could not be scanned; answers how many items that is (a
    folder that could not be opened counts as one) and how many of them the session's
    count of files includes (the engine counted them but did not read them)."""
    for path, files in found.hidden:
        sys.stderr.write("zel scan: not scanned (a name Windows programs cannot be shown): %s%s\n"
                         % (shown(path), " (a folder of %s)" % counted(files, "file") if os.path.isdir(path) else ""))
    for path, reason, is_folder in found.unopened:
        sys.stderr.write("zel scan: not scanned (%s could not be opened: %s): %s\n"
                         % ("a folder" if is_folder else "a file", reason, shown(path)))
    for name, reason in unread:
        sys.stderr.write("zel scan: not scanned (%s): %s\n" % (reason, engine_path_shown(name, shown_path)))
    not_scanned = sum(files for _, files in found.hidden) + len(found.unopened) + len(unread)
    # The engine lists a file it cannot open, or that Wine shows under a made-up name, and
    # counts it; a folder it cannot enter it does not.
    counted_unread = (sum(1 for path, _ in found.hidden if not os.path.isdir(path))
                      + sum(1 for _, _, is_folder in found.unopened if not is_folder) + len(unread))
    if session.error_code != 0 and not unread:
        near = " (first seen while the engine was at %s)" % session.error_near if session.error_near else ""
        sys.stderr.write("zel scan: the engine reported a scan error (ErrCode 0x%08X) in the session%s\n"
                         % (session.error_code & 0xFFFFFFFF, near))
        not_scanned += 1
    return not_scanned, counted_unread


def report(found, session, unread, paths, action):
    """Names on stderr what could not be scanned, then prints the threats' table and the
    summary; answers how many items were not scanned."""
    shown_path = ShownPaths(paths)
    not_scanned, counted_unread = say_not_scanned(found, session, unread, shown_path)
    scanned = max(0, session.files - counted_unread)
    if session.threats:
        print_table(session.threats, session.outcomes, action, shown_path)
    rate = session.files / session.seconds if session.seconds > 0 else 0.0
    # The engine counts an archive as the members it scanned in it: more than the files
    # listed only where archive members were counted.
    members = " (archive members included)" if session.files > found.files else ""
    print("%s%s, %s, %s, %d not scanned, %.1f s scanning, %.1f s in all, %.0f files/s"
          % (counted(scanned, "file"), members, size_text(found.size), counted(len(session.threats), "threat"),
             not_scanned, session.seconds, time.time() - command_started(), rate))
    return not_scanned


def command_started():
    """When the command began: `./zel` says when it started (ZEL_STARTED, seconds since
    the epoch); run alone, when this script did."""
    try:
        return float(os.environ["ZEL_STARTED"])
    except (KeyError, ValueError):
        return SCRIPT_STARTED


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
