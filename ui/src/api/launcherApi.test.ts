import { describe, expect, it } from 'vitest'
import { createLauncherApi, type Bridge } from './launcherApi'

// A bridge that records invocations and answers from a table.
function recordingBridge(answers: Record<string, unknown> = {}) {
  const calls: { cmd: string; args: unknown; options?: unknown }[] = []
  const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>()
  const bridge = {
    invoke: (cmd: string, args: unknown, options?: unknown) => {
      calls.push({ cmd, args, options })
      const a = answers[cmd]
      return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(a ?? null)
    },
    listen: (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
      handlers.set(event, handler)
      return Promise.resolve(() => handlers.delete(event))
    },
    currentWindow: {},
    currentWebview: {},
    openUrl: () => Promise.resolve(null),
  } as unknown as Bridge
  return { bridge, calls, handlers }
}

describe('LauncherApi', () => {
  it('sends each command with its exact arguments', async () => {
    const { bridge, calls } = recordingBridge()
    const api = createLauncherApi(bridge)
    await api.getStored()
    await api.useAccount('u1')
    await api.saveSettings({ keepInTray: false } as never)
    await api.gameConsole(42)
    await api.addSkin([137, 80], 'a.png')
    await api.renameSkin('id1', 'Nom')
    await api.applySkin('data:image/png;base64,AA', 'slim', null)
    await api.setPersonalModEnabled('m.jar', false)
    await api.searchModrinth('sodium', 20)
    await api.modrinthProject('sodium')
    await api.installModrinthMod('AANobbMI')
    await api.play()
    await api.play('survie')
    await api.playServer('a.example:25570')
    await api.serverStatus('play.tavringames.fr')
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ['get_stored', {}],
      ['use_account', { uuid: 'u1' }],
      ['save_settings', { settings: { keepInTray: false } }],
      ['game_console', { after: 42 }],
      ['add_skin', { bytes: [137, 80], name: 'a.png', model: 'classic' }],
      ['rename_skin', { id: 'id1', name: 'Nom' }],
      ['apply_skin', { texture: 'data:image/png;base64,AA', model: 'slim', cape: null }],
      ['set_personal_mod_enabled', { id: 'm.jar', enabled: false }],
      ['search_modrinth', { query: 'sodium', offset: 20 }],
      ['modrinth_project', { project: 'sodium' }],
      ['install_modrinth_mod', { project: 'AANobbMI' }],
      ['play', { mode: null, server: null }],
      ['play', { mode: 'survie', server: null }],
      ['play', { mode: null, server: 'a.example:25570' }],
      ['server_status', { host: 'play.tavringames.fr' }],
    ])
  })

  it('sends a personal mod as the raw body with its name percent-encoded in x-filename', async () => {
    const { bridge, calls } = recordingBridge()
    const bytes = new Uint8Array([80, 75, 3, 4])
    await createLauncherApi(bridge).addPersonalMod(bytes, "Mon mod (été)'!~*.jar")
    expect(calls[0].args).toBe(bytes)
    expect(calls[0].options).toEqual({ headers: { 'x-filename': "Mon%20mod%20(%C3%A9t%C3%A9)'!~*.jar" } })
  })

  it('passes a rejection on as its text, unchanged', async () => {
    const text = "« Mod » n'est pas un mod Minecraft (.jar).\u00a0!"
    const { bridge } = recordingBridge({ add_personal_mod: new Error(text), play: new Error('Aucun compte connecté.') })
    const api = createLauncherApi(bridge)
    await expect(api.play()).rejects.toBe('Aucun compte connecté.')
    await expect(api.addPersonalMod(new Uint8Array(), 'x')).rejects.toBe(text)
  })

  it('hands event payloads to the handlers', async () => {
    const { bridge, handlers } = recordingBridge()
    const api = createLauncherApi(bridge)
    const seen: unknown[] = []
    const off = await api.onGameExited((code) => seen.push(code))
    await api.onInstallProgress((p) => seen.push(p))
    handlers.get('game-exited')!({ event: 'game-exited', payload: null })
    handlers.get('install-progress')!({ event: 'install-progress', payload: { phase: 'java', done: 1, total: 3 } })
    expect(seen).toEqual([null, { phase: 'java', done: 1, total: 3 }])
    off()
    expect(handlers.has('game-exited')).toBe(false)
  })
})
