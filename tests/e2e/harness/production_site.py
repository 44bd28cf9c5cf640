"""The stand-in web application as it behaves in production, for the groups that play it.

A real single-page web application loads third-party scripts (payment, captcha, chat,
analytics), and each puts a hidden frame of its own site on every page, without any `allow`
attribute. It navigates by script from its click handlers, sometimes only after a request of its
own has come back. This module is the one place of those pieces: the stand-in serves them while
a scenario has turned `StandIn.serve_production(True)` on (the ordinary pages stay as they are
otherwise), and scenarios read the element IDs and addresses from here.

Pages of the production application are cacheable (no `Cache-Control: no-store`), as the real
service's are, so that the engine may keep them for going back.
"""

import html
import json

from . import hosts

APP = hosts.APP_ORIGIN
THIRD_PARTY_ORIGIN = "https://" + hosts.THIRD_PARTY
# The hidden frame a third-party script adds to every page of the application.
THIRD_PARTY_FRAME = THIRD_PARTY_ORIGIN + "/widget/frame"
HELP = "https://%s/help" % hosts.OTHER
LOGIN_PATH = "/api/auth/cognito/login"
SIGN_IN_START = LOGIN_PATH + "?next=%2Fhome"
# A small same-origin frame of the application's own that starts the sign-in from inside it.
SIGN_IN_FRAME = "/embed/sign-in"
# A page of the application the home page links to (the page one goes back from).
MEETINGS = "/meetings"

# The clickable elements of the home page, by ID: what each does when clicked.
BUTTONS = {
    "help-link": "a link to the help site of another origin",
    "help-script": "location.href = HELP in the click handler",
    "sign-in-assign": "location.assign(SIGN_IN_START) in the click handler",
    "sign-in-after-await": "awaits a request of the application, then location.assign",
    "sign-in-replace": "location.replace(SIGN_IN_START)",
    "sign-in-open-self": "window.open(SIGN_IN_START, '_self')",
    "meetings-script": "location.href = MEETINGS",
    "meetings-link": "a link to MEETINGS",
}


def third_party_frame_tag():
    """The hidden frame, as an analytics or chat script leaves it in the page."""
    return ('<iframe class=third-party src="%s" title="" aria-hidden=true tabindex=-1 '
            'style="position:absolute;width:1px;height:1px;border:0;left:-10px;top:-10px">'
            '</iframe>' % html.escape(THIRD_PARTY_FRAME))


_HOME = """
<p class=lead>本番と同じ振る舞いのページです（第三者のフレーム、スクリプトによる遷移）。</p>
<section class=card>
  <div class=row>
    <a class=button id=help-link href="{help}">ヘルプ (リンク)</a>
    <button id=help-script>ヘルプ (スクリプト)</button>
    <button id=sign-in-assign>サインイン</button>
    <button id=sign-in-after-await>サインイン (確認後)</button>
    <button id=sign-in-replace>サインイン (replace)</button>
    <button id=sign-in-open-self>サインイン (open _self)</button>
    <button id=meetings-script>会議一覧 (スクリプト)</button>
    <a class=button id=meetings-link href="{meetings}">会議一覧</a>
  </div>
  <iframe id=sign-in-frame src="{frame}" style="width:320px;height:90px;border:1px solid #ccd">
  </iframe>
</section>
<script>
const on = (id, fn) => document.getElementById(id).addEventListener("click", fn);
on("help-script", () => {{ location.href = {help_js}; }});
on("sign-in-assign", () => {{ location.assign({start_js}); }});
on("sign-in-after-await", async () => {{
  const answer = await fetch("/api/session", {{cache: "no-store"}});
  await answer.text();
  location.assign({start_js});
}});
on("sign-in-replace", () => {{ location.replace({start_js}); }});
on("sign-in-open-self", () => {{ window.open({start_js}, "_self"); }});
on("meetings-script", () => {{ location.href = {meetings_js}; }});
</script>
"""

_SIGN_IN_FRAME = """
<button id=frame-sign-in style="position:fixed;inset:0;width:100%;height:100%">サインイン</button>
<script>
document.getElementById("frame-sign-in").addEventListener("click", () => {{
  top.location = {start_js};
}});
</script>
"""


def _js(text):
    return json.dumps(text)


def home_content():
    return _HOME.format(help=html.escape(HELP), meetings=html.escape(MEETINGS),
                        frame=html.escape(SIGN_IN_FRAME), help_js=_js(HELP),
                        start_js=_js(SIGN_IN_START), meetings_js=_js(MEETINGS))


def answer(host, port, path):
    """What the production application answers at host, port and path: ("page", title, content)
    for a page, ("json", value) for an answer of its API, or None where the ordinary stand-in
    answer stands (the sign-in paths, the harness)."""
    if host == hosts.THIRD_PARTY:
        return "page", "widget", "<p>third-party widget</p>"
    if host != hosts.APP or port != 443:
        return None
    if path == "/api/session":
        return "json", {"signed_in": False}
    if path == SIGN_IN_FRAME:
        return "page", "sign-in widget", _SIGN_IN_FRAME.format(start_js=_js(SIGN_IN_START))
    if path == MEETINGS:
        return "page", "会議一覧", "<p class=lead>会議の一覧です。</p>" + third_party_frame_tag()
    return "page", "PEMVIRA 会議録音", home_content() + third_party_frame_tag()
