"""The scenarios, one road of the application each, in groups (one CTest test per group)."""

SCENARIOS = []  # (group, name, function)


def scenario(group, timeout=120, needs=None):
    """Registers a scenario. `needs` names a build other than the e2e one that it requires."""

    def register(func):
        func.timeout, func.needs = timeout, needs
        SCENARIOS.append((group, func.__name__, func))
        return func

    return register


from . import (first_load, navigation, sign_in, capture, permissions, window,  # noqa: E402,F401
               device, recording, closing, attacks, recovery, keys, downloads, production,
               production_session, awake, own_roads)

GROUPS = sorted({g for g, _, _ in SCENARIOS})
