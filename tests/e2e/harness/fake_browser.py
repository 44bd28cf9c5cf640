#!/usr/bin/python3
"""The default browser of the isolated desktop: GIO runs it (through its desktop entry) with
each URL that is opened. It records the URL and, for a desktop sign-in start, plays the
browser's part: it requests the challenge-carrying URL from the stand-in, whose answer sends it
on to the application's callback, which it opens with `gio open`, as a browser does."""

import http.client
import json
import os
import ssl
import subprocess
import sys
import time
import urllib.parse

CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def record(log, entry):
    entry["t"] = round(time.time(), 3)
    line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)


def sign_in(url):
    parts = urllib.parse.urlsplit(url)
    context = ssl.create_default_context(cafile=CA_BUNDLE)
    conn = http.client.HTTPSConnection(parts.hostname, parts.port or 443, context=context,
                                       timeout=60)
    target = parts.path + ("?" + parts.query if parts.query else "")
    conn.request("GET", target)
    response = conn.getresponse()
    response.read()
    return response.status, response.getheader("Location")


def main():
    log, urls = sys.argv[1], sys.argv[2:]
    for url in urls:
        record(log, {"url": url})
        parts = urllib.parse.urlsplit(url)
        query = urllib.parse.parse_qs(parts.query)
        if parts.scheme == "https" and parts.path == "/api/auth/cognito/login" \
                and "app_challenge" in query:
            try:
                status, location = sign_in(url)
            except (OSError, http.client.HTTPException) as e:
                record(log, {"sign_in_error": str(e)})
                continue
            entry = {"sign_in_status": status, "location": location}
            # With a ".hold" file beside the log the test delivers the callback itself.
            hold = os.path.exists(log + ".hold")
            if location and location.startswith("pemvira:") and not hold:
                done = subprocess.run(["gio", "open", location], capture_output=True,
                                      text=True, timeout=20)
                entry.update(gio_open=location, gio_rc=done.returncode,
                             gio_stderr=done.stderr[-2000:])
            record(log, entry)


if __name__ == "__main__":
    main()
