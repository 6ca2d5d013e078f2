#!/usr/bin/env bash
# Shows the built page in the real shell on a throwaway desktop (Xvfb, session bus, openbox)
# and saves a screenshot of each view into a folder (default build/screenshots/): onboarding,
# sign-in, the main view with each tab, the console with entries, the crash dialog and the
# overlays; then the filled screens, a switch with the keyboard's focus ring, and the home
# screen and the game settings at 125 %. The test build of the launcher answers the network commands from canned replies,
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

# The screens with something in them: a worn skin with a cape, a skin library, news, modes
# with their players, other servers and the disk usage; then each settings sub-tab.
looks=$(python3 - <<'PY'
import base64, json, struct, zlib
def png(w, h, pixel):
    raw = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
    return 'data:image/png;base64,' + base64.b64encode(data).decode()
def skin(shirt, pants, hair):
    face, none = (214, 160, 120, 255), (0, 0, 0, 0)
    def pixel(x, y):
        if y < 16 and x < 32:
            if y < 8 or (8 <= x < 16 and y < 10) or (x < 8 or x >= 16) and y < 11:
                return hair + (255,)
            if y == 12 and x in (9, 14):
                return (255, 255, 255, 255)
            if y == 12 and x in (10, 13):
                return (60, 90, 200, 255)
            return face
        if 16 <= y < 32 and 16 <= x < 40 or 32 <= y < 48 and 16 <= x < 40:
            return shirt + (255,) if y < 32 else none
        arm = 16 <= y < 32 and 40 <= x < 56 or y >= 48 and 32 <= x < 48
        leg = 16 <= y < 32 and x < 16 or y >= 48 and 16 <= x < 32
        row = y % 16
        if arm:
            return shirt + (255,) if row < 8 else face
        if leg:
            return (70, 70, 70, 255) if row >= 13 else pants + (255,)
        return none
    return png(64, 64, pixel)
cape = png(64, 32, lambda x, y: (170, 30, 40, 255) if (x + y) % 7 else (230, 190, 60, 255))
print(json.dumps({
    "worn": skin((40, 160, 150), (50, 60, 140), (90, 60, 30)),
    "library": [skin((200, 70, 60), (40, 40, 40), (30, 20, 10)), skin((240, 200, 60), (90, 60, 40), (200, 170, 90))],
    "steve": skin((40, 160, 150), (50, 60, 140), (60, 40, 20)),
    "alex": skin((100, 160, 60), (120, 80, 50), (220, 120, 40)),
    "cape": cape,
}))
PY
)
replies=$(python3 - "$looks" <<'PY'
import json, sys
looks = json.loads(sys.argv[1])
entry = lambda i, name, t, model='classic': {"id": i, "name": name, "model": model, "texture": t}
print(json.dumps({
    "restore_session": {"value": {"uuid": "0f6a1b2c3d4e5f60718293a4b5c6d7e8", "name": "Steve",
        "skin": {"url": looks["worn"], "model": "classic"},
        "capes": [{"id": "c1", "name": "Migrateur", "url": looks["cape"], "active": True}]}},
    "list_skins": {"value": {
        "library": [entry("a1b2c3d4e5f60718", "Chevalier", looks["library"][0]),
                    entry("b1b2c3d4e5f60718", "Explorateur", looks["library"][1], "slim")],
        "defaults": [entry("default-steve", "Steve", looks["steve"]), entry("default-alex", "Alex", looks["alex"], "slim")]}},
    "get_catalogue": {"value": {
        "schema": 1, "serial": 1, "minLauncherVersion": "0.3.0",
        "minecraft": {"version": "1.21.4"}, "fabric": {"loader": "0.16.10"},
        "server": {"host": "play.tavringames.fr"},
        "modes": [{"id": "lobby", "name": "Lobby", "image": None, "host": None},
                  {"id": "survie", "name": "Survie", "image": None, "host": "survie.tavringames.fr"},
                  {"id": "skyblock", "name": "Skyblock", "image": None, "host": "sky.tavringames.fr"},
                  {"id": "creatif", "name": "Créatif", "image": None, "host": None}],
        "mods": [{"id": m, "name": n, "description": d, "version": "1.0", "category": c,
                  "available": True, "hidden": False, "default": c == "performance", "icon": None}
                 for m, n, c, d in [
                     ("sodium", "Sodium", "performance", "Un moteur de rendu bien plus rapide."),
                     ("lithium", "Lithium", "performance", "Optimise la physique et l'IA des créatures."),
                     ("iris", "Iris", "visual", "Les shaders, compatibles avec Sodium."),
                     ("modmenu", "Mod Menu", "comfort", "La liste des mods dans le menu du jeu.")]]}},
    "site_feed": {"value": {
        "news": [{"title": f, "excerpt": e, "image": None, "url": "https://tavringames.fr/blog/" + str(i), "publishedAt": d}
                 for i, (f, e, d) in enumerate([
                     ("La saison 3 de Survie est ouverte", "Nouvelle carte, nouveaux métiers et un marché entre joueurs.", "2026-12-14"),
                     ("Skyblock : les îles flottantes arrivent", "Un nouveau générateur et des défis chaque semaine.", "2026-12-02"),
                     ("Maintenance du 28 novembre", "Le serveur sera fermé deux heures pour passer en 1.21.4.", "2026-11-27")])],
        "modes": [{"id": "lobby", "online": True, "players": 37}, {"id": "survie", "online": True, "players": 21},
                  {"id": "skyblock", "online": False, "players": None}],
        "votes": [{"player": "Alex", "votedAt": "2026-12-16T08:00:00Z"}]}},
    "storage_usage": {"value": {
        "parts": [{"id": "assets", "label": "Ressources du jeu", "bytes": 812_000_000},
                  {"id": "java", "label": "Java", "bytes": 190_000_000},
                  {"id": "minecraft", "label": "Minecraft et bibliothèques", "bytes": 460_000_000},
                  {"id": "mods", "label": "Mods", "bytes": 48_000_000},
                  {"id": "worlds", "label": "Mondes solo", "bytes": 230_000_000},
                  {"id": "screenshots", "label": "Captures d'écran", "bytes": 12_000_000}],
        "reclaimable": 96_000_000, "gameDir": "/home/steve/.tavrinlauncher/game"}},
}))
PY
)
servers='"recentServers": [{"address": "mc.hypixel.net", "name": "Hypixel"}, {"address": "play.tavringames.fr", "name": "Tavrin Games"}, {"address": "eu.minemen.club", "name": "Minemen"}]'
start "${onboarded/'"recentServers": []'/$servers}" "$replies"
shows 'La saison 3 de Survie est ouverte'
shows 'Hypixel'
shot home
click 'Skins'
shows 'Explorateur'
# The 3D model must be drawn: its box holds many colours, an empty one hardly any.
sleep 2
page "const c = document.querySelector('aside canvas[aria-label=\"Aperçu 3D de ton skin\"]'); if (!c) return false; const r = c.getBoundingClientRect(); window.__box = [r.width, r.height, r.left, r.top].map(Math.round).join(' '); return true;"
shot skins
page "return window.__box;" || true
read -r bw bh bx by < <(sed -n "s/^result s$n \"\(.*\)\"$/\1/p" "$scratch/out" | tail -1)
colours=$(convert "$out/skins.png" -crop "${bw}x${bh}+${bx}+${by}" +repage -format %k info:)
if [ "$colours" -lt 40 ]; then
  echo "screenshots: the 3D skin was not drawn ($colours colours in its box)" >&2
  exit 1
fi
echo "screenshots: the 3D skin box holds $colours colours"
click 'Modifier le skin'
shows 'Remplacer la texture'
shot skin-editor
page "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); await new Promise((r) => setTimeout(r, 400)); return true;"
click 'Mods'
shows 'Un moteur de rendu bien plus rapide.'
shot mods-catalogue
click 'Paramètres'
for tab in Générales:general Apparence:appearance Jeu:game Stockage:storage Intégrations:integrations 'À propos:about'; do
  click "${tab%%:*}"
  [ "${tab#*:}" = storage ] && shows 'Nettoyer ('
  shot "settings-${tab#*:}"
done
# The keyboard's focus ring, on a switch reached with Tab.
click 'Générales'
focused=
for _ in $(seq 40); do
  xdotool key --clearmodifiers Tab
  if page "const f = document.activeElement; return !!f && f.getAttribute('role') === 'switch' && f.matches(':focus-visible');"; then
    focused=1
    break
  fi
done
if [ -z "$focused" ]; then
  echo "screenshots: Tab reached no switch" >&2
  exit 1
fi
shot focus-switch
stop_launcher

# The same at 125 %: the mode cards, the hero and the choice groups keep to one line.
zoomed=${onboarded/'"settings": {}'/'"settings": {"scale": 125}'}
start "${zoomed/'"recentServers": []'/$servers}" "$replies"
shows 'La saison 3 de Survie est ouverte'
shot home-125
click 'Paramètres'
click 'Jeu'
shot settings-game-125
stop_launcher
