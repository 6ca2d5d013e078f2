#!/usr/bin/env python3
"""The console screen with 10,000 entries in the real launcher's web view (WebKitGTK): the
steps of ui/bench/console_bench.ts (open the tab, a search, clearing it, "Infos" off and on
again, opening the tab again), each timed in the page until its result is painted, with the
longest gap between two animation frames meanwhile: WebKitGTK reports no long tasks, and a
gap is what the player sees as a frozen frame.

Runs the test build, whose canned replies hand the page its entries and keep its network
commands on the machine. Prints the load average with the figures: other work on the machine
stretches the gaps. Reports figures; asserts none.
Usage (inside a desktop session, as scripts/bench.sh runs it):
    bench/console_webview.py BUILD_DIR [--runs N] [--count N]
"""
import argparse
import json
import os
import statistics
import sys

sys.dont_write_bytecode = True  # importing launcher_startup leaves no __pycache__ in bench/
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_startup import CANNED, Launcher as StartedLauncher  # noqa: E402

PLAYER = {"uuid": "0f6a1b2c3d4e5f60718293a4b5c6d7e8", "name": "Steve", "skinUrl": None}
STORED = {"settings": {"autoUpdate": False}, "accounts": [PLAYER], "activeAccount": PLAYER["uuid"],
          "onboarded": True, "recentServers": []}


def entries(count):
    """The entries of ui/bench/console_bench.ts."""
    levels = ["info", "info", "info", "warn", "error"]
    return [{
        "id": i + 1,
        "time": 1_800_000_000_000 + i * 37,
        "level": levels[i % len(levels)],
        "thread": "Worker-Main-3" if i % 7 == 0 else "Render thread",
        "logger": "FabricLoader" if i % 11 == 0 else "Minecraft",
        "message": f"Ligne {i + 1} : chargement de la ressource tavrin:block/bloc_{i % 500}",
        "throwable": "java.lang.IllegalStateException: boom\n\tat a.b(C.java:1)" if i % 97 == 0 else None,
    } for i in range(count)]


# In the page, once: a frame loop that keeps the longest gap between two frames since the last
# reset, and the helpers of the steps.
SETUP = """
const w = window;
w.__frames = { last: 0, longest: 0 };
const tick = (t) => {
  const f = w.__frames;
  if (f.last) f.longest = Math.max(f.longest, t - f.last);
  f.last = t;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
w.__frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
w.__shown = () => {
  const log = document.querySelector('[role=log]');
  if (!log || log.getAttribute('aria-busy') === 'true') return -1;
  return log.querySelectorAll('[data-block] > div:not([hidden])').length;
};
w.__newest = () => document.querySelector('[role=log] [data-block]:last-child')?.lastElementChild?.textContent ?? '';
w.__tab = (name) => [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === name).click();
w.__type = (text) => {
  const i = document.querySelector('input[type=search]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, text);
  i.dispatchEvent(new Event('input', { bubbles: true }));
};
w.__infos = () => [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Infos')).click();
for (let i = 0; i < 600 && !document.querySelector('nav button'); i++) await new Promise((r) => setTimeout(r, 50));
return !!document.querySelector('nav button');
"""

# One step: `act`, then frames until `done` holds and a while after it, in which the longest
# gap between frames is taken. Gives the time until the result was painted and that gap (ms).
STEP = """
await __frame();
await __frame();
__frames.longest = 0;
const start = performance.now();
%(act)s;
let painted = null;
const deadline = start + 120000;
while (performance.now() < deadline) {
  const t = await __frame();
  if (painted === null && (%(done)s)) painted = t - start;
  if (painted !== null && t - start > painted + %(after)d) break;
}
return { painted, gap: __frames.longest };
"""

# Frames looked at after the result is painted: work the page left for later tasks shows as a
# gap there.
AFTER_MS = 500

PHASES = [
    ("open", "open the tab"),
    ("search", "type a search"),
    ("unsearch", "clear the search"),
    ("levelOff", 'switch "Infos" off'),
    ("levelOn", 'switch "Infos" on again'),
    ("reopen", "open the tab again"),
]


class Launcher(StartedLauncher):
    """The test build on a signed-in player whose console's first poll brings every entry."""

    def __init__(self, build, all_entries):
        def setup(home):
            os.makedirs(os.path.join(home, ".tavrinlauncher"))
            with open(os.path.join(home, ".tavrinlauncher", "launcher.json"), "w") as f:
                json.dump(STORED, f)
            replies = dict(CANNED)
            replies["restore_session"] = {"value": {"uuid": PLAYER["uuid"], "name": PLAYER["name"], "skin": None, "capes": []}}
            # The first poll brings every entry, the later ones nothing new.
            replies["game_console"] = {"sequence": [
                {"value": {"session": 1, "running": True, "entries": all_entries}},
                {"value": {"session": 1, "running": True, "entries": []}},
            ]}
            return replies

        super().__init__(os.path.join(build, "tavrin-launcher-test"), None, setup)
        self.n = 0
        self.wait("page-loaded ", timeout=180)

    def eval(self, body):
        self.n += 1
        name = f"b{self.n}"
        self.send_eval(name, body)
        line = self.wait((f"result {name} ", f"error {name} "), timeout=180)
        if line.startswith("error "):
            raise RuntimeError(f"the page failed: {line}")
        return json.loads(line[len(f"result {name} "):])


def one_run(build, all_entries):
    count = len(all_entries)
    matching = sum("bloc_42" in e["message"] for e in all_entries)
    not_info = sum(e["level"] != "info" for e in all_entries)
    newest = json.dumps(all_entries[-1]["message"])
    steps = {
        "open": ("__tab('Console')", f"__newest().includes({newest}) && __shown() === {count}"),
        "search": ("__type('bloc_42')", f"__shown() === {matching}"),
        "unsearch": ("__type('')", f"__shown() === {count}"),
        "levelOff": ("__infos()", f"__shown() === {not_info}"),
        "levelOn": ("__infos()", f"__shown() === {count}"),
        "reopen": ("__tab('Console')", f"__newest().includes({newest}) && __shown() === {count}"),
    }
    launcher = Launcher(build, all_entries)
    try:
        if not launcher.eval(SETUP):
            raise RuntimeError("the page shows no navigation")
        figures = {}
        for phase, _ in PHASES:
            if phase == "reopen":
                launcher.eval("__tab('Accueil'); for (let i = 0; i < 200 && document.querySelector('[role=log]'); i++)"
                              " await __frame(); return true;")
            act, done = steps[phase]
            result = launcher.eval(STEP % {"act": act, "done": done, "after": AFTER_MS})
            if result["painted"] is None:
                raise RuntimeError(f"step {phase}: the page never showed its result")
            figures[phase] = result
        return figures
    finally:
        launcher.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--count", type=int, default=10_000)
    args = ap.parse_args()
    all_entries = entries(args.count)
    load_before = os.getloadavg()
    runs = [one_run(args.build, all_entries) for _ in range(args.runs)]
    load_after = os.getloadavg()
    med = statistics.median
    print(f"console benchmark, {args.count} entries, {args.runs} runs (the launcher's web view, WebKitGTK):")
    print(f"  load average {load_before[0]:.1f} before, {load_after[0]:.1f} after"
          f" ({os.cpu_count()} cores shared)")
    for phase, label in PHASES:
        painted = [r[phase]["painted"] for r in runs]
        gaps = [r[phase]["gap"] for r in runs]
        print(f"  {label + ' until painted':<40} median {med(painted):6.0f} ms   ({', '.join(f'{x:.0f}' for x in painted)})")
        print(f"  {'  longest gap between frames':<40} median {med(gaps):6.0f} ms   ({', '.join(f'{x:.0f}' for x in gaps)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
