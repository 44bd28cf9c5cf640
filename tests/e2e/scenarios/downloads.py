"""Downloads: a server attachment, and what <a download> of a page's own blob: and data:
documents gives, land in the user's download folder under unique names with a notification;
a hostile name stays inside the folder; a page of another origin gets no download."""

import os
import subprocess

from harness import hosts
from harness.session import check

from . import scenario
from .common import APP, go, loaded_at, settle

# <a download> of a document that the page made, clicked by the page's script.
_SAVE = """
const url = %s === 'blob' ? URL.createObjectURL(new Blob([%s], {type: 'text/plain'}))
                           : 'data:text/plain;charset=utf-8,' + encodeURIComponent(%s);
const a = document.createElement('a');
a.href = url; a.download = %s;
document.body.append(a);
a.click();
return true;
"""


def _save(page, kind, name, body):
    q = lambda v: repr(v)  # noqa: E731  (Python's repr of these strings is valid JavaScript)
    page.run(_SAVE % (q(kind), q(body), q(body), q(name)))


def _files(folder):
    if not os.path.isdir(folder):
        return {}
    out = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            out[name] = f.read()
    return out


@scenario("downloads", timeout=150)
def downloads_land_in_the_download_folder_with_a_notification(s):
    home = s.env["HOME"]
    folder = os.path.join(home, "受け取り")
    dirs = os.path.join(s.paths["config"], "user-dirs.dirs")
    with open(dirs, "w", encoding="utf-8") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/受け取り"\n')
    notifications = os.path.join(s.scenario_dir, "notifications.log")
    with open(notifications, "wb") as log:
        monitor = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdout=log, stderr=subprocess.DEVNULL, env=s.env)
    try:
        app, loaded = s.start_app()
        page = s.page()
        s.server.override(hosts.APP, "/files/minutes.txt", "attachment",
                          ("minutes.txt", "議事録"), times=2)
        for count in (1, 2):
            page.navigate(APP + "/files/minutes.txt")
            check(s.wait_until(lambda: app.stderr().count("[pemvira] downloaded ") == count,
                               timeout=30), "the attachment was not downloaded",
                  app.stderr()[-2000:])
        _save(page, "blob", "transcript.txt", "文字起こし")
        _save(page, "data", "data.txt", "データ")
        _save(page, "blob", "../../.bashrc", "hostile")
        check(s.wait_until(lambda: app.stderr().count("[pemvira] downloaded ") == 5, timeout=30),
              "not every download finished", app.stderr()[-2000:])

        files = _files(folder)
        check({k: v for k, v in files.items() if v != "hostile"} == {
            "minutes.txt": "議事録", "minutes (1).txt": "議事録",
            "transcript.txt": "文字起こし", "data.txt": "データ"},
            "unexpected files in the download folder", files)
        hostile = [k for k, v in files.items() if v == "hostile"]
        check(len(hostile) == 1 and not hostile[0].startswith("."),
              "the hostile name did not land as a plain file in the folder", hostile)
        check(not os.path.exists(os.path.join(home, ".bashrc"))
              and not os.path.exists(os.path.join(os.path.dirname(home), ".bashrc")),
              "a file was written outside the download folder")
        # The page stayed, and nothing went to the browser or through the navigation policy.
        check(page.run("return e2e.pageId;") == loaded["pageId"], "the page was replaced")
        check(s.browser_urls() == [], "a download went to the browser", s.browser_urls())

        check(s.wait_until(lambda: open(notifications, encoding="utf-8", errors="replace")
                           .read().count("ダウンロードしました") >= 5, timeout=30),
              "not every download was announced on the session bus",
              open(notifications, encoding="utf-8", errors="replace").read()[-2000:])

        # The notification's button: the application's action opens the folder.
        subprocess.run(["gdbus", "call", "--session", "--dest", "jp.pemvira.desktop",
                        "--object-path", "/jp/pemvira/desktop", "--method",
                        "org.gtk.Actions.Activate", "open-download-folder", "[]", "{}"],
                       check=True, env=s.env, stdout=subprocess.DEVNULL)
        # GIO hands a local folder to the file manager's entry as a path.
        check(s.wait_browser(lambda u: u in (folder, "file://" + folder)),
              "the folder was not opened", s.browser_urls())

        # A page of another origin (a sign-in page, which stays in the window) gets no download.
        other = "https://%s/login" % hosts.COGNITO_DOMAIN
        since = go(s, page, other)
        loaded_at(s, other, since)
        _save(s.page("https://" + hosts.COGNITO_DOMAIN), "blob", "theirs.txt", "theirs")
        check(s.wait_until(lambda: "[pemvira] refused a download" in app.stderr(), timeout=30),
              "the download of another origin's page was not refused", app.stderr()[-2000:])
        settle()
        check("theirs.txt" not in _files(folder), "another origin's download was saved")
    finally:
        monitor.terminate()
        monitor.wait(5)
        os.remove(dirs)
