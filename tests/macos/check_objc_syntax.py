#!/usr/bin/env python3
"""Syntax check of the macOS sources on a machine without a macOS SDK.

Compiles, with clang in -fsyntax-only mode for arm64-apple-macos14.4 (the application's minimum
system) and libc++, every .mm file under the --must-pass folders (Objective-C++ with ARC) and every
C++ file of the macOS build under the --cpp folders (so that the __APPLE__ branches are compiled),
against the stand-in declarations of the Apple API in sdk/ and the build machine's C library dressed
as Darwin's (libc/). Any error or warning fails the check, availability included.

The files under must_fail/ show that the check can fail: each must be rejected with the diagnostic
its first line names ("// expect: <text>"); a second line "// target: <triple>" compiles it for
another target (a probe of availability).
"""

import argparse
import concurrent.futures
import os
import pathlib
import subprocess
import sys

TARGET = "arm64-apple-macos14.4"
# Where Debian keeps the x86-64 glibc headers that stand in for Darwin's C library.
HOST_C_HEADERS = "/usr/include/x86_64-linux-gnu"


def compile_flags(args, language, target):
    flags = ["-target", target, "-x", language, "-std=c++2b", "-stdlib=libc++",
             "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
             # Availability: a call of an API newer than the target is an error, as it is for the
             # application's own build with -Werror.
             "-Wunguarded-availability",
             "-I", str(args.sdk),
             "-isystem", str(args.libc), "-isystem", HOST_C_HEADERS,
             # Darwin's clang spells nullability __nonnull and __nullable, which glibc uses for
             # attributes of its own; with glibc's C++ headers libc++ expects _GNU_SOURCE (as on any
             # Linux target), and glibc's ctype macros assume its own locale_t layout.
             "-U__nonnull", "-U__nullable", "-D_GNU_SOURCE", "-D__NO_CTYPE"]
    if language == "objective-c++":
        flags += ["-fobjc-arc", "-fobjc-runtime=macosx-14.0", "-fblocks"]
    for include in args.include:
        flags += ["-I", str(include)]
    return flags


def run(args, source, target=TARGET):
    language = "objective-c++" if source.suffix == ".mm" else "c++"
    try:
        result = subprocess.run(
            [args.compiler, *compile_flags(args, language, target), str(source)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    except FileNotFoundError:
        raise SystemExit(f"{args.compiler} not found (scripts/setup.sh installs clang-16 and "
                         "libc++-16-dev)")
    return result.returncode, result.stdout


def probe_header(source):
    lines = source.read_text(encoding="utf-8").splitlines()
    prefix = "// expect: "
    if not lines or not lines[0].startswith(prefix):
        raise SystemExit(f"{source}: the first line must be '{prefix}<diagnostic text>'")
    expected = lines[0][len(prefix):].strip()
    target = TARGET
    if len(lines) > 1 and lines[1].startswith("// target: "):
        target = lines[1][len("// target: "):].strip()
    return expected, target


def sources_to_pass(args):
    sources, failures = [], 0
    for folder in args.must_pass:
        found = sorted(folder.rglob("*.mm"))
        if not found:
            print(f"FAIL {folder}: no .mm file found")
            failures += 1
        sources += found
    for folder in args.cpp:
        found = [path for path in sorted(folder.rglob("*.cpp"))
                 if not any(path.is_relative_to(skip) for skip in args.skip)]
        if not found:
            print(f"FAIL {folder}: no .cpp file found")
            failures += 1
        sources += found
    return sources, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--sdk", type=pathlib.Path, required=True)
    parser.add_argument("--libc", type=pathlib.Path, required=True)
    parser.add_argument("--include", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--must-pass", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--cpp", type=pathlib.Path, action="append", default=[])
    parser.add_argument("--skip", type=pathlib.Path, action="append", default=[],
                        help="a folder under --cpp that the macOS build does not compile")
    parser.add_argument("--must-fail", type=pathlib.Path)
    args = parser.parse_args()

    sources, failures = sources_to_pass(args)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for source, (status, output) in zip(sources, pool.map(lambda s: run(args, s), sources)):
            if status == 0 and output == "":
                print(f"ok   {source}")
            else:
                print(f"FAIL {source} (exit status {status})\n{output}")
                failures += 1

    if args.must_fail is not None:
        for source in sorted(args.must_fail.glob("*.mm")):
            expected, target = probe_header(source)
            status, output = run(args, source, target)
            if status != 0 and expected in output:
                print(f"ok   {source} is rejected: {expected}")
            else:
                print(f"FAIL {source} should be rejected with '{expected}' "
                      f"(exit status {status})\n{output}")
                failures += 1

    print(f"{len(sources)} compiled, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
