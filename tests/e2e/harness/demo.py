"""The demo: the application on the stand-in's home page, tones playing into the private sound
server so that the capture's level meters move."""

import os
import subprocess
import time

from . import x11


def run(session, screenshot, interactive):
    players = [session.pulse.play("speakers", 440, 600, 2, session.work),
               session.pulse.play("micfeed", 1000, 600, 1, session.work)]
    try:
        app, _ = session.start_app()
        if interactive:
            print("demo: the window is open on %s; close it to end the demo"
                  % os.environ.get("DISPLAY"), flush=True)
            return app.wait(None) or 0
        page = session.page()
        page.run("await e2e.demoStart(); return true;", timeout=60)
        time.sleep(2)
        window = session.window()
        done = subprocess.run(["import", "-window", str(window), screenshot],
                              env=dict(os.environ), capture_output=True, text=True)
        if done.returncode:
            print("demo: screenshot failed: " + done.stderr.strip(), flush=True)
            return 1
        print("demo: screenshot of the window: %s" % screenshot, flush=True)
        with x11.Display() as display:
            display.request_close(window)
        return app.wait(20) or 0
    finally:
        for p in players:
            p.kill()
            p.wait()
