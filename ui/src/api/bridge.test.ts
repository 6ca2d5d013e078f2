import { describe, it, expect, beforeEach } from 'vitest'
import { setTransport, invoke, listen, currentWindow, currentWebview, openUrl, invokeWithFile, type EventSink, type NativeEvent } from './bridge'

type Call = { cmd: string; payload: unknown; headers: unknown }
type Sink = EventSink

// A transport that records calls and answers from a table, and can push events.
function fakeTransport(answers: Record<string, unknown> = {}) {
  const calls: Call[] = []
  let sink: Sink | null = null
  return {
    calls,
    push: (event: string, payload: unknown) => sink!(event, payload),
    invoke(cmd: string, payload: unknown, headers: unknown) {
      calls.push({ cmd, payload, headers })
      const a = answers[cmd]
      if (a instanceof Error) return Promise.reject(a.message)
      return Promise.resolve(typeof a === 'function' ? a(payload) : (a ?? null))
    },
    onEvent(s: Sink) {
      sink = s
    },
  }
}

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the reply', async () => {
    const t = fakeTransport({ get_stored: { onboarded: true } })
    setTransport(t)
    await expect(invoke('get_stored')).resolves.toEqual({ onboarded: true })
    await invoke('use_account', { uuid: 'u1' })
    expect(t.calls.map((c) => [c.cmd, c.payload])).toEqual([
      ['get_stored', {}],
      ['use_account', { uuid: 'u1' }],
    ])
  })

  it('rejects with exactly the native text', async () => {
    setTransport(fakeTransport({ play: new Error('Aucun compte connecté.') }))
    await expect(invoke('play', { mode: null, server: null })).rejects.toBe('Aucun compte connecté.')
  })

  it('sends a file as raw bytes with its name percent-encoded in x-filename', async () => {
    const t = fakeTransport()
    setTransport(t)
    const bytes = new Uint8Array([80, 75, 3, 4])
    await invokeWithFile('add_personal_mod', bytes, "mon mod é (1)!.jar")
    expect(t.calls[0].payload).toBe(bytes)
    expect(t.calls[0].headers).toEqual({ 'x-filename': "mon%20mod%20%C3%A9%20(1)!.jar" })
  })
})

describe('listen', () => {
  let t: ReturnType<typeof fakeTransport>
  beforeEach(() => {
    t = fakeTransport()
    setTransport(t)
  })

  it('registers with the native side and delivers pushed events to the handler', async () => {
    const seen: NativeEvent[] = []
    const off = await listen('game-exited', (e) => seen.push(e))
    expect(t.calls).toEqual([{ cmd: 'plugin:event|listen', payload: { event: 'game-exited' }, headers: {} }])
    t.push('game-exited', 0)
    t.push('install-progress', { phase: 'java', done: 1, total: 2 })
    expect(seen).toEqual([{ event: 'game-exited', payload: 0 }])
    off()
    t.push('game-exited', 1)
    expect(seen).toHaveLength(1)
    expect(t.calls.at(-1)?.cmd).toBe('plugin:event|unlisten')
  })

  it('keeps other handlers of the same event after one is removed', async () => {
    const a: unknown[] = []
    const b: unknown[] = []
    const offA = await listen('update-progress', (e) => a.push(e.payload))
    await listen('update-progress', (e) => b.push(e.payload))
    offA()
    t.push('update-progress', { done: 5, total: null })
    expect(a).toEqual([])
    expect(b).toEqual([{ done: 5, total: null }])
    expect(t.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(0)
  })
})

describe('window, web view and opener calls', () => {
  it('use the granted plugin commands', async () => {
    const t = fakeTransport({ 'plugin:window|is_maximized': true })
    setTransport(t)
    await expect(currentWindow.isMaximized()).resolves.toBe(true)
    await currentWindow.minimize()
    await currentWindow.toggleMaximize()
    await currentWindow.internalToggleMaximize()
    await currentWindow.startDragging()
    await currentWindow.close()
    await currentWebview.setZoom(1.25)
    await openUrl('https://tavringames.fr')
    expect(t.calls.map((c) => c.cmd)).toEqual([
      'plugin:window|is_maximized',
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|internal_toggle_maximize',
      'plugin:window|start_dragging',
      'plugin:window|close',
      'plugin:webview|set_webview_zoom',
      'plugin:opener|open_url',
    ])
    expect(t.calls[6]!.payload).toMatchObject({ value: 1.25 })
    expect(t.calls[7].payload).toEqual({ url: 'https://tavringames.fr' })
  })
})
