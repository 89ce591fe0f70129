#!/usr/bin/env python3
"""The table scripts/bench.sh prints: every performance target, measured.

Reads the Google Benchmark JSON each benchmark binary wrote (BINARY.json)
and, when callgrind ran, the instruction counts (KEY.callgrind with
KEY.iterations.json). A row names the benchmarks it reads by binary and
name; a benchmark that is not there shows as missing, so a row can be added
before its benchmark exists.

  report.py DIR       prints the table for the results in DIR
  report.py --counts  prints the callgrind runs to make, one per line:
                      binary, benchmark, function to count, key
"""

import json
import os
import platform
import sys

# Time figures are medians over the repetitions, in milliseconds.
# Rows: (target, what, kind, arguments, goal, goal text)
#   kind "time":  arguments (binary, benchmark)
#   kind "ratio": arguments (binary, benchmark, binary, baseline benchmark)
#   kind "counter": arguments (binary, benchmark, counter)
#   kind "instructions": arguments (key), per iteration, in millions
ROWS = [
    ("Step, one core", "lattice step, instructions", "instructions", ("step",), 4.0, "<= 4 M"),
    ("Step, one core", "lattice step / straightforward sweep", "counter",
     ("world_bench", "BM_StepAgainstPlainSweep/1", "ratio"), 0.5, "<= 0.5"),
    ("Step, 8 threads", "lattice step / straightforward sweep", "counter",
     ("world_bench", "BM_StepAgainstPlainSweep/8", "ratio"), 0.2, "<= 0.2"),
    ("Memory", "World resident when made, MB", "counter",
     ("world_bench", "BM_WorldResidentWhenMade", "world_resident_MB"), 30.0, "< 30 MB"),
    ("F6", "linkNeighbours, 5000 particles 7 apart, ms", "time",
     ("model_bench", "BM_LinkNeighbours/0"), 10.0, "< 10 ms"),
    ("F6", "  the same, first implementation, ms", "time",
     ("model_bench", "BM_LinkNeighboursReference/0"), None, ""),
    ("F6", "linkNeighbours, the lattice (pool full), ms", "time",
     ("model_bench", "BM_LinkNeighbours/2"), 10.0, "< 10 ms"),
    ("F6", "  the same, first implementation, ms", "time",
     ("model_bench", "BM_LinkNeighboursReference/2"), None, ""),
    ("F6", "linkNeighbours, 5000 in a cube of side 5, ms", "time",
     ("model_bench", "BM_LinkNeighbours/1"), None, "(no target)"),
    ("F6", "linkNeighbours 5000, instructions", "instructions", ("link",), None, ""),
    ("Placement", "twospheres.ms3d, ms", "time", ("model_bench", "BM_PlaceTwoSpheres"), 50.0,
     "< 50 ms"),
    ("Placement", "twospheres.ms3d, instructions", "instructions", ("place",), None, ""),
    ("Snapshot", "full snapshot load, ms", "time", ("model_bench", "BM_LoadFullSnapshot"), 8.0,
     "< 8 ms"),
    ("Snapshot", "full snapshot load, instructions", "instructions", ("load",), None, ""),
    ("Start", "start to first frame, ms", "time", ("startup_bench", "BM_StartToFirstFrame/0"),
     250.0, "< 250 ms"),
    ("Start", "  with a saved world of 4913 particles, ms", "time",
     ("startup_bench", "BM_StartToFirstFrame/1"), None, ""),
    ("Draw", "drawScene / arrays floor, full pools", "ratio",
     ("draw_bench", "BM_DrawScene/0", "draw_bench", "BM_DrawArraysFloor/0"), 1.2, "<= 1.2"),
    ("Draw", "drawScene / arrays floor, hidden shown", "ratio",
     ("draw_bench", "BM_DrawScene/1", "draw_bench", "BM_DrawArraysFloor/1"), 1.2, "<= 1.2"),
    ("Draw", "drawScene / arrays floor, start-up scene", "ratio",
     ("draw_bench", "BM_DrawScene/2", "draw_bench", "BM_DrawArraysFloor/2"), 1.2, "<= 1.2"),
    ("Draw", "frame 640 x 480, 5000 particles, ms", "time", ("draw_bench", "BM_Frame/0"), 30.0,
     "<= 30 ms"),
    ("Draw", "frame 640 x 480, hidden shown, ms", "time", ("draw_bench", "BM_Frame/1"), 30.0,
     "<= 30 ms"),
    ("Draw", "  immediate-mode draw, full pools, ms", "time",
     ("draw_bench", "BM_DrawSceneReference/0"), None, ""),
    ("Draw", "  immediate-mode draw, hidden shown, ms", "time",
     ("draw_bench", "BM_DrawSceneReference/1"), None, ""),
]

# Callgrind runs: key, binary, benchmark, function whose cost is counted.
COUNTS = [
    ("step", "world_bench", "BM_StepLattice/iterations:20", "World::step()"),
    ("link", "model_bench", "BM_LinkNeighbours/0", "linkNeighbours(World&)"),
    ("place", "model_bench", "BM_PlaceTwoSpheres", "placeModelInNewBody*"),
    ("load", "model_bench", "BM_LoadFullSnapshot", "loadSnapshot*"),
]


def load_results(directory):
    results = {}
    contexts = {}
    for name in os.listdir(directory):
        if not name.endswith("_bench.json"):
            continue
        binary = name[: -len(".json")]
        with open(os.path.join(directory, name)) as f:
            data = json.load(f)
        contexts[binary] = data.get("context", {})
        runs = {}
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            base = b.get("run_name", b["name"])
            # Options such as min_time or iterations are not part of the name.
            base = "/".join(p for p in base.split("/")
                            if ":" not in p and p not in ("manual_time", "real_time"))
            aggregate = b.get("aggregate_name")
            if aggregate not in (None, "median"):
                continue
            entry = runs.setdefault(base, {})
            if aggregate == "median" or "time" not in entry:
                entry["time"] = to_ms(b["real_time"], b.get("time_unit", "ns"))
                entry["counters"] = b
        results[binary] = runs
    return results, contexts


def to_ms(value, unit):
    return value * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]


def instructions(directory, key):
    path = os.path.join(directory, key + ".callgrind")
    iterations_path = os.path.join(directory, key + ".iterations.json")
    if not os.path.exists(path) or not os.path.exists(iterations_path):
        return None
    total = None
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    with open(iterations_path) as f:
        runs = [b for b in json.load(f).get("benchmarks", []) if not b.get("error_occurred")]
    if total is None or not runs:
        return None
    return total / sum(b["iterations"] for b in runs) / 1e6


def measure(kind, args, results, directory):
    def time(binary, name):
        return results.get(binary, {}).get(name, {}).get("time")

    if kind == "time":
        return time(*args)
    if kind == "ratio":
        a, b = time(args[0], args[1]), time(args[2], args[3])
        return a / b if a is not None and b else None
    if kind == "counter":
        run = results.get(args[0], {}).get(args[1])
        return run["counters"].get(args[2]) if run else None
    if kind == "instructions":
        return instructions(directory, args[0])
    return None


def machine(contexts):
    lines = []
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    any_context = next(iter(contexts.values()), {})
    lines.append("- Machine: %s, %s CPUs, %s" % (
        cpu or platform.processor(), any_context.get("num_cpus", os.cpu_count()),
        platform.platform()))
    loads = any_context.get("load_avg")
    if loads:
        lines.append("- Load average when the benchmarks started: %s" %
                     ", ".join("%.1f" % x for x in loads))
    renderer = contexts.get("draw_bench", {}).get("renderer")
    if renderer:
        lines.append("- Renderer: %s under Xvfb" % renderer)
    return lines


def report(directory):
    results, contexts = load_results(directory)
    print("| Target | What | Measured | Goal | Met |")
    print("|---|---|---|---|---|")
    for target, what, kind, args, goal, goal_text in ROWS:
        value = measure(kind, args, results, directory)
        if value is None:
            shown, met = "missing", "-" if goal is None else "missing"
        else:
            shown = "%.2f" % value if kind in ("ratio", "instructions") or value < 10 else "%.1f" % value
            if goal is None:
                met = ""
            elif goal_text.startswith("<="):
                met = "yes" if value <= goal else "NO"
            else:
                met = "yes" if value < goal else "NO"
        if kind == "instructions" and value is not None:
            shown += " M"
        print("| %s | %s | %s | %s | %s |" % (target, what, shown, goal_text, met))
    print()
    for line in machine(contexts):
        print(line)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--counts":
        for key, binary, name, function in COUNTS:
            print(binary, name, function, key)
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    report(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
