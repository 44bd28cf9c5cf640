#!/usr/bin/python3
"""What the application's desktop entry runs in the isolated desktop: the built executable with
the URL it was given. It records each launch, the process ID and how it ended, and keeps the
process's standard error, so that the tests can see a second instance hand its URL over and
exit."""

import json
import os
import subprocess
import sys
import time


def record(log, entry):
    entry["t"] = round(time.time(), 3)
    line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)


def main():
    log, binary, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    stderr_path = "%s.%d.stderr" % (log, os.getpid())
    with open(stderr_path, "wb") as err:
        process = subprocess.Popen([binary, *args], stdout=subprocess.DEVNULL, stderr=err)
        record(log, {"event": "started", "args": args, "pid": process.pid})
        rc = process.wait()
    with open(stderr_path, encoding="utf-8", errors="replace") as f:
        stderr = f.read()
    record(log, {"event": "exited", "args": args, "pid": process.pid, "rc": rc,
                 "stderr": stderr[-4000:]})
    sys.exit(rc)


if __name__ == "__main__":
    main()
