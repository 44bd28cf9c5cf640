#!/usr/bin/python3
"""End-to-end suite of the Linux desktop application.

    e2e.py --app BUILD/src/main/pemvira-desktop [--bad-url-app OTHER_BUILD/...] [--group G]...

Runs as root. It re-runs itself in three stages:
  outer    checks the tools and starts the next stage in new mount, network and PID namespaces
           (everything started inside ends with the namespace);
  net      loopback and a veth pair up, a throwaway CA and server certificate, /etc/hosts and the
           CA bundle bind-mounted, then a virtual display and a session bus around the last stage;
  session  the stand-in, a private PulseAudio, the user's folders and the browser stand-in, then
           the scenarios, one application process (or more) each.

--demo starts the same setting and the application on the stand-in's home page instead of the
scenarios (demo.sh).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from harness import certs, hosts  # noqa: E402

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
STAGE = "PEMVIRA_E2E_STAGE"
TOOLS = ["unshare", "ip", "mount", "openssl", "xvfb-run", "dbus-run-session", "pulseaudio",
         "pactl", "paplay", "gio", "xdotool", "gst-launch-1.0"]
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# Builds other than the e2e one that some scenarios need (--<name>-app).
OTHER_BUILDS = ("bad_url", "http", "port")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--app", required=True, help="the application built with the e2e preset")
    p.add_argument("--bad-url-app", help="a build whose PEMVIRA_APP_URL does not parse")
    p.add_argument("--http-app", help="a build whose base URL is http://" + hosts.APP
                   + " (production origin unchanged)")
    p.add_argument("--port-app", help="a build whose base URL is https://" + hosts.APP
                   + ":8443 (production origin unchanged)")
    p.add_argument("--group", action="append", help="run only these groups (repeatable)")
    p.add_argument("--scenario", action="append", help="run only these scenarios")
    p.add_argument("--work", help="folder for logs (default: a temporary folder, removed)")
    p.add_argument("--timeout", type=int, default=900, help="bound of the whole run, seconds")
    p.add_argument("--demo", action="store_true", help="start the demo instead of the suite")
    p.add_argument("--screenshot", help="demo: where to write the window's screenshot")
    p.add_argument("--headless", action="store_true", help="demo: under Xvfb even with DISPLAY")
    p.add_argument("--list", action="store_true", help="list the scenarios and exit")
    p.add_argument("--exec", dest="exec_command",
                   help="run this shell command in the isolated session instead (debugging)")
    return p.parse_args()


# ---- stage 1: outside -------------------------------------------------------------------------

def outer(args):
    if args.list:
        from scenarios import SCENARIOS
        for group, name, _ in SCENARIOS:
            print("%-12s %s" % (group, name))
        return 0
    if os.geteuid() != 0:
        print("e2e: must run as root (network and mount namespaces)", file=sys.stderr)
        return 2
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("e2e: missing tools: %s (scripts/setup.sh installs them)" % " ".join(missing),
              file=sys.stderr)
        return 2
    if not os.access(args.app, os.X_OK):
        print("e2e: not an executable: %s" % args.app, file=sys.stderr)
        return 2
    for key in OTHER_BUILDS:
        path = getattr(args, key + "_app")
        if path and not os.access(path, os.X_OK):
            print("e2e: no executable at %s; the scenarios that need it are skipped" % path)

    keep = args.work is not None
    work = os.path.abspath(args.work) if keep else tempfile.mkdtemp(prefix="pemvira-e2e.")
    if keep:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    # Sockets live here, and their paths must stay short.
    runtime = tempfile.mkdtemp(prefix="pemvira-e2e-rt.", dir="/tmp")
    env = dict(os.environ, **{STAGE: "net", "PEMVIRA_E2E_WORK": work,
                              "PEMVIRA_E2E_RUNTIME": runtime})
    command = ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--kill-child",
               "--", PYTHON, os.path.abspath(__file__), *sys.argv[1:]]
    if args.demo and not args.headless and os.environ.get("DISPLAY"):
        env["PEMVIRA_E2E_DISPLAY"] = os.environ["DISPLAY"]
    try:
        done = subprocess.run(command, env=env, timeout=None if args.demo else args.timeout)
        rc = done.returncode
    except subprocess.TimeoutExpired:
        print("e2e: the run exceeded %d s and was ended" % args.timeout, file=sys.stderr)
        rc = 124
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    if keep:
        print("e2e: logs in %s" % work)
    return rc


# ---- stage 2: the private network -------------------------------------------------------------

def run(*command):
    subprocess.run(command, check=True)


def net(args):
    work = os.environ["PEMVIRA_E2E_WORK"]
    run("ip", "link", "set", "lo", "up")
    # WebKit's resolver asks only for address families that a non-loopback interface has.
    run("ip", "link", "add", "pv0", "type", "veth", "peer", "name", "pv1")
    run("ip", "addr", "add", "192.0.2.1/24", "dev", "pv0")
    run("ip", "link", "set", "pv0", "up")
    run("ip", "link", "set", "pv1", "up")

    etc = os.path.join(work, "etc")
    os.makedirs(etc, exist_ok=True)
    ca, _, _ = certs.make(os.path.join(work, "certs"))
    hosts_file = os.path.join(etc, "hosts")
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for host in hosts.ALL:
            f.write("127.0.0.1 %s\n" % host)
    bundle = os.path.join(etc, "ca-certificates.crt")
    with open(bundle, "wb") as out:
        with open(CA_BUNDLE, "rb") as f:
            out.write(f.read())
        with open(ca, "rb") as f:
            out.write(b"\n" + f.read())
    run("mount", "--bind", hosts_file, "/etc/hosts")
    run("mount", "--bind", bundle, CA_BUNDLE)

    env = dict(os.environ, **{STAGE: "session"})
    command = ["dbus-run-session", "--", PYTHON, os.path.abspath(__file__), *sys.argv[1:]]
    if os.environ.get("PEMVIRA_E2E_DISPLAY"):
        env["DISPLAY"] = os.environ["PEMVIRA_E2E_DISPLAY"]
    else:
        command = ["xvfb-run", "-a", "-e", os.path.join(work, "xvfb.log"), "-s",
                   "-screen 0 1600x1000x24 -nolisten tcp", *command]
    # The session bus and its services talk on standard error; keep that out of the report
    # unless the run failed.
    log = os.path.join(work, "session.stderr")
    with open(log, "wb") as err:
        rc = subprocess.run(command, env=env, stderr=err).returncode
    if rc:
        with open(log, encoding="utf-8", errors="replace") as f:
            tail = f.read()[-6000:]
        print("--- standard error of the session (%s) ---\n%s" % (log, tail), flush=True)
    return rc


# ---- stage 3: the session ---------------------------------------------------------------------

class _Timeout(Exception):
    pass


def _alarm(signum, frame):
    raise _Timeout()


def session_stage(args):
    from harness.session import Session, Failure

    work = os.environ["PEMVIRA_E2E_WORK"]
    binaries = {"app": os.path.abspath(args.app)}
    for key in OTHER_BUILDS:
        path = getattr(args, key + "_app")
        if path and os.access(path, os.X_OK):
            binaries[key] = os.path.abspath(path)
    session = Session(work, os.path.join(os.environ["PEMVIRA_E2E_RUNTIME"], "rt"), binaries,
                      REPO, [os.path.join(work, "certs", n)
                             for n in ("ca.pem", "server.pem", "server.key")])
    try:
        if args.exec_command:
            return subprocess.run(["bash", "-c", args.exec_command],
                                  env=dict(session.env, PEMVIRA_APP=binaries["app"])).returncode
        if args.demo:
            from harness import demo
            return demo.run(session, args.screenshot,
                            interactive=bool(os.environ.get("PEMVIRA_E2E_DISPLAY")))
        from scenarios import SCENARIOS
        selected = [(g, n, f) for g, n, f in SCENARIOS
                    if (not args.group or g in args.group)
                    and (not args.scenario or n in args.scenario)]
        signal.signal(signal.SIGALRM, _alarm)
        failed = []
        for group, name, func in selected:
            if getattr(func, "needs", None) and func.needs not in binaries:
                print("SKIP %s/%s (no --%s build given)" % (group, name,
                                                           func.needs.replace("_", "-")))
                continue
            started = time.monotonic()
            session.begin(name)
            signal.alarm(getattr(func, "timeout", 120))
            try:
                func(session)
                outcome = None
            except Failure as e:
                outcome = str(e)
            except _Timeout:
                outcome = "timed out after %d s" % getattr(func, "timeout", 120)
            except Exception:
                outcome = traceback.format_exc()
            finally:
                signal.alarm(0)
            if outcome is None:
                outcome = _stderr_faults(session)
            spent = time.monotonic() - started
            if outcome is None:
                print("PASS %s/%s (%.1f s)" % (group, name, spent), flush=True)
            else:
                failed.append(name)
                print("FAIL %s/%s (%.1f s)\n  %s" % (group, name, spent,
                                                     outcome.replace("\n", "\n  ")), flush=True)
                _diagnose(session)
            session.end()
        print("%d of %d scenarios passed" % (len(selected) - len(failed), len(selected)))
        return 1 if failed else 0
    finally:
        session.close()


def _stderr_faults(session):
    """A GLib critical in the application's standard error is a programming fault."""
    for app in session.apps:
        lines = [l for l in app.stderr().splitlines() if "-CRITICAL **" in l]
        if lines:
            return "the application logged critical warnings:\n" + "\n".join(lines[:10])
    return None


def _diagnose(session):
    def show(title, text, limit=4000):
        text = text.strip()
        if text:
            print("  --- %s ---\n  %s" % (title, text[-limit:].replace("\n", "\n  ")))

    for app in session.apps:
        show("stderr of %s" % " ".join(["pemvira-desktop", *app.args]), app.stderr())
    show("requests", "\n".join("%s %s://%s:%d%s" % (r["method"], r["scheme"], r["host"],
                                                    r["port"], r["path"])
                               for r in session.server.requests))
    show("page reports", "\n".join("%s %s %s" % (r["name"], r.get("href"), r.get("value"))
                                   for r in session.server.reports))
    show("browser", "\n".join(map(str, session.browser_entries())))
    show("launches", "\n".join(map(str, session.launches())))


def main():
    args = parse_args()
    stage = os.environ.get(STAGE)
    if stage == "net":
        return net(args)
    if stage == "session":
        return session_stage(args)
    return outer(args)


if __name__ == "__main__":
    sys.exit(main())
