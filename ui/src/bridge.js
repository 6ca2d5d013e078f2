// The page's only way to the native side: commands, events, the window and the opener.
// Everything goes through one transport, which tests replace with setTransport().

function nativeTransport() {
  const ipc = typeof window !== 'undefined' ? window.__TAVRIN_IPC__ : undefined
  if (!ipc) return null
  return {
    invoke: (cmd, payload, headers) => ipc.invoke(cmd, payload, headers),
    onEvent: (sink) => ipc.onEvent(sink),
  }
}

let transport = null
const listeners = new Map() // event name -> Set of handlers

function dispatch(event, payload) {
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

function current() {
  if (!transport) {
    transport = nativeTransport()
    if (!transport) throw new Error('native bridge unavailable')
    transport.onEvent(dispatch)
  }
  return transport
}

// Replaces the transport (tests); listeners registered so far are dropped.
export function setTransport(t) {
  transport = t
  listeners.clear()
  if (t) t.onEvent(dispatch)
}

// Sends a command with a JSON object of arguments, or raw bytes (Uint8Array) with request
// headers. Resolves with the reply; rejects with the native side's error value (a text).
export function invoke(cmd, args = {}, options = {}) {
  try {
    return Promise.resolve(current().invoke(cmd, args, options.headers || {}))
  } catch (e) {
    return Promise.reject(String(e && e.message ? e.message : e))
  }
}

// Registers a handler for a native event; resolves with the function that removes it.
export async function listen(event, handler) {
  let set = listeners.get(event)
  if (!set) listeners.set(event, (set = new Set()))
  const entry = (e) => handler(e)
  set.add(entry)
  try {
    await invoke('plugin:event|listen', { event })
  } catch (e) {
    set.delete(entry)
    throw e
  }
  return () => {
    set.delete(entry)
    if (set.size === 0) {
      listeners.delete(event)
      invoke('plugin:event|unlisten', { event }).catch(() => {})
    }
  }
}

export const currentWindow = {
  isMaximized: () => invoke('plugin:window|is_maximized', { label: 'main' }),
  minimize: () => invoke('plugin:window|minimize', { label: 'main' }),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label: 'main' }),
  internalToggleMaximize: () => invoke('plugin:window|internal_toggle_maximize', { label: 'main' }),
  close: () => invoke('plugin:window|close', { label: 'main' }),
  startDragging: () => invoke('plugin:window|start_dragging', { label: 'main' }),
  // The handler gets {width, height} in logical pixels.
  onResized: (handler) => listen('tavrin://resized', (e) => handler(e.payload)),
}

export const currentWebview = {
  setZoom: (factor) => invoke('plugin:webview|set_webview_zoom', { label: 'main', value: factor }),
}

// Hands a web, mail or telephone address to the desktop's default handler.
export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url })
}

// Raw byte body with the file name in the x-filename header, percent-encoded.
export function invokeWithFile(cmd, bytes, fileName) {
  return invoke(cmd, bytes, { headers: { 'x-filename': encodeURIComponent(fileName) } })
}
