// Drives the built page in Debian's Chromium with a mock native bridge: every call is
// recorded with the page clock's time, replies are scripted per command, events are pushed.
import { chromium, type Browser, type Page } from 'playwright-core'
import { inject } from 'vitest'

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
]

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
}

// One scripted answer: a value, a rejection text, or held until the test settles it.
export type Reply = { value: unknown } | { error: string } | { hold: true }
// A list is answered in order, its last entry again and again.
export type Script = Record<string, Reply | Reply[]>

export interface Call {
  cmd: string
  args: any
  headers: Record<string, string>
  at: number
}

export const T0 = Date.UTC(2026, 11, 16, 9, 0, 0)

export const PROFILE = {
  uuid: 'u-steve',
  name: 'Steve',
  skin: null,
  capes: [],
}

export const SETTINGS = {
  startWithSystem: false,
  keepInTray: true,
  autoUpdate: false,
  betaChannel: false,
  systemNotifications: true,
  scale: 100,
  animations: 'system',
  animatedSkin: true,
  showVotes: true,
  memoryAuto: true,
  memoryGb: 4,
  fullscreen: false,
  onLaunch: 'minimize',
  javaArgs: '',
  discordPresence: true,
  crashReports: false,
  enabledMods: null,
}

export function stored(extra: Record<string, unknown> = {}) {
  return {
    settings: { ...SETTINGS },
    accounts: [{ uuid: 'u-steve', name: 'Steve', skinUrl: null }],
    activeAccount: 'u-steve',
    onboarded: true,
    recentServers: [],
    disabledPersonalMods: [],
    ...extra,
  }
}

export const CATALOGUE = {
  schema: 1,
  serial: 7,
  minLauncherVersion: '0.3.0',
  minecraft: { version: '1.21.4' },
  fabric: { loader: '0.16.10' },
  server: { host: 'play.tavringames.fr' },
  modes: [{ id: 'lobby', name: 'Lobby', image: null, host: null }],
  mods: [],
}

// The network's modes as a catalogue lists them: the destination, two modes joined directly,
// one only through the lobby.
export const FOUR_MODES = [
  { id: 'lobby', name: 'Lobby', image: null, host: null },
  { id: 'survie', name: 'Survie', image: null, host: 'survie.tavringames.fr' },
  { id: 'skyblock', name: 'Skyblock', image: null, host: 'sky.tavringames.fr' },
  { id: 'creatif', name: 'Créatif', image: null, host: null },
]

// A mod of the catalogue, named after its id.
export const catalogueMod = (id: string, over: object = {}) => ({
  id,
  name: id[0].toUpperCase() + id.slice(1),
  description: `Le mod ${id}.`,
  version: '1.0.0',
  category: 'performance',
  available: true,
  hidden: false,
  default: false,
  requires: [],
  icon: null,
  file: null,
  ...over,
})

// A personal mod as list_personal_mods gives it, named after its file.
export const personalMod = (id: string, over: object = {}) => ({
  id,
  name: id.replace(/\.jar$/, ''),
  version: null,
  filename: id,
  source: null,
  projectId: null,
  enabled: true,
  status: { kind: 'ok' },
  ...over,
})

const BASE: Script = {
  restore_session: { value: PROFILE },
  get_stored: { value: stored() },
  system_info: { value: { totalMemoryGb: 16, autoMemoryGb: 4, java: null, launcher: '0.3.0', store: false } },
  get_catalogue: { value: CATALOGUE },
  list_skins: { value: { library: [], defaults: [] } },
  site_feed: { value: { news: [], modes: [], votes: [] } },
  server_status: { value: { online: true, players: 12, max: 100, favicon: null } },
  check_update: { value: null },
  game_console: { value: { session: 0, running: false, entries: [] } },
  'plugin:window|is_maximized': { value: false },
}

function mockBridge(script: Script) {
  const w = window as any
  const m = (w.__mock = { calls: [] as any[], script, held: [] as any[], sinks: [] as any[], counts: {} as Record<string, number> })
  w.__TAVRIN_IPC__ = {
    invoke(cmd: string, payload: any, headers: Record<string, string>) {
      const args = payload instanceof Uint8Array ? { bytes: Array.from(payload) } : JSON.parse(JSON.stringify(payload ?? {}))
      m.calls.push({ cmd, args, headers: { ...headers }, at: Date.now() })
      const entry = m.script[cmd]
      const n = (m.counts[cmd] = (m.counts[cmd] ?? 0) + 1)
      const reply = Array.isArray(entry) ? entry[Math.min(n - 1, entry.length - 1)] : entry
      if (!reply) return Promise.resolve(null)
      if ('hold' in reply)
        return new Promise((resolve, reject) => m.held.push({ cmd, resolve, reject }))
      if ('error' in reply) return Promise.reject(reply.error)
      return Promise.resolve(JSON.parse(JSON.stringify(reply.value)))
    },
    onEvent(sink: any) {
      m.sinks.push(sink)
    },
  }
}

export class PageUnderTest {
  constructor(readonly page: Page) {}

  calls(cmd?: string): Promise<Call[]> {
    return this.page.evaluate((c) => (window as any).__mock.calls.filter((x: Call) => !c || x.cmd === c), cmd)
  }
  async count(cmd: string) {
    return (await this.calls(cmd)).length
  }
  // Changes what later calls of a command get.
  script(cmd: string, reply: Reply | Reply[]) {
    return this.page.evaluate(
      ([c, r]) => {
        const m = (window as any).__mock
        m.script[c as string] = r
        m.counts[c as string] = 0
      },
      [cmd, reply] as const,
    )
  }
  // Settles the oldest held call of a command.
  settle(cmd: string, reply: { value: unknown } | { error: string }) {
    return this.page.evaluate(
      ([c, r]: any) => {
        const m = (window as any).__mock
        const i = m.held.findIndex((h: any) => h.cmd === c)
        if (i < 0) throw new Error(`no held ${c}`)
        const [h] = m.held.splice(i, 1)
        if ('error' in r) h.reject(r.error)
        else h.resolve(r.value)
      },
      [cmd, reply],
    )
  }
  // Settles the oldest held call of each command, in order, within one task: the replies
  // arrive before the page has drawn anything in between.
  settleTogether(replies: [string, { value: unknown } | { error: string }][]) {
    return this.page.evaluate((list: any) => {
      const m = (window as any).__mock
      for (const [c, r] of list) {
        const i = m.held.findIndex((h: any) => h.cmd === c)
        if (i < 0) throw new Error(`no held ${c}`)
        const [h] = m.held.splice(i, 1)
        if ('error' in r) h.reject(r.error)
        else h.resolve(r.value)
      }
    }, replies)
  }
  emit(event: string, payload: unknown) {
    return this.page.evaluate(
      ([e, p]) => (window as any).__mock.sinks.forEach((s: any) => s(e, p)),
      [event, payload] as const,
    )
  }
  // Lets replies and renders go through without moving the clock.
  async settleTasks() {
    for (let i = 0; i < 3; i++) await this.page.evaluate(() => new Promise((r) => queueMicrotask(() => r(null))))
  }
}

// The window the launcher opens, and the smallest it can be made, in device pixels.
export const WINDOW = { width: 1100, height: 680 }
export const MIN_WINDOW = { width: 1000, height: 640 }

// Opens the page with its clock at T0, with the base script overridden by `script`.
// A paused clock fires timers only when the test moves it (runFor, fastForward).
// `zoom` is the web view's zoom (the `scale` setting / 100): the window (`window`, the default
// one unless given) keeps its size in device pixels and the page gets that many fewer CSS pixels.
export async function openPage(
  browser: Browser,
  script: Script = {},
  options: {
    reducedMotion?: boolean
    paused?: boolean
    realClock?: boolean
    zoom?: number
    window?: { width: number; height: number }
    // Runs in the page before its own script.
    initScript?: () => void
  } = {},
) {
  const zoom = options.zoom ?? 1
  const size = options.window ?? WINDOW
  const context = await browser.newContext({
    locale: 'fr-FR',
    timezoneId: 'Europe/Paris',
    viewport: { width: Math.round(size.width / zoom), height: Math.round(size.height / zoom) },
    deviceScaleFactor: zoom,
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
    permissions: ['clipboard-read', 'clipboard-write'],
  })
  const page = await context.newPage()
  if (!options.realClock) await page.clock.install({ time: T0 })
  if (options.paused) await page.clock.pauseAt(T0 + 1000)
  await page.addInitScript(mockBridge, { ...BASE, ...script })
  if (options.initScript) await page.addInitScript(options.initScript)
  await page.goto(inject('pageUrl'))
  return new PageUnderTest(page)
}
