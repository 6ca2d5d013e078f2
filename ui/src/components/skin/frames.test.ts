import { describe, expect, it } from 'vitest'
import { SWAY_FRAME_MS, frameLoop, type FrameClock } from './frames'

// A display at 60 frames a second that shows the page or not, and timers, on a clock that only
// moves when the test says.
function display() {
  let now = 0
  let shown = true
  let nextId = 1
  const frames = new Map<number, () => void>()
  const timers = new Map<number, { at: number; run: () => void }>()
  const period = 1000 / 60
  const clock: FrameClock = {
    now: () => now,
    frame: (run) => {
      frames.set(nextId, run)
      return nextId++
    },
    cancelFrame: (id) => void frames.delete(id),
    timer: (run, ms) => {
      timers.set(nextId, { at: now + ms, run })
      return nextId++
    },
    cancelTimer: (id) => void timers.delete(id),
  }
  const advance = (ms: number) => {
    const end = now + ms
    for (;;) {
      const nextFrame = shown && frames.size ? (Math.floor(now / period) + 1) * period : Infinity
      const due = [...timers].sort((a, b) => a[1].at - b[1].at)[0]
      const at = Math.min(nextFrame, due ? due[1].at : Infinity)
      if (at > end) break
      now = at
      if (due && due[1].at === at) {
        timers.delete(due[0])
        due[1].run()
      } else {
        const run = [...frames.values()]
        frames.clear()
        run.forEach((f) => f())
      }
    }
    now = end
  }
  return {
    clock,
    advance,
    show: (on: boolean) => void (shown = on),
    pending: () => frames.size + timers.size,
  }
}

function loop(sway: boolean, again: () => boolean = () => false) {
  const d = display()
  const draws: number[] = []
  const swayed: number[] = []
  const l = frameLoop(
    (seconds) => {
      draws.push(d.clock.now())
      swayed.push(seconds)
      return again()
    },
    sway,
    d.clock,
  )
  return { d, l, draws, swayed }
}
type Loop = ReturnType<typeof loop>

describe('the frames of the 3D skin', () => {
  it('draws a still skin only when asked, at the next frame, the last frame of a change twice', () => {
    const { d, l, draws } = loop(false)
    d.advance(500)
    expect(draws).toEqual([])
    l.request()
    l.request()
    d.advance(1000)
    // One change, its frame drawn again at the next one (WebKit shows the one before).
    expect(draws.length).toBe(2)
    expect(draws[1] - draws[0]).toBeLessThan(20)
    // A turn: a change at every frame, then one more frame once it stops.
    draws.length = 0
    for (let i = 0; i < 10; i++) {
      l.request()
      d.advance(1000 / 60)
    }
    d.advance(1000)
    expect(draws.length).toBe(11)
    expect(d.pending()).toBe(0)
  })

  it('draws the sway ten times a second, not at every frame, with the time that passed', () => {
    const { d, l, draws, swayed } = loop(true)
    l.request()
    d.advance(2000)
    expect(draws.length).toBeGreaterThanOrEqual(16)
    expect(draws.length).toBeLessThanOrEqual(21)
    for (let i = 1; i < draws.length; i++) expect(draws[i] - draws[i - 1]).toBeGreaterThan(SWAY_FRAME_MS - 1)
    const total = swayed.reduce((a, b) => a + b, 0)
    expect(total).toBeCloseTo((draws[draws.length - 1] - draws[0]) / 1000, 6)
  })

  // A hidden page still holds the one frame the loop waits for (the display never gives it); a
  // canvas out of view holds nothing. Neither leaves a timer that fires again and again.
  it.each([
    { unseen: 'the page is not shown', settle: 0, waiting: 1, hide: (t: Loop) => t.d.show(false), reveal: (t: Loop) => t.d.show(true) },
    { unseen: 'the canvas is out of view', settle: 200, waiting: 0, hide: (t: Loop) => t.l.setInView(false), reveal: (t: Loop) => t.l.setInView(true) },
  ])('draws nothing while $unseen, and goes on after', ({ settle, waiting, hide, reveal }) => {
    const t = loop(true)
    t.l.request()
    t.d.advance(500)
    hide(t)
    // A frame already under way when the canvas leaves the view may still be drawn.
    t.d.advance(settle)
    const before = t.draws.length
    t.d.advance(5000)
    expect(t.draws.length).toBe(before)
    expect(t.d.pending()).toBe(waiting)
    reveal(t)
    t.d.advance(500)
    expect(t.draws.length).toBeGreaterThan(before + 3)
  })

  it('draws every frame while the drawing asks for more (a poke), then sways again', () => {
    let poking = 0
    const { d, l, draws } = loop(true, () => --poking > 0)
    l.request()
    d.advance(300)
    const before = draws.length
    poking = 30
    l.request()
    d.advance(30 * (1000 / 60) + 1)
    expect(draws.length - before).toBeGreaterThanOrEqual(29)
    const after = draws.length
    d.advance(1000)
    expect(draws.length - after).toBeLessThanOrEqual(11)
  })

  it('stops: no frame and no timer left', () => {
    const { d, l, draws } = loop(true)
    l.request()
    d.advance(300)
    l.stop()
    l.request()
    const n = draws.length
    d.advance(2000)
    expect(draws.length).toBe(n)
    expect(d.pending()).toBe(0)
  })
})
