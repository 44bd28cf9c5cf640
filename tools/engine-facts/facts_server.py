"""The pages of the engine-facts probe, on three loopback origins (loopback http is potentially
trustworthy, so the engine puts fetch metadata on it as on https):
  the page         http://127.0.0.1:8001  (the "application")
  another site     http://127.0.0.2:8002
  the same site    http://127.0.0.1:8003  (another origin: another port)
/s/NAME is the top page of case NAME, /f/NAME a frame's page. Every request is printed with its
method, body and fetch metadata."""

import http.server
import socketserver
import threading

APP = "http://127.0.0.1:8001"
OTHER = "http://127.0.0.2:8002"
SAME_SITE = "http://127.0.0.1:8003"
COVER = "style='position:fixed;inset:0;width:100%;height:100%;border:0'"

TOP = {
    # a frame of another site (or of the same site) moves the top document without a click
    "steer": "<iframe src='%s/f/steer'></iframe>" % OTHER,
    "steer-same-site": "<iframe src='%s/f/steer'></iframe>" % SAME_SITE,
    # frames in a closed and an open shadow tree
    "shadow": "<div id=h></div><script>"
              "const f = document.createElement('iframe'); f.src = '%s/f/plain';"
              " document.getElementById('h').attachShadow({mode: 'closed'}).append(f);"
              " const g = document.createElement('iframe'); g.src = '%s/f/plain';"
              " document.body.append(document.createElement('div'));"
              " document.body.lastChild.attachShadow({mode: 'open'}).append(g);</script>"
              % (OTHER, SAME_SITE),
    # the page's own navigation by script, its form POST through a 307, beside a frame
    "page-navigates": "<iframe src='%s/f/plain'></iframe><script>"
                      "setTimeout(() => { location.href = '/next'; }, 800);</script>" % OTHER,
    "page-leaves": "<iframe src='%s/f/plain'></iframe><script>"
                   "setTimeout(() => { location.href = '%s/x'; }, 800);</script>" % (OTHER, OTHER),
    "post-307": "<iframe src='%s/f/plain'></iframe><form method=post action='/r307'>"
                "<input name=x value=1></form><script>"
                "setTimeout(() => document.forms[0].submit(), 800);</script>" % OTHER,
    # a frame of another site downloads a data: address without a click
    "download": "<iframe src='%s/f/download'></iframe>" % OTHER,
    "download-detached": "<iframe src='%s/f/download-detached'></iframe>" % OTHER,
    "download-octet": "<iframe src='%s/f/download-octet'></iframe>" % OTHER,
    "download-nested": "<iframe src='%s/f/download-nested'></iframe>" % OTHER,
    # the page's own data: and blob: downloads, after a click (run.sh --click) and after an await
    # that follows it
    "own-data-click": "<div %s onclick=\"const a = document.createElement('a');"
                      " a.download = 'x.txt'; a.href = 'data:text/plain,own'; a.click();\">"
                      "click</div>" % COVER,
    "own-data-await": "<div %s onclick=\"(async () => { await fetch('/f/plain');"
                      " const a = document.createElement('a'); a.download = 'x.txt';"
                      " a.href = 'data:text/plain,awaited'; a.click(); })();\">click</div>"
                      % COVER,
    "own-blob-await": "<div %s onclick=\"(async () => { await fetch('/f/plain');"
                      " const a = document.createElement('a'); a.download = 'x.txt';"
                      " a.href = URL.createObjectURL(new Blob(['blob']));"
                      " a.click(); })();\">click</div>" % COVER,
    "own-data-frame": "<iframe src='/f/download'></iframe>",
    # a page the page itself left for the next one, which holds a frame of another site that
    # goes back (on its own; or on a click, run.sh --click), or the page's own back button
    "history": "<script>onload = () => setTimeout(() => { location.href = '/s/history-frame'; },"
               " 300);</script>",
    "history-frame": "<iframe %s src='%s/f/history-back'></iframe>" % (COVER, OTHER),
    "history-frame-click": "<script>onload = () => setTimeout(() => {"
                           " location.href = '/s/history-clicked-frame'; }, 300);</script>",
    "history-clicked-frame": "<iframe %s src='%s/f/history-back-click'></iframe>" % (COVER, OTHER),
    "history-click": "<script>onload = () => setTimeout(() => { location.href = '/s/history-own';"
                     " }, 300);</script>",
    "history-own": "<iframe src='%s/f/plain'></iframe><div %s onclick='history.back()'>back"
                   "</div>" % (OTHER, COVER),
    # microphone: delegated and undelegated frames of other origins, a same-origin frame
    "microphone": "<iframe allow=microphone src='%s/f/plain'></iframe>"
                  "<iframe src='%s/f/plain'></iframe><iframe src='/f/plain'></iframe>"
                  % (OTHER, SAME_SITE),
    # a frame removed from the page
    "remove": "<script>const f = document.createElement('iframe'); f.src = '%s/f/plain';"
              " document.body.append(f); setTimeout(() => { f.remove();"
              " console.log('removed'); }, 1000);</script>" % OTHER,
    # a frame that covers the page and acts on a click (run.sh --click)
    "click-own-site": "<iframe %s src='%s/f/click-own-site'></iframe>" % (COVER, OTHER),
    "click-app": "<iframe %s src='%s/f/click-app'></iframe>" % (COVER, OTHER),
    "click-blank": "<iframe %s src='%s/f/click-blank'></iframe>" % (COVER, OTHER),
    "click-mail": "<iframe %s src='%s/f/click-mail'></iframe>" % (COVER, OTHER),
}

FRAME = {
    "plain": "a frame",
    "steer": "<script>setTimeout(() => { top.location = '%s/settings?from=frame'; }, 500)"
             "</script>" % APP,
    "download": "<script>setTimeout(() => { const a = document.createElement('a');"
                " a.download = 'x.txt'; a.href = 'data:text/plain,hello';"
                " document.body.append(a); a.click(); }, 500)</script>",
    "download-detached": "<script>setTimeout(() => { const a = document.createElement('a');"
                         " a.download = 'x.txt'; a.href = 'data:text/plain,detached'; a.click();"
                         " }, 500)</script>",
    "download-octet": "<script>setTimeout(() => {"
                      " location.href = 'data:application/octet-stream,octet'; }, 500)</script>",
    "download-nested": "<script>setTimeout(() => { const f = document.createElement('iframe');"
                       " f.src = 'data:application/octet-stream,nested';"
                       " document.body.append(f); }, 500)</script>",
    "history-back": "<script>setTimeout(() => history.back(), 1500);</script>back",
    "history-back-click": "<script>addEventListener('click', () => history.back());</script>back",
    "click-own-site": "<script>addEventListener('click', () => {"
                      " top.location = '%s/own-site'; })</script>click" % OTHER,
    "click-app": "<script>addEventListener('click', () => {"
                 " top.location = '%s/settings?clicked'; })</script>click" % APP,
    "click-blank": "<script>addEventListener('click', () => {"
                   " top.location = 'about:blank'; })</script>click",
    "click-mail": "<script>addEventListener('click', () => {"
                  " top.location = 'mailto:x@example.test'; })</script>click",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        print("SERVER %s %s:%s %s body=%r dest=%s site=%s user=%s referer=%s" % (
            self.command, *self.server.server_address, self.path, body,
            self.headers.get("Sec-Fetch-Dest"), self.headers.get("Sec-Fetch-Site"),
            self.headers.get("Sec-Fetch-User"), self.headers.get("Referer")), flush=True)
        path = self.path.split("?")[0]
        if path == "/r307":
            self.send_response(307)
            self.send_header("Location", "/saved")
            self.end_headers()
            return
        parts = path.split("/")
        content = "page " + path
        if len(parts) == 3 and parts[1] == "s":
            content = TOP.get(parts[2], content)
        elif len(parts) == 3 and parts[1] == "f":
            content = FRAME.get(parts[2], content)
        html = ("<!doctype html><meta charset=utf-8><body>%s</body>" % content).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(html)))
        self.end_headers()
        self.wfile.write(html)

    do_GET = do_POST = answer


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


for host, port in [("127.0.0.1", 8001), ("127.0.0.2", 8002), ("127.0.0.1", 8003)]:
    threading.Thread(target=Server((host, port), Handler).serve_forever, daemon=True).start()
threading.Event().wait()
