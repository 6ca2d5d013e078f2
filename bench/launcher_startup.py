#!/usr/bin/env python3
"""The real launcher on a throwaway desktop, as a player starts it: times counted from just
before the process starts (the mapped window, the page's first contentful paint and, on home,
the 3D skin drawn), then, after it has idled, the memory of the launcher's own process tree
(PSS, and anonymous + shared memory) and the processor time each of its processes takes.

Two views are measured, in interleaved rounds:
- "onboarding": no account, the catalogue failing, no 3D view (what a first start shows);
- "home": a signed-in player with a session, the catalogue, news and the animated 3D skin,
  once with the animation on and once with it off (the `animatedSkin` setting).

Runs the test build, whose canned replies keep the page's network commands on the machine;
the data folder is prepared in a throwaway home. PSS divides a shared page among every process
that maps it, so each measure waits until no WebKit process of anyone else runs (tests,
another launcher), as on a player's desktop, and marks the figures taken while one did.
Usage (inside a desktop session, as scripts/bench.sh runs it):
    bench/launcher_startup.py BUILD_DIR [OTHER_BUILD_DIR ...] [--runs N] [--settle SECONDS]
                              [--window SECONDS] [--views onboarding,home,home-still]
Two builds (before and after a change) are measured in turn within each round.
"""
import argparse
import base64
import json
import os
import queue
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

CANNED = {
    "get_catalogue": {"error": "Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet."},
    "list_skins": {"value": {"library": [], "defaults": []}},
    "site_feed": {"value": {"news": None, "modes": None, "votes": None}},
    "server_status": {"value": {"online": False, "players": None, "max": None, "favicon": None}},
    "check_update": {"value": None},
}

# The page's own clocks: Date.now() is the wall clock that time.time() reads, and
# performance.now() counts from the entries' origin, so their difference places the paint on
# the wall clock (performance.timeOrigin in WebKit is not on it).
FIRST_PAINT = """
for (let i = 0; i < 800; i++) {
  const e = performance.getEntriesByName('first-contentful-paint')[0];
  if (e) {
    const nav = performance.getEntriesByType('navigation')[0];
    const origin = Date.now() - performance.now();
    return { origin, paint: e.startTime, dom: nav ? nav.domContentLoadedEventEnd : null };
  }
  await new Promise((r) => setTimeout(r, 25));
}
return null;
"""

# The wall time at which the 3D skin's canvas was first rendered with a visible pixel: the last
# pass of each frame (the full-screen quad of the anti-aliasing, drawn to the canvas itself)
# is followed by a read of what it drew. "late" when the canvas was there before the probe.
SKIN_DRAWN = """
const proto = WebGL2RenderingContext.prototype;
const draw = proto.drawArrays;
const label = 'Aperçu 3D de ton skin';
const late = !!document.querySelector(`canvas[aria-label="${label}"]`);
return await new Promise((resolve) => {
  const done = (at) => {
    proto.drawArrays = draw;
    clearTimeout(timeout);
    resolve(at && { at, late });
  };
  const timeout = setTimeout(() => done(null), 30000);
  proto.drawArrays = function (...args) {
    draw.apply(this, args);
    if (this.canvas.getAttribute('aria-label') !== label || this.getParameter(this.FRAMEBUFFER_BINDING)) return;
    const px = new Uint8Array(this.drawingBufferWidth * this.drawingBufferHeight * 4);
    this.readPixels(0, 0, this.drawingBufferWidth, this.drawingBufferHeight, this.RGBA, this.UNSIGNED_BYTE, px);
    for (let i = 3; i < px.length; i += 4) if (px[i]) return done(Date.now());
  };
});
"""

WEBKIT_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces")


def png(width, height, pixel):
    """A small RGBA PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b, a)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def data_url(data):
    return "data:image/png;base64," + base64.b64encode(data).decode()


def skin_pixel(x, y):
    # Every part of the skin opaque in a colour of its own, the outer layer see-through.
    if y >= 32 and not (x < 16 or 16 <= x < 48 and y >= 48):
        return (0, 0, 0, 0)
    return ((x * 4) % 256, (y * 4) % 256, 160, 255)


def home_setup(home, animated):
    """A signed-in player on home: the stored account, the session, catalogue, news, status."""
    uuid = "5c1b7e0f2a9d4e1b8f3a6d2c9e4b7a10"
    skin = data_url(png(64, 64, skin_pixel))
    cape = data_url(png(64, 32, lambda x, y: (150, 30, 40, 255)))
    data = os.path.join(home, ".tavrinlauncher")
    os.makedirs(data)
    with open(os.path.join(data, "launcher.json"), "w") as f:
        json.dump({"settings": {"animatedSkin": animated}, "accounts": [{"uuid": uuid, "name": "Steve", "skinUrl": skin}],
                   "activeAccount": uuid, "onboarded": True, "recentServers": []}, f)
    news = [{"title": f"Nouveautés de la saison {n}", "excerpt": "Des modes, des cartes et des récompenses.",
             "image": None, "url": f"https://example.invalid/blog/{n}", "publishedAt": f"2026-12-0{n}T10:00:00Z"}
            for n in range(1, 5)]
    modes = [{"id": "lobby", "name": "Lobby", "image": None, "host": None},
             {"id": "survie", "name": "Survie", "image": None, "host": "survie.example.invalid"}]
    mods = [{"id": f"mod{n}", "name": f"Mod {n}", "description": "Un mod du catalogue.", "version": "1.0.0",
             "category": "Performance", "available": True, "hidden": False, "default": True, "icon": None}
            for n in range(1, 6)]
    return dict(CANNED, **{
        "restore_session": {"value": {"uuid": uuid, "name": "Steve", "skin": {"url": skin, "model": "classic"},
                                      "capes": [{"id": "c1", "name": "Cape", "url": cape, "active": True}]}},
        "get_catalogue": {"value": {"minecraft": {"version": "1.21.4"}, "fabric": {"loader": "0.16.10"},
                                    "server": {"host": "play.example.invalid"}, "modes": modes, "mods": mods}},
        "site_feed": {"value": {"news": news, "modes": [{"id": "survie", "online": True, "players": 12}], "votes": None}},
        "server_status": {"value": {"online": True, "players": 42, "max": 200, "favicon": None}},
    })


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


def rollup(pid):
    """The process's smaps_rollup lines, in KiB."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if rest.strip().endswith("kB"):
                    out[key] = int(rest.split()[0])
    except OSError:
        pass
    return out


def pss_kib(pid):
    return rollup(pid).get("Pss", 0)


def anon_shared_kib(pid):
    """Resident anonymous and shared (shmem, memfd) memory, in KiB."""
    out = 0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(("RssAnon:", "RssShmem:")):
                    out += int(line.split()[1])
    except OSError:
        pass
    return out


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        fields = stat[stat.rindex(")") + 2:].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, ValueError):
        return None


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def other_webkit(own):
    """WebKit processes running that are not in the list own."""
    return [int(n) for n in os.listdir("/proc") if n.isdigit() and int(n) not in own and comm(int(n)) in WEBKIT_PROCESSES]


def wait_alone(timeout):
    """Waits until no WebKit process of anyone else runs; False when one still did at the end."""
    deadline = time.time() + timeout
    while other_webkit(()):
        if time.time() >= deadline:
            return False
        time.sleep(0.2)
    return True


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class Launcher:
    """The test build started in a throwaway home, its report lines read on a thread."""

    def __init__(self, launcher, replies, setup=None):
        self.home = tempfile.mkdtemp(prefix="tavrin-bench-home-")
        if setup:
            replies = setup(self.home)
        path = os.path.join(self.home, "replies.json")
        with open(path, "w") as f:
            json.dump(replies, f)
        env = dict(os.environ, HOME=self.home, TAVRIN_TEST_REPLIES=path)
        self.lines = queue.Queue()
        self.kept = []
        self.start = time.time()
        self.proc = subprocess.Popen([launcher], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
        threading.Thread(target=lambda: [self.lines.put(l.rstrip("\n")) for l in self.proc.stdout], daemon=True).start()

    def wait(self, prefix, timeout=60):
        """The first line beginning with prefix (a text or a tuple of them); the lines before it
        are kept for later waits."""
        for i, line in enumerate(self.kept):
            if line.startswith(prefix):
                return self.kept.pop(i)
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                if self.proc.poll() is not None:
                    break
                continue
            if line.startswith(prefix):
                return line
            self.kept.append(line)
        raise RuntimeError(f"no '{prefix}' from the launcher")

    def send_eval(self, name, body):
        self.proc.stdin.write(f"eval {name} " + json.dumps(body) + "\n")
        self.proc.stdin.flush()

    def result(self, name):
        return json.loads(self.wait(f"result {name} ")[len(f"result {name} "):])

    def eval(self, name, body):
        self.send_eval(name, body)
        return self.result(name)

    def stop(self):
        started = descendants(self.proc.pid)
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        # The next start is measured alone: WebKit's processes end after the launcher.
        deadline = time.time() + 5
        while time.time() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in started[1:]):
            time.sleep(0.02)
        subprocess.run(["rm", "-rf", self.home])


def measure(launcher, view, settle, window):
    """One start of the launcher on view ("onboarding", "home" or "home-still"): a dict of
    seconds since just before the process started, the memory of each of its processes once
    the view has idled settle seconds, and their share of a core over the next window
    seconds."""
    setup = None
    if view != "onboarding":
        setup = lambda home: home_setup(home, view == "home")
    alone = wait_alone(30)
    l = Launcher(launcher, CANNED, setup)
    out = {"view": view, "alone": alone}
    try:
        # The test build reports when its window is first mapped (microseconds, wall clock).
        out["mapped"] = int(l.wait("mapped ").split()[1]) / 1e6 - l.start
        l.wait("page-loaded ")
        # The skin's probe first: the 3D view may be drawn while the first paint is awaited.
        if view != "onboarding":
            l.send_eval("skin", SKIN_DRAWN)
        value = l.eval("fcp", FIRST_PAINT)
        out["paint"] = (value["origin"] + value["paint"]) / 1000 - l.start if value else None
        if value and os.environ.get("BENCH_PER_PID"):
            print(f"    navigation start {value['origin'] / 1000 - l.start:.2f} s, DOM ready +{value['dom'] / 1000:.2f} s,"
                  f" first paint +{value['paint'] / 1000:.2f} s")
        if view != "onboarding":
            drawn = l.result("skin")
            out["skin"] = drawn["at"] / 1000 - l.start if drawn else None
            out["late"] = bool(drawn and drawn["late"])
        time.sleep(settle)
        pids = descendants(l.proc.pid)
        name = lambda pid: f"{comm(pid)} ({pid})" if os.environ.get("BENCH_PER_PID") else comm(pid)
        parts = {}
        for pid in pids:
            part = parts.setdefault(name(pid), {"pss": 0, "anon_shared": 0, "cpu": 0.0})
            part["pss"] += pss_kib(pid)
            part["anon_shared"] += anon_shared_kib(pid)
        out["alone"] = out["alone"] and not other_webkit(pids)
        ticks = {pid: cpu_ticks(pid) for pid in pids}
        t0 = time.time()
        time.sleep(window)
        elapsed = time.time() - t0
        hz = os.sysconf("SC_CLK_TCK")
        out["load"] = loadavg()
        for pid in pids:
            after = cpu_ticks(pid)
            if elapsed > 0 and after is not None and ticks[pid] is not None:
                parts[name(pid)]["cpu"] += (after - ticks[pid]) / hz / elapsed
        out["parts"] = parts
        return out
    finally:
        l.stop()


def one_run(launcher, settle):
    """The onboarding view: (mapped window, first paint, {process: PSS KiB}) after settle seconds."""
    r = measure(launcher, "onboarding", settle, 0)
    return r["mapped"], r["paint"], {name: p["pss"] for name, p in r["parts"].items()}


def report(view, runs):
    med = lambda xs: statistics.median(xs) if xs else float("nan")
    listed = lambda xs, f: ", ".join(f.format(x) for x in xs)

    def line(label, xs, unit, f="{:.2f}"):
        xs = [x for x in xs if x is not None]
        print(f"  {label:<26} median {f.format(med(xs)):>6} {unit}  ({listed(xs, f)})")

    print(f"{view}:")
    line("mapped window", [r["mapped"] for r in runs], "s")
    line("first contentful paint", [r["paint"] for r in runs], "s")
    if view != "onboarding":
        line("3D skin drawn", [r["skin"] for r in runs], "s")
        late = sum(1 for r in runs if r.get("late"))
        if late:
            print(f"    ({late} of them with the canvas made before the probe: drawn at that time or earlier)")
    total = lambda r, key: sum(p[key] for p in r["parts"].values())
    line("PSS, all processes", [total(r, "pss") / 1024 for r in runs], "MB", "{:.1f}")
    line("anonymous + shared", [total(r, "anon_shared") / 1024 for r in runs], "MB", "{:.1f}")
    line("processor, all", [total(r, "cpu") * 100 for r in runs], "% of a core", "{:.0f}")
    web = [p["cpu"] * 100 for r in runs for n, p in r["parts"].items() if n.startswith("WebKitWebProces")]
    line("processor, web process", web, "% of a core", "{:.0f}")
    print(f"  load average               {listed([r['load'] for r in runs], '{:.1f}')}")
    shared = sum(1 for r in runs if not r["alone"])
    if shared:
        print(f"  {shared} of {len(runs)} runs had another WebKit process beside them: their PSS is lower")
    last = runs[-1]["parts"]
    for name, p in sorted(last.items(), key=lambda kv: -kv[1]["pss"]):
        print(f"    {name:<20} PSS {p['pss'] / 1024:6.1f} MB, anonymous + shared {p['anon_shared'] / 1024:6.1f} MB,"
              f" {p['cpu'] * 100:4.0f} % of a core (last run)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="+", help="build folders; two or more are measured in turn, round by round")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=10.0, help="idle time after the start, in seconds")
    ap.add_argument("--window", type=float, default=10.0, help="processor time taken over this many seconds")
    ap.add_argument("--views", default="onboarding,home,home-still")
    args = ap.parse_args()
    launchers = [os.path.join(b, "tavrin-launcher-test") for b in args.build]
    views = args.views.split(",")
    # The first start in a fresh desktop session also starts its accessibility bus, which a
    # player's desktop runs from login on: reported apart, left out of the medians.
    first = measure(launchers[0], views[0], 0, 0)
    runs = {(b, v): [] for b in launchers for v in views}
    for _ in range(args.runs):
        for v in views:
            for b in launchers:
                runs[(b, v)].append(measure(b, v, args.settle, args.window))
    fmt = lambda x: f"{x:.2f} s" if x is not None else "none"
    print(f"launcher start-up, {args.runs} rounds after a first start, idle {args.settle:.0f} s,"
          f" processor over {args.window:.0f} s; 'home-still' is home with the skin's animation off")
    print(f"  first start in the session ({views[0]}): mapped window {fmt(first['mapped'])},"
          f" first paint {fmt(first['paint'])}")
    for b in launchers:
        if len(launchers) > 1:
            print(f"== {b}")
        for v in views:
            report(v, runs[(b, v)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
