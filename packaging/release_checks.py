"""What the package and release checks share: every failed check is said at
once and kept, so that one run names them all, and the run's exit code
follows from them."""

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message)
    return condition


def verdict(kind):
    """The exit code of a check run; kind names its checks in the last line."""
    if FAILURES:
        print(f"{len(FAILURES)} {kind} check(s) failed")
        return 1
    print(f"{kind} checks passed")
    return 0
