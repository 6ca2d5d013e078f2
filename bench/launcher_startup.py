#!/usr/bin/env python3
"""The real launcher on a throwaway desktop: time from the start of the process to its mapped
window and to the page's first contentful paint, then, once it has settled, the memory (PSS)
of the launcher and of every process it started (WebKit's network and web processes).

Runs the test build, whose canned replies keep the page's network commands on the machine.
Usage (inside a desktop session, as scripts/bench.sh runs it):
    bench/launcher_startup.py BUILD_DIR [--runs N] [--settle SECONDS]
"""
import argparse
import json
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CANNED = {
    "get_catalogue": {"error": "Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet."},
    "list_skins": {"value": {"library": [], "defaults": []}},
    "site_feed": {"value": {"news": None, "modes": None, "votes": None}},
    "server_status": {"value": {"online": False, "players": None, "max": None, "favicon": None}},
    "check_update": {"value": None},
}

FIRST_PAINT = """
for (let i = 0; i < 800; i++) {
  const e = performance.getEntriesByName('first-contentful-paint')[0];
  if (e) {
    const nav = performance.getEntriesByType('navigation')[0];
    return { origin: performance.timeOrigin, paint: e.startTime, dom: nav ? nav.domContentLoadedEventEnd : null };
  }
  await new Promise((r) => setTimeout(r, 25));
}
return null;
"""


def descendants(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_run(launcher, settle):
    home = tempfile.mkdtemp(prefix="tavrin-bench-home-")
    replies = os.path.join(home, "replies.json")
    with open(replies, "w") as f:
        json.dump(CANNED, f)
    env = dict(os.environ, HOME=home, TAVRIN_TEST_REPLIES=replies)
    lines = queue.Queue()
    start = time.time()
    proc = subprocess.Popen([launcher], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
    threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in proc.stdout], daemon=True).start()
    mapped = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavrin Launcher$"],
                            capture_output=True, timeout=60)
    mapped_at = time.time() if mapped.returncode == 0 else None

    def wait(prefix, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line
        raise RuntimeError(f"no '{prefix}' from the launcher")

    try:
        wait("page-loaded ")
        proc.stdin.write("eval fcp " + json.dumps(FIRST_PAINT) + "\n")
        proc.stdin.flush()
        result = wait("result fcp ")
        value = json.loads(result[len("result fcp "):])
        paint = (value["origin"] + value["paint"]) / 1000 - start if value else None
        if value and os.environ.get("BENCH_PER_PID"):
            print(f"    navigation start {value['origin'] / 1000 - start:.2f} s, DOM ready +{value['dom'] / 1000:.2f} s,"
                  f" first paint +{value['paint'] / 1000:.2f} s")
        time.sleep(settle)
        pids = descendants(proc.pid)
        parts = {}
        for pid in pids:
            name = f"{comm(pid)} ({pid})" if os.environ.get("BENCH_PER_PID") else comm(pid)
            parts[name] = parts.get(name, 0) + pss_kib(pid)
        return (mapped_at - start if mapped_at else None), paint, parts
    finally:
        started = descendants(proc.pid)
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
        # The next start is measured alone: WebKit's processes end after the launcher.
        deadline = time.time() + 5
        while time.time() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in started[1:]):
            time.sleep(0.02)
        subprocess.run(["rm", "-rf", home])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=10.0)
    args = ap.parse_args()
    launcher = os.path.join(args.build, "tavrin-launcher-test")
    # The first start in a fresh desktop session also starts its accessibility bus, which a
    # player's desktop runs from login on: reported apart, left out of the medians.
    first_mapped, first_paint, _ = one_run(launcher, 0)
    maps, paints, totals, last = [], [], [], {}
    for _ in range(args.runs):
        mapped, paint, parts = one_run(launcher, args.settle)
        if mapped is not None:
            maps.append(mapped)
        if paint is not None:
            paints.append(paint)
        totals.append(sum(parts.values()))
        last = parts
    med = lambda xs: statistics.median(xs) if xs else float("nan")
    print(f"launcher start-up, {args.runs} runs after a first one, settled after {args.settle:.0f} s:")
    fmt = lambda x: f"{x:.2f} s" if x is not None else "none"
    print(f"  first start in the session: mapped window {fmt(first_mapped)}, first paint {fmt(first_paint)}")
    print(f"  mapped window        median {med(maps):6.2f} s   ({', '.join(f'{x:.2f}' for x in maps)})")
    print(f"  first paint of page  median {med(paints):6.2f} s   ({', '.join(f'{x:.2f}' for x in paints)})")
    print(f"  settled PSS, all     median {med(totals) / 1024:6.1f} MB  ({', '.join(f'{x / 1024:.1f}' for x in totals)})")
    for name, kib in sorted(last.items(), key=lambda kv: -kv[1]):
        print(f"    {name:<20} {kib / 1024:7.1f} MB (last run)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
