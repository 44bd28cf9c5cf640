"""The application's first page."""

from harness import hosts
from harness.session import check

from . import scenario
from .common import APP, settle


@scenario("first_load")
def first_load_with_client_desktop(s):
    app, loaded = s.start_app()
    first = s.server.requests[0]
    check((first["method"], first["scheme"], first["host"], first["port"], first["path"])
          == ("GET", "https", hosts.APP, 443, "/?client=desktop"),
          "the first request is not the base URL with client=desktop", first)
    check(loaded["href"] == APP + "/?client=desktop", "first page at another address", loaded)
    check(loaded["value"]["title"] == "PEMVIRA 会議録音", "unexpected first page", loaded)
    check(loaded["value"]["bridge"] == "object", "the page has no window.pemviraDesktop", loaded)

    s.window()  # shown, titled "PEMVIRA"
    size = s.page().run("return [innerWidth, innerHeight];")
    check(size == [1280, 860], "the web view is not 1280 x 860", size)

    settle()
    check(s.browser_entries() == [], "the browser was opened", s.browser_entries())
    check(s.launches() == [], "the URL scheme was used", s.launches())
    check(app.running(), "the application ended")
