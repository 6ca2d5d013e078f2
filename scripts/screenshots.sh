#!/usr/bin/env bash
# Shows the built page in the real shell on a throwaway desktop (Xvfb, session bus, openbox)
# and saves a screenshot of each view into a folder (default build/screenshots/): onboarding,
# sign-in, the main view with each tab, the console with entries, the crash dialog and the
# overlays. The test build of the launcher answers the network commands from canned replies,
# so nothing leaves the machine; the page is driven through its line protocol.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
if [ "${TAVRIN_SCREENSHOT_INNER:-}" != 1 ]; then
  scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
  cmake --build build -j "$(nproc)" --target tavrin-launcher-test
  export TAVRIN_SCREENSHOT_INNER=1 NO_AT_BRIDGE=1
  exec xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- "$0" "$out"
fi
mkdir -p "$out"
scratch=$(mktemp -d)
launcher_pid=
stop_launcher() {
  if [ -n "$launcher_pid" ]; then
    exec 3>&- || true
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
  fi
}
trap 'stop_launcher; kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
openbox --sm-disable >/dev/null 2>&1 &
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

# Waits (at most 30 s) for a line of the launcher's output that starts with $1.
wait_line() {
  for _ in $(seq 300); do
    if grep -q -- "^$1" "$scratch/out"; then return 0; fi
    sleep 0.1
  done
  echo "screenshots: no '$1' from the launcher" >&2
  return 1
}

n=0
# Runs an async function body in the page and waits for its result.
page() {
  n=$((n + 1))
  printf 'eval s%d %s\n' "$n" "$(printf '%s' "$1" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))')" >&3
  wait_line "\(result\|error\) s$n "
  grep -q "^result s$n true" "$scratch/out"
}

# Waits until the page shows a text.
shows() {
  page "for (let i = 0; i < 300; i++) { if (document.body.innerText.includes($(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"))) return true; await new Promise((r) => setTimeout(r, 50)); } return false;"
}

click() {
  page "const b = [...document.querySelectorAll('button')].find((e) => (e.getAttribute('aria-label') || e.innerText).trim() === $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1")); if (!b) return false; b.click(); await new Promise((r) => setTimeout(r, 400)); return true;"
}

shot() {
  sleep 0.5
  win=$(xdotool search --onlyvisible --name '^Tavrin Launcher$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The web view paints outside the window's own pixmap: grab the screen, cut the window out.
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"
  echo "screenshot: $out/$1.png"
}

# Starts the launcher with a fresh home, a launcher.json ($1, may be empty) and canned
# replies ($2, a JSON object merged over the network defaults).
start() {
  stop_launcher
  home="$scratch/home-$n"
  mkdir -p "$home/.tavrinlauncher"
  [ -n "$1" ] && printf '%s' "$1" >"$home/.tavrinlauncher/launcher.json"
  python3 - "$2" >"$scratch/replies.json" <<'PY'
import json, sys
replies = {
    "get_catalogue": {"value": {
        "schema": 1, "serial": 1, "minLauncherVersion": "0.3.0",
        "minecraft": {"version": "1.21.4"}, "fabric": {"loader": "0.16.10"},
        "server": {"host": "play.tavringames.fr"},
        "modes": [{"id": "lobby", "name": "Lobby", "image": None, "host": None},
                  {"id": "survie", "name": "Survie", "image": None, "host": "survie.tavringames.fr"}],
        "mods": []}},
    "list_skins": {"value": {"library": [], "defaults": []}},
    "site_feed": {"value": {"news": [], "modes": [], "votes": [
        {"player": "Alex", "votedAt": "2026-12-16T08:00:00Z"}, {"player": "Zoé", "votedAt": "2026-12-16T08:01:00Z"}]}},
    "server_status": {"value": {"online": True, "players": 37, "max": 200, "favicon": None}},
    "check_update": {"value": None},
    "list_personal_mods": {"value": []},
}
replies.update(json.loads(sys.argv[1] or "{}"))
print(json.dumps(replies))
PY
  rm -f "$scratch/in" "$scratch/out"
  mkfifo "$scratch/in"
  HOME="$home" TAVRIN_TEST_REPLIES="$scratch/replies.json" build/tavrin-launcher-test <"$scratch/in" >"$scratch/out" 2>"$scratch/err" &
  launcher_pid=$!
  exec 3>"$scratch/in"
  wait_line "page-loaded "
  xdotool search --sync --onlyvisible --name '^Tavrin Launcher$' >/dev/null
}

profile='{"value": {"uuid": "0f6a1b2c3d4e5f60718293a4b5c6d7e8", "name": "Steve", "skin": null, "capes": []}}'
onboarded='{"settings": {}, "accounts": [{"uuid": "0f6a1b2c3d4e5f60718293a4b5c6d7e8", "name": "Steve", "skinUrl": null}], "activeAccount": "0f6a1b2c3d4e5f60718293a4b5c6d7e8", "onboarded": true, "recentServers": []}'

start "" '{"restore_session": {"value": null}}'
shows 'Connecte-toi pour jouer'
shot onboarding
stop_launcher

start "$onboarded" '{"restore_session": {"error": "Ta session a expiré : reconnecte-toi avec « Ajouter un autre compte »."}}'
shows 'Ta session a expiré'
shot signin

console_entries=$(python3 - <<'PY'
import json, time
now = int(time.time() * 1000)
lines = [
    ("info", "Render thread", "Minecraft", "Setting user: Steve", None),
    ("info", "Render thread", "FabricLoader", "Loading 42 mods", None),
    ("warn", "Worker-Main-3", "ModelBakery", "Missing model for tavrin:block/obsidian_pillar", None),
    ("info", "Render thread", "SoundEngine", "Sound engine started", None),
    ("error", "Render thread", "Minecraft", "Failed to load texture tavrin:gui/map",
     "java.io.FileNotFoundException: tavrin:gui/map.png\n\tat net.minecraft.client.texture.ResourceTexture.load(ResourceTexture.java:42)"),
    ("info", "Render thread", "Minecraft", "Connecting to play.tavringames.fr, 25565", None),
]
entries = [{"id": i + 1, "time": now - (len(lines) - i) * 1500, "level": l, "thread": t, "logger": g,
            "message": m, "throwable": th} for i, (l, t, g, m, th) in enumerate(lines)]
entries.append({"id": 7, "time": None, "level": "info", "thread": None, "logger": None,
                "message": "Minecraft s'est fermé (code 1).", "throwable": None})
print(json.dumps({"value": {"session": 1, "running": False, "entries": entries}}))
PY
)
start "$onboarded" "{\"restore_session\": $profile, \"game_console\": {\"sequence\": [$console_entries,
  {\"value\": {\"session\": 1, \"running\": false, \"entries\": []}}]}}"
shows 'Console'
shot app-home
for tab in Mods Skins Console; do
  click "$tab"
  shot "app-$(printf '%s' "$tab" | tr 'A-Z' 'a-z')"
done
click 'Paramètres'
shot app-settings
click 'Console'
shows 'Connecting to play.tavringames.fr'
shot console
printf 'emit game-exited 1\n' >&3
shows "Minecraft s'est arrêté"
shot crash

start "${onboarded/'"settings": {}'/'"settings": {"autoUpdate": false}'}" "{\"restore_session\": $profile, \"check_update\": {\"value\": {\"version\": \"0.4.0\"}},
  \"get_catalogue\": {\"error\": \"Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet.\"}}"
shows 'est disponible'
page "document.querySelector('[title=Comptes]').click(); await new Promise((r) => setTimeout(r, 400)); return true;"
shot overlays
stop_launcher
