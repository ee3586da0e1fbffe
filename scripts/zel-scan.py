#!/usr/bin/env python3
"""The main job: one scan session driven through the service's own requests, as a client
does, on the stand-in host (zelhost serve) with the built library and the engine stand-in.

usage: zel-scan.py WINE_RUN BIN_DIR SAMPLE_DIR [PATH...] [--no-archives]
Exit code: 0 nothing found, 1 threats found, 2 an error.
"""
import json
import os
import subprocess
import sys
import time
import zipfile

SCAN = "/ZelScanService_Morvath/"
TARGET_PATH = 0x10005  # a folder, or a single file
FINISHED = "4"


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


class Host:
    def __init__(self, wine_run, bin_dir):
        self.process = subprocess.Popen([wine_run, os.path.join(bin_dir, "zelhost.exe"), "serve"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        encoding="utf-8", bufsize=1)

    def call(self, method, *params):
        request = {"param_count": str(len(params))}
        for i, param in enumerate(params, 1):
            request["param_%d" % i] = param
        self.process.stdin.write(SCAN + method + " " + json.dumps({"root": {"request": request}}) + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the host ended")
            if not line.startswith("event "):
                break
        if line.startswith("error "):
            raise RuntimeError(method + ": " + line.strip())
        answer = json.loads(line)["root"]
        code = answer["error"]["error_code"]
        if code != "0":
            raise RuntimeError("%s answered %s" % (method, code))
        return answer.get("result")

    def close(self):
        self.process.stdin.close()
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


def main(argv):
    wine_run, bin_dir, sample_dir = argv[:3]
    args = argv[3:]
    archives = "--no-archives" not in args
    paths = [a for a in args if a != "--no-archives"]
    if any(p.startswith("--") for p in paths):
        sys.stderr.write("usage: ./zel scan [PATH...] [--no-archives]\n")
        return 2
    for path in paths:
        if not os.path.exists(path):
            sys.stderr.write("zel scan: no such file or folder: %s\n" % path)
            return 2
    if not paths:
        paths = make_sample(sample_dir)
        sys.stderr.write("zel scan: no PATH given, scanning the sample tree %s\n" % sample_dir)

    host = Host(wine_run, bin_dir)
    terminal = sys.stderr.isatty()
    try:
        handle = host.call("CreateScanSession", {"Attributes": "0", "DesiredAccess": "0",
                                                 "Name": "5CA7F11E-0000-4000-8000-000000000001"})
        for target_id, path in enumerate(paths, 1):
            host.call("AppendScanSessionTarget", handle, {"TargetId": str(target_id),
                                                          "TargetName": windows_path(path),
                                                          "TargetType": str(TARGET_PATH)})
        host.call("SetScanSessionOption", handle, {"AutoFixFile": "0", "BackupFile": "0",
                                                   "DeleteOnCleanFail": "0", "EnableAllDocument": "0",
                                                   "ScanArchieve": "1" if archives else "0"})
        started = time.time()
        host.call("StartScanSession", handle)
        last = 0
        while True:
            status = host.call("QueryScanSessionStatus", handle)
            progress = host.call("QueryProgressInfo", handle)
            last = progress_line(status, progress, status.get("FinishedQuantity", "0"), started, last, terminal)
            if status.get("SessionStatus") == FINISHED:
                if not terminal:  # the final state, also when the last line is recent
                    progress_line(status, progress, status.get("FinishedQuantity", "0"), started, 0, False)
                break
            time.sleep(0.1)
        elapsed = time.time() - started
        if terminal:
            sys.stderr.write("\n")
        threats = host.call("QueryScanSessionFilevirusThreats", handle,
                            {"StartIndex": "0", "TotalCount": "100000"}) or []
        files = int(status.get("FinishedQuantity", "0"))
        host.call("CloseScanSession", handle)
    except (RuntimeError, ValueError, KeyError) as error:
        sys.stderr.write("zel scan: %s\n" % error)
        host.close()
        return 2
    host.close()

    if threats:
        print("%-5s %-24s %-10s %s" % ("#", "virus", "outcome", "path"))
        for threat in threats:
            path = threat.get("FileFullPath", "")
            for member in threat.get("VirtualFiles", []) or []:
                inner = member.get("VirtualFilePath") or member.get("FileName")
                if inner:
                    path += " > " + inner
            print("%-5s %-24s %-10s %s" % (threat.get("FoundThreatIndex", ""), threat.get("VirusDesciption", ""),
                                           "found", path))
    rate = files / elapsed if elapsed > 0 else 0.0
    print("%d files, %d threats, %.1f s, %.0f files/s" % (files, len(threats), elapsed, rate))
    return 1 if threats else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
