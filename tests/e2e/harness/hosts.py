"""Host names of the isolated network. All of them resolve to 127.0.0.1 inside it.

The sign-in domains must equal the COGNITO_DOMAIN and AUTH_DOMAIN the e2e build was configured
with (CMakePresets.json, preset "e2e").
"""

APP = "app.pemvira.test"
APP_ORIGIN = "https://" + APP
COGNITO_DOMAIN = "pemvira.auth.example.test"
COGNITO_SUB = "sso." + COGNITO_DOMAIN
AUTH_DOMAIN = "auth.pemvira.test"
OTHER = "other.example.test"
# A third party whose scripts put frames of its own site into the web application's pages.
THIRD_PARTY = "widgets.thirdparty.test"
# Ends with the text of AUTH_DOMAIN without a dot before it: not a sign-in host.
LOOKALIKE = "xauth.pemvira.test"

ALL = [APP, COGNITO_DOMAIN, COGNITO_SUB, AUTH_DOMAIN, OTHER, LOOKALIKE, THIRD_PARTY]

HTTPS_PORTS = (443, 8443)
HTTP_PORT = 80
