"""The stand-in web application and sign-in service: HTTPS on 443 and 8443, HTTP on 80.

Every host of the isolated network is served by this one server. It records every request
(method, scheme, host, port, path with query), answers the two sign-in paths the way the real web
application does for the desktop client, and lets the tests run script in any page it served:
each page loads /__harness.js, which reports the page's load and long-polls /__poll for script
to run, posting the outcome to /__result (and files, such as recordings, to /__upload).
"""

import base64
import collections
import hashlib
import html
import http.cookies
import itertools
import json
import os
import secrets
import select
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import hosts, production_site

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(os.path.dirname(HERE), "pages")

LOGIN_PATH = "/api/auth/cognito/login"
EXCHANGE_PATH = "/api/auth/desktop/exchange"
# Where the web application sends a sign-in started in a browser (a web sign-in): the sign-in
# service's authorisation endpoint.
AUTHORIZE = "https://%s/oauth2/authorize" % hosts.COGNITO_DOMAIN
# The signed-in session of the web application (StandIn._serve_session).
SESSION_PREFIX = "/session/"
# The web application's service worker, as production has one: it takes every request of the pages
# it controls and fetches it itself (a cache would answer from it the same way).
SERVICE_WORKER_PATH = "/service-worker.js"
SERVICE_WORKER = """
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (event) => event.respondWith(fetch(event.request)));
"""
SESSION_COOKIE = "pemvira_session"
# The third party whose hidden frame is on every session page (analytics, chat, payment).
SESSION_THIRD_PARTY = "https://%s/widget" % hosts.OTHER


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class Override:
    """A scripted answer for one host and path: a redirect, a page that never finishes, a
    dropped connection. `times` answers, then the ordinary one again. A list of values is
    answered one after the other, once each."""

    def __init__(self, kind, value=None, times=1):
        if isinstance(value, list):
            value, times = list(value), len(value)
        self.kind, self.value, self.times = kind, value, times


class StandIn:
    def __init__(self, cert, key, log_path, bind="127.0.0.1", ports=None):
        self.cert, self.key, self.log_path, self.bind = cert, key, log_path, bind
        self.ports = ports or {443: "https", 8443: "https", hosts.HTTP_PORT: "http"}
        self._lock = threading.Condition()
        self._servers = []
        self._seq = itertools.count(1)
        self._held = threading.Event()
        self.reset()

    # ---- state the tests read -------------------------------------------------------------

    def reset(self):
        with self._lock:
            self.requests = []  # ordinary requests, in arrival order
            self.reports = []  # what pages reported
            self.sign_in_starts = []  # challenge-carrying sign-in starts
            self.exchanges = []  # exchange requests with their checks
            self.uploads = {}  # name -> {"type", "data"} of files that pages posted
            self._codes = {}  # code -> challenge
            self._commands = collections.defaultdict(collections.deque)
            self._handed = {}  # command ID -> (channel, page, command) handed out, no result yet
            self._results = {}
            self._overrides = {}
            self._current = {}  # (origin, frame) -> the page ID that takes commands
            self._held.set()  # releases a page held open by an earlier test
            self._held = threading.Event()
            self.production = False
            self._lock.notify_all()

    def serve_production(self, on=True):
        """Serves the web application as production does (harness/production_site.py)."""
        with self._lock:
            self.production = on

    def override(self, host, path, kind, value=None, times=1):
        with self._lock:
            self._overrides[(host, path)] = Override(kind, value, times)

    def requests_to(self, host=None, path_prefix=None, port=None):
        with self._lock:
            return [r for r in self.requests
                    if (host is None or r["host"] == host)
                    and (port is None or r["port"] == port)
                    and (path_prefix is None or r["path"].startswith(path_prefix))]

    def mark(self):
        with self._lock:
            return len(self.reports)

    def wait_report(self, name, pred=lambda r: True, since=0, timeout=60):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for r in self.reports[since:]:
                    if r["name"] == name and pred(r):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)

    def wait_for(self, pred, timeout=60):
        """Waits until pred() (called under the lock) is true; returns its last value."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                value = pred()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    return value
                self._lock.wait(left)

    def run_script(self, origin, js, frame="top", timeout=60):
        """Runs js (the body of an async function) in the page of `origin`; returns its
        outcome {"ok": bool, "value"|"error": ...}, or None when no page picked it up."""
        cid = secrets.token_hex(8)
        with self._lock:
            self._commands[(origin, frame)].append({"id": cid, "js": js})
            self._lock.notify_all()
        deadline = time.monotonic() + timeout
        with self._lock:
            while cid not in self._results:
                left = deadline - time.monotonic()
                if left <= 0:
                    queue = self._commands[(origin, frame)]
                    for c in list(queue):
                        if c["id"] == cid:
                            queue.remove(c)
                    self._handed.pop(cid, None)
                    return None
                self._lock.wait(left)
            return self._results.pop(cid)

    def release_held_pages(self):
        self._held.set()

    # ---- serving ------------------------------------------------------------------------------

    def start(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        for port, scheme in self.ports.items():
            server = _Server((self.bind, port), _Handler, self, scheme,
                             context if scheme == "https" else None)
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                                      daemon=True)
            thread.start()
            self._servers.append(server)
        return self

    def stop(self):
        self._held.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []

    def note(self, kind, entry):
        """A line in the server's log from the test's side (launches, scenario names)."""
        self._log(kind, dict(entry))

    def _log(self, kind, entry):
        entry = dict(entry, kind=kind, t=round(time.time(), 3))
        with open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    # ---- called by the request handler -------------------------------------------------------

    def _record(self, entry):
        with self._lock:
            entry["seq"] = next(self._seq)
            entry["at"] = time.monotonic()  # when it arrived, for waits that the tests measure
            self.requests.append(entry)
            self._lock.notify_all()
        self._log("request", entry)

    def _take_override(self, host, path):
        with self._lock:
            o = self._overrides.get((host, path))
            if o is None:
                return None
            o.times -= 1
            if o.times <= 0:
                del self._overrides[(host, path)]
            if isinstance(o.value, list):
                return Override(o.kind, o.value.pop(0))
            return o

    def _next_command(self, origin, frame, page, wait, client_waiting):
        # Only the newest page of a channel takes commands: the poll of a page that has just
        # navigated away may still be waiting here, and what it took would be lost. So would a
        # command handed to a poll that the engine has cancelled meanwhile (a navigation of the
        # page that was stopped cancels its loads): client_waiting() says whether it still waits.
        # The engine may still cancel the poll while its answer is on the way: a page runs its
        # commands one at a time, so a page that asks again while a command handed to it has no
        # result never got it (or could not post the result), and gets the same command again;
        # harness.js runs a command once and answers a repeat with the result it already has.
        deadline = time.monotonic() + wait
        key = (origin, frame)
        with self._lock:
            self._current.setdefault(key, page)
            queue = self._commands[key]
            while True:
                if self._current.get(key) == page:
                    command = next((c for k, p, c in self._handed.values()
                                    if k == key and p == page), None)
                    if command is None and queue:
                        command = queue[0]
                    if command is not None:
                        if not client_waiting():
                            return None
                        if queue and queue[0] is command:
                            queue.popleft()
                        self._handed[command["id"]] = (key, page, command)
                        return command
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)

    def _add_result(self, cid, result):
        with self._lock:
            if self._handed.pop(cid, None) is None:
                return  # a repeated answer, or one nobody waits for any more
            self._results[cid] = result
            self._lock.notify_all()

    def _add_report(self, report):
        with self._lock:
            report["seq"] = next(self._seq)
            self.reports.append(report)
            if report.get("name") == "loaded":
                self._current[(report["origin"], report.get("frame"))] = report.get("pageId")
            self._lock.notify_all()
        self._log("report", report)

    def _add_upload(self, name, ctype, data):
        with self._lock:
            self.uploads[name] = {"type": ctype, "data": data}
            self._lock.notify_all()
        self._log("upload", {"name": name, "type": ctype, "size": len(data)})

    def _start_sign_in(self, query):
        challenge = dict(query).get("app_challenge")
        code = secrets.token_urlsafe(12) + "+/="  # characters that the callback must escape
        with self._lock:
            self._codes[code] = challenge
            entry = {"pairs": query, "challenge": challenge, "code": code}
            self.sign_in_starts.append(entry)
            self._lock.notify_all()
        self._log("sign_in_start", entry)
        return code

    def _exchange(self, query):
        pairs = dict(query)
        code, verifier = pairs.get("code"), pairs.get("verifier")
        with self._lock:
            challenge = self._codes.pop(code, None) if code is not None else None
            entry = {
                "pairs": query,
                "code": code,
                "verifier": verifier,
                "code_known": challenge is not None,
                "verifier_matches": bool(challenge and verifier
                                         and challenge_of(verifier) == challenge),
            }
            self.exchanges.append(entry)
            self._lock.notify_all()
        self._log("exchange", entry)
        return entry


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, stand_in, scheme, tls):
        self.stand_in, self.scheme, self.tls = stand_in, scheme, tls
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, not in the accept loop.
        if self.tls is not None:
            try:
                request.settimeout(10)
                request = self.tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
        self.RequestHandlerClass(request, client_address, self)


class _Handler(BaseHTTPRequestHandler):
    server_version = "PemviraStandIn/1"

    def log_message(self, *args):
        pass

    # ---- helpers ----------------------------------------------------------------------------

    @property
    def stand_in(self):
        return self.server.stand_in

    def _where(self):
        host_header = (self.headers.get("Host") or "").lower()
        host = host_header.rsplit(":", 1)[0] if ":" in host_header else host_header
        port = self.server.server_address[1]
        scheme = self.server.scheme
        default = 443 if scheme == "https" else 80
        origin = "%s://%s%s" % (scheme, host, "" if port == default else ":%d" % port)
        return scheme, host, port, origin

    def _send(self, status, body=b"", ctype="text/html; charset=utf-8", headers=(),
              cacheable=False):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        if not cacheable:
            self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    # ---- dispatch ---------------------------------------------------------------------------

    def do_GET(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def _dispatch(self):
        try:
            self._serve()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            pass

    def _serve(self):
        scheme, host, port, origin = self._where()
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        query = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        if path.startswith("/__"):
            return self._serve_internal(path, query, origin)

        entry = {"method": self.command, "scheme": scheme, "host": host, "port": port,
                 "path": self.path, "dest": self.headers.get("Sec-Fetch-Dest")}
        if self.command == "POST":
            # Read before answering (unread, it would reset the connection), and kept.
            entry["body"] = self._body().decode("utf-8", "replace")
        self.stand_in._record(entry)

        override = self.stand_in._take_override(host, path)
        if override is not None:
            return self._serve_override(override)
        if host == hosts.APP and scheme == "https" and port == 443:
            if path == SERVICE_WORKER_PATH:
                return self._send(200, SERVICE_WORKER, "text/javascript; charset=utf-8")
            if path == LOGIN_PATH:
                return self._sign_in_start(query)
            if path == EXCHANGE_PATH:
                result = self.stand_in._exchange(query)
                ok = result["code_known"] and result["verifier_matches"]
                return self._send(200 if ok else 400, page(
                    "サインイン完了" if ok else "サインイン失敗", host, self.path,
                    "<p class=lead>%s</p>" % ("デスクトップアプリでサインインしました。" if ok
                                              else "コードまたは verifier が一致しません。")))
        if self.stand_in.production:
            served = production_site.answer(host, port, path)
            if served is not None and served[0] == "json":
                return self._send(200, json.dumps(served[1]), "application/json")
            if served is not None:
                return self._send(200, page(served[1], host, self.path, served[2]),
                                  cacheable=True)
        if host == hosts.APP and scheme == "https" and port == 443 \
                and path.startswith(SESSION_PREFIX):
            return self._serve_session(path, query)
        self._send(200, page_for(host, port, self.path))

    def _sign_in_start(self, query):
        """As the web application does: with the desktop client's pairs, the desktop sign-in
        (its code goes to the application's URL scheme); without them a web sign-in, sent to the
        sign-in service's authorisation endpoint."""
        pairs = dict(query)
        if pairs.get("client") == "desktop" and "app_challenge" in pairs:
            code = self.stand_in._start_sign_in(query)
            location = "pemvira://auth/callback?" + urllib.parse.urlencode({"code": code})
            return self._send(302, "", headers=[("Location", location)])
        web = AUTHORIZE + "?" + urllib.parse.urlencode({
            "response_type": "code", "client_id": "pemvira-web",
            "redirect_uri": hosts.APP_ORIGIN + "/api/auth/cognito/callback"})
        return self._send(302, "", headers=[("Location", web)])

    def _serve_session(self, path, query):
        """The web application's session as a production server keeps it: an HttpOnly cookie
        with Max-Age set at sign-in, read back by /session/whoami, on pages that carry a hidden
        frame of a third party (session_page)."""
        q = dict(query)
        if path == SESSION_PREFIX + "sign-in":
            cookie = "%s=%s; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax" % (
                SESSION_COOKIE, q.get("token", ""))
            return self._send(200, session_page(self.path, q), headers=[("Set-Cookie", cookie)])
        if path == SESSION_PREFIX + "whoami":
            jar = http.cookies.SimpleCookie(self.headers.get("Cookie") or "")
            value = jar[SESSION_COOKIE].value if SESSION_COOKIE in jar else None
            return self._send(200, json.dumps({"session": value}), "application/json")
        return self._send(200, session_page(self.path, q))

    def _serve_override(self, o):
        if o.kind == "redirect":  # value: the location, or (status, location)
            status, location = o.value if isinstance(o.value, tuple) else (302, o.value)
            return self._send(status, "", headers=[("Location", location)])
        if o.kind == "status":  # value: the status, or (status, [(header, value), ...])
            status, headers = o.value if isinstance(o.value, tuple) else (o.value, [])
            return self._send(status, page("HTTP %d" % status, "", self.path, ""),
                              headers=headers)
        if o.kind == "attachment":
            name, body = o.value
            return self._send(200, body, "text/plain; charset=utf-8", headers=[
                ("Content-Disposition", 'attachment; filename="%s"' % name)])
        if o.kind == "drop":
            self.close_connection = True
            self.connection.close()
            return None
        if o.kind == "hold":
            # A page whose script runs at once but whose load never finishes: the body has no
            # length and the connection stays open until the test lets go of it.
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(("<!doctype html><meta charset=utf-8><title>loading</title>"
                              "<script>%s</script><p>loading" % o.value).encode("utf-8"))
            self.wfile.write(b" " * 4096)  # past any parser buffering
            self.wfile.flush()
            self.stand_in._held.wait(60)
            self.close_connection = True
            return None
        raise ValueError(o.kind)

    def _client_waiting(self):
        # A client waiting for its answer sends nothing more; a connection that has become
        # readable was closed (or is being closed) by the client.
        readable, _, _ = select.select([self.connection], [], [], 0)
        return not readable

    def _serve_internal(self, path, query, origin):
        q = dict(query)
        if path == "/__harness.js":
            with open(os.path.join(PAGES, "harness.js"), "rb") as f:
                return self._send(200, f.read(), "text/javascript; charset=utf-8")
        if path == "/__page.css":
            with open(os.path.join(PAGES, "page.css"), "rb") as f:
                return self._send(200, f.read(), "text/css; charset=utf-8")
        if path == "/__poll":
            command = self.stand_in._next_command(origin, q.get("frame", "top"),
                                                  q.get("page", ""), 1.5, self._client_waiting)
            if command is None:
                return self._send(204)
            return self._send(200, json.dumps(command), "application/json")
        if path == "/__result" and self.command == "POST":
            data = json.loads(self._body() or b"{}")
            self.stand_in._add_result(data.get("id"), data.get("result"))
            return self._send(204)
        if path == "/__upload" and self.command == "POST":
            self.stand_in._add_upload(q.get("name", ""), self.headers.get("Content-Type", ""),
                                      self._body())
            return self._send(204)
        if path == "/__report" and self.command == "POST":
            data = json.loads(self._body() or b"{}")
            data["origin"] = origin
            self.stand_in._add_report(data)
            return self._send(204)
        return self._send(404, "not found", "text/plain")


def page(title, host, target, content):
    return """<!doctype html>
<html lang=ja><head><meta charset=utf-8>
<meta name=viewport content="width=device-width">
<title>{title}</title>
<link rel=stylesheet href="/__page.css">
<script src="/__harness.js"></script>
</head><body>
<header><span class=logo>PEMVIRA</span><span class=where>{where}</span></header>
<main><h1>{title}</h1>{content}</main>
</body></html>
""".format(title=html.escape(title), where=html.escape(host + target), content=content)


def page_for(host, port, target):
    """The ordinary page of any host: the web application's home and its other pages, or a
    page of the sign-in service or of an unrelated site."""
    path = urllib.parse.urlsplit(target).path
    if host == hosts.APP and port == 443:
        if path == "/login":
            return page("サインイン", host, target,
                        "<p class=lead>ブラウザでサインインします。</p>"
                        "<p><a class=button id=sign-in href='%s?next=%%2Fhome'>サインイン</a></p>"
                        % LOGIN_PATH)
        if path == "/settings":
            return page("設定", host, target, "<p class=lead>設定ページです。</p>")
        return page("PEMVIRA 会議録音", host, target, HOME_CONTENT)
    if host.endswith(hosts.COGNITO_DOMAIN) or host.endswith(hosts.AUTH_DOMAIN):
        return page("サインイン (stand-in)", host, target,
                    "<p class=lead>サインインサービスの代わりのページです。</p>")
    return page("Other site", host, target, "<p class=lead>An unrelated site.</p>")


HOME_CONTENT = """
<p class=lead>会議の音声（スピーカーの音とマイク）を一つの入力デバイスで録音します。</p>
<section class=card>
  <h2>録音デバイス</h2>
  <div class=row>
    <button id=start>録音デバイスを用意</button>
    <button id=stop>片付ける</button>
    <a class=button href="/login">サインイン</a>
    <a class=button href="/settings">設定</a>
  </div>
  <pre id=out>—</pre>
  <div class=meters><label>ch1 マイク <meter id=m1 min=-90 max=0 value=-90></meter></label>
  <label>ch2 システム音声 <meter id=m2 min=-90 max=0 value=-90></meter></label></div>
</section>
<script>
document.getElementById("start").onclick = () => window.e2e.demoStart();
document.getElementById("stop").onclick = () => window.e2e.demoStop();
</script>
"""


def session_page(target, query):
    """A page of the signed-in web application: a hidden frame of a third party, as its scripts
    put on every page, and with ?delegate=<allow value> a frame of another origin (port 8443) that
    the page hands that value to."""
    frames = ('<iframe src="%s" width=1 height=1 tabindex=-1 aria-hidden=true '
              'style="position:absolute;left:-100px;border:0"></iframe>'
              % html.escape(SESSION_THIRD_PARTY))
    if "delegate" in query:
        frames += ('<iframe src="https://%s:8443/delegated" allow="%s" width=300 height=80>'
                   '</iframe>' % (hosts.APP, html.escape(query["delegate"])))
    return page("PEMVIRA 会議録音", hosts.APP, target,
                "<p class=lead>サインイン済みのページです。</p>" + frames)
