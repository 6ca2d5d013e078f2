// When the 3D skin draws. Every draw waits for a display frame, so a page that the web view
// does not show (a minimised window, one hidden in the tray) draws nothing. A change (a texture
// loaded, a turn, a poke) is drawn at the next frame; the idle sway only every SWAY_FRAME_MS,
// and not while the canvas is out of view.

// The sway turns an arm by 0.06 rad/s at most: its hand moves 4 to 6 px a second at the sizes
// the page shows, so ten frames a second draw it as smoothly as sixty, which take a whole core
// where WebKit renders with software GL.
export const SWAY_FRAME_MS = 100

export interface FrameClock {
  now(): number
  frame(run: () => void): number
  cancelFrame(id: number): void
  timer(run: () => void, ms: number): number
  cancelTimer(id: number): void
}

const browserClock: FrameClock = {
  now: () => performance.now(),
  frame: (run) => requestAnimationFrame(() => run()),
  cancelFrame: (id) => cancelAnimationFrame(id),
  timer: (run, ms) => window.setTimeout(run, ms),
  cancelTimer: (id) => window.clearTimeout(id),
}

export interface FrameLoop {
  // Draw at the next display frame (once, however often it is asked before).
  request(): void
  setInView(inView: boolean): void
  stop(): void
}

// draw(swaySeconds) paints one frame, the sway advanced by the time since the last one (0
// without the sway); it returns true to be called again at the next frame.
export function frameLoop(
  draw: (swaySeconds: number) => boolean,
  sway: boolean,
  clock: FrameClock = browserClock,
): FrameLoop {
  let frame: number | null = null
  let timer: number | null = null
  let inView = true
  let stopped = false
  let changed = false
  let last: number | null = null

  const schedule = () => {
    if (!stopped && frame === null) frame = clock.frame(run)
  }
  const request = () => {
    changed = true
    schedule()
  }
  const swayLater = () => {
    if (!inView || timer !== null) return
    timer = clock.timer(() => {
      timer = null
      request()
    }, SWAY_FRAME_MS)
  }
  const stopSway = () => {
    if (timer !== null) clock.cancelTimer(timer)
    timer = null
  }
  function run() {
    frame = null
    if (stopped) return
    const fresh = changed
    changed = false
    const now = clock.now()
    const seconds = sway && last !== null ? (now - last) / 1000 : 0
    last = now
    if (draw(seconds)) request()
    else if (sway) swayLater()
    // WebKit, when it does not composite, shows a WebGL canvas one frame late: a still skin
    // draws the last frame of a change once more, or it would show the frame before.
    else if (fresh) schedule()
  }

  return {
    request,
    setInView(seen) {
      inView = seen
      if (seen) request()
      else stopSway()
    },
    stop() {
      stopped = true
      stopSway()
      if (frame !== null) clock.cancelFrame(frame)
      frame = null
    },
  }
}
