#!/usr/bin/env python3
"""Syntax check of the macOS sources on a machine without a macOS SDK.

Compiles every .mm file under the given source folders with clang in -fsyntax-only
Objective-C++ mode, with ARC, against the stand-in declarations of the Apple API in sdk/. Any
error or warning fails the check. The files under must_fail/ show that the check can fail: each
must be rejected with the diagnostic its first line names ("// expect: <text>").
"""

import argparse
import pathlib
import subprocess
import sys


def compile_flags(args):
    flags = [
        "-x", "objective-c++", "-std=c++2b", "-stdlib=libc++",
        "-fobjc-arc", "-fobjc-runtime=macosx-14.0", "-fblocks",
        "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
        "-I", str(args.sdk),
    ]
    for include in args.include:
        flags += ["-I", str(include)]
    return flags


def run(args, source):
    try:
        result = subprocess.run(
            [args.compiler, *compile_flags(args), str(source)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    except FileNotFoundError:
        raise SystemExit(f"{args.compiler} not found (scripts/setup.sh installs clang-16 and "
                         "libc++-16-dev)")
    return result.returncode, result.stdout


def expected_diagnostic(source):
    first = source.read_text(encoding="utf-8").splitlines()[0]
    prefix = "// expect: "
    if not first.startswith(prefix):
        raise SystemExit(f"{source}: the first line must be '{prefix}<diagnostic text>'")
    return first[len(prefix):].strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--sdk", type=pathlib.Path, required=True)
    parser.add_argument("--include", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--must-pass", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--must-fail", type=pathlib.Path)
    args = parser.parse_args()

    failures = 0
    for folder in args.must_pass:
        sources = sorted(folder.rglob("*.mm"))
        if not sources:
            print(f"FAIL {folder}: no .mm file found")
            failures += 1
        for source in sources:
            status, output = run(args, source)
            if status == 0 and output == "":
                print(f"ok   {source}")
            else:
                print(f"FAIL {source} (exit status {status})\n{output}")
                failures += 1

    if args.must_fail is not None:
        for source in sorted(args.must_fail.glob("*.mm")):
            expected = expected_diagnostic(source)
            status, output = run(args, source)
            if status != 0 and expected in output:
                print(f"ok   {source} is rejected: {expected}")
            else:
                print(f"FAIL {source} should be rejected with '{expected}' "
                      f"(exit status {status})\n{output}")
                failures += 1

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
