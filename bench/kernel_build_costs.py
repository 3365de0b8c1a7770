#!/usr/bin/env python3
"""Measures the CPU time the device's compiler takes for each kernel of the embedded program.

Each kernel is built alone with gpu_program_builder, as a program part is: the whole text with
every other kernel blanked to its line breaks, in an empty driver cache. The build of the text
with no kernel at all (parsing the helpers) is measured as well and taken off, so a figure is what
the kernel adds to a part. Prints "name cpu_ms" lines, in the form of program_build_costs.cpp.
  bench/kernel_build_costs.py [-b BUILD] [-t TEXT] [-r RUNS] [-j JOBS] [KERNEL...]
Without kernels every kernel is measured. RUNS builds of each (default 1) give their median;
JOBS builds run at once (default 1: builds side by side slow each other).
"""
import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import tempfile

OPTIONS = ("-cl-std=CL3.0 -cl-kernel-arg-info -cl-unsafe-math-optimizations "
           "-cl-single-precision-constant")


def skip(text, i):
    """The index past a comment or literal starting at i, else i."""
    if text.startswith("//", i):
        end = text.find("\n", i)
        return len(text) if end < 0 else end
    if text.startswith("/*", i):
        end = text.find("*/", i + 2)
        return len(text) if end < 0 else end + 2
    if text[i] in "\"'":
        j = i + 1
        while j < len(text) and text[j] != text[i] and text[j] != "\n":
            j += 2 if text[j] == "\\" else 1
        return min(j + 1, len(text))
    return i


def kernels(text):
    """(name, begin, end) of each __kernel function, as the program split finds them."""
    found = []
    depth = 0
    open_at = None
    i = 0
    word = re.compile(r"__kernel\b")
    while i < len(text):
        j = skip(text, i)
        if j != i:
            i = j
            continue
        c = text[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0 and open_at is not None:
                head = text[open_at:text.index("(", text.index("void", open_at))]
                found.append((head.split()[-1], open_at, i + 1))
                open_at = None
        elif depth == 0 and open_at is None and word.match(text, i) and (
                i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_at = i
        i += 1
    return found


def keep_only(text, spans, keep):
    pieces = []
    at = 0
    for name, begin, end in spans:
        if name == keep:
            continue
        pieces.append(text[at:begin])
        pieces.append("\n" * text.count("\n", begin, end))
        at = end
    pieces.append(text[at:])
    return "".join(pieces)


def device():
    out = subprocess.run(["clinfo", "--raw"], capture_output=True, text=True).stdout
    platform = re.search(r"\[POCL/\*\]\s+CL_PLATFORM_NAME\s+(.*)", out).group(1).strip()
    name = re.search(r"\[POCL/0\]\s+CL_DEVICE_NAME\s+(.*)", out).group(1).strip()
    return platform, name


def build_ms(builder, platform, name, options, text):
    """CPU-ms of one build of text in an empty driver cache."""
    with tempfile.TemporaryDirectory(prefix="kernel-cost-") as work:
        source = os.path.join(work, "part.cl")
        with open(source, "w") as out:
            out.write(text)
        env = dict(os.environ, POCL_CACHE_DIR=os.path.join(work, "driver"))
        child = subprocess.Popen([builder, platform, name, options, source,
                                  os.path.join(work, "part.bin")], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit("build failed: " + child.stderr.read().decode(errors="replace")[-2000:])
        return 1000.0 * (usage.ru_utime + usage.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("-b", "--build", default=os.path.join(here, "build"))
    parser.add_argument("-r", "--runs", type=int, default=1)
    parser.add_argument("-j", "--jobs", type=int, default=1)
    parser.add_argument("-o", "--options", default=OPTIONS + " -D MVNT_TEXTURE_BUFFERS")
    parser.add_argument("-t", "--text", help="the program text (default: the build's)")
    parser.add_argument("kernel", nargs="*")
    args = parser.parse_args()
    with open(args.text or os.path.join(args.build,
                                        "gpu/framework/shaders/MorvantaKernel.cl.i")) as f:
        text = f.read()
    builder = os.path.join(args.build, "gpu/opencl/gpu_program_builder")
    spans = kernels(text)
    names = args.kernel or [name for name, _, _ in spans]
    platform, name = device()
    missing = set(names) - {n for n, _, _ in spans}
    if missing:
        sys.exit("not in the program: " + " ".join(sorted(missing)))

    def median(keep):
        part = keep_only(text, spans, keep)
        return statistics.median(build_ms(builder, platform, name, args.options, part)
                                 for _ in range(args.runs))

    base = median(None)
    print(f"# no kernel: {base:.0f} CPU-ms (taken off each figure)")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for kernel, ms in zip(names, pool.map(median, names)):
            print(f"{kernel} {max(0.0, ms - base):.0f}", flush=True)


if __name__ == "__main__":
    main()
