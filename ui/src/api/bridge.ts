// The page's only way to the native side: commands, events, the window and the opener.
// Everything goes through one transport, which tests replace with setTransport().
import { ignoreFailure } from '../lib/ignoreFailure'

export type EventSink = (event: string, payload: unknown) => void

export interface Transport {
  invoke(cmd: string, payload: unknown, headers: Record<string, string>): Promise<unknown> | unknown
  onEvent(sink: EventSink): void
}

export interface NativeEvent<T = unknown> {
  event: string
  payload: T
}

declare global {
  interface Window {
    __TAVRIN_IPC__?: Transport
  }
}

function nativeTransport(): Transport | null {
  const ipc = typeof window !== 'undefined' ? window.__TAVRIN_IPC__ : undefined
  if (!ipc) return null
  return {
    invoke: (cmd, payload, headers) => ipc.invoke(cmd, payload, headers),
    onEvent: (sink) => ipc.onEvent(sink),
  }
}

let transport: Transport | null = null
const listeners = new Map<string, Set<(e: NativeEvent) => void>>()

function dispatch(event: string, payload: unknown) {
  const set = listeners.get(event)
  if (!set) return
  for (const handler of [...set]) {
    try {
      handler({ event, payload })
    } catch (e) {
      console.error(e)
    }
  }
}

function current(): Transport {
  if (!transport) {
    transport = nativeTransport()
    if (!transport) throw new Error('native bridge unavailable')
    transport.onEvent(dispatch)
  }
  return transport
}

// Replaces the transport (tests); listeners registered so far are dropped.
export function setTransport(t: Transport | null) {
  transport = t
  listeners.clear()
  if (t) t.onEvent(dispatch)
}

// Sends a command with a JSON object of arguments, or raw bytes (Uint8Array) with request
// headers. Resolves with the reply; rejects with the native side's error value (a text).
export function invoke<T = unknown>(
  cmd: string,
  args: unknown = {},
  options: { headers?: Record<string, string> } = {},
): Promise<T> {
  try {
    return Promise.resolve(current().invoke(cmd, args, options.headers || {})) as Promise<T>
  } catch (e) {
    return Promise.reject(String(e instanceof Error ? e.message : e))
  }
}

// Registers a handler for a native event; resolves with the function that removes it.
export async function listen<T = unknown>(
  event: string,
  handler: (e: NativeEvent<T>) => void,
): Promise<() => void> {
  let set = listeners.get(event)
  if (!set) listeners.set(event, (set = new Set()))
  const entry = (e: NativeEvent) => handler(e as NativeEvent<T>)
  set.add(entry)
  try {
    await invoke('plugin:event|listen', { event })
  } catch (e) {
    set.delete(entry)
    throw e
  }
  return () => {
    set.delete(entry)
    if (set.size === 0 && listeners.get(event) === set) {
      listeners.delete(event)
      ignoreFailure(invoke('plugin:event|unlisten', { event }))
    }
  }
}

export const currentWindow = {
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized', { label: 'main' }),
  minimize: () => invoke('plugin:window|minimize', { label: 'main' }),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label: 'main' }),
  internalToggleMaximize: () => invoke('plugin:window|internal_toggle_maximize', { label: 'main' }),
  close: () => invoke('plugin:window|close', { label: 'main' }),
  startDragging: () => invoke('plugin:window|start_dragging', { label: 'main' }),
  // The handler gets {width, height} in logical pixels.
  onResized: (handler: (size: { width: number; height: number }) => void) =>
    listen<{ width: number; height: number }>('tavrin://resized', (e) => handler(e.payload)),
}

export const currentWebview = {
  setZoom: (factor: number) => invoke('plugin:webview|set_webview_zoom', { label: 'main', value: factor }),
}

// Hands a web, mail or telephone address to the desktop's default handler.
export function openUrl(url: string) {
  return invoke('plugin:opener|open_url', { url })
}

// Raw byte body with the file name in the x-filename header, percent-encoded.
export function invokeWithFile(cmd: string, bytes: Uint8Array, fileName: string) {
  return invoke(cmd, bytes, { headers: { 'x-filename': encodeURIComponent(fileName) } })
}

// The drag-region marker: a primary press directly on an element carrying
// `data-drag-region` moves the window, a double press toggles maximise. Presses on controls
// inside it reach those controls, since only the marked element itself counts.
export const DRAG_REGION = 'data-drag-region'

export function installDragRegions(doc: Document = document): () => void {
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0) return
    const target = e.target as Element | null
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(DRAG_REGION)) return
    e.preventDefault()
    const call = e.detail === 2 ? currentWindow.internalToggleMaximize() : currentWindow.startDragging()
    ignoreFailure(call)
  }
  doc.addEventListener('mousedown', onDown)
  return () => doc.removeEventListener('mousedown', onDown)
}
