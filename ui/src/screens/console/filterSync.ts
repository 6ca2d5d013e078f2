// Applies the console's filter to the lines drawn: before the next frame to the blocks in
// view, a share per task to the others. Hiding or showing a line costs WebKit about as much
// whether its block is in view or skipped (content-visibility), and so does hiding a whole
// block, so a filter over 10,000 lines touches only what the player sees in the task that
// changes it. A block not yet filtered keeps its lines as they were, out of sight: a view's
// height of blank lies between it and the filtered blocks around it, and the view keeps its
// place (the end while following, else its first block) as blocks change height.
import type { ConsoleEntry } from '../../api/types'
import type { ConsoleFilter } from './blocks'
import { entryRows, type Columns } from './lines'

export interface DrawnBlock {
  entries: readonly ConsoleEntry[]
  element: HTMLElement
}

interface Applied {
  entries: readonly ConsoleEntry[]
  filter: ConsoleFilter
  columns: Columns
  rows: number
}

// The time a task spends filtering, its layout included, beyond the first block in view.
const TASK_MS = 5
// WebKit may run several tasks in a row before it paints again: filtering waits for the next
// frame once this long has gone by since the last one.
const FRAME_MS = 10

// Runs `run` in a task of its own, after what the browser has queued (input, painting). The
// channel is closed once used: an open one stays alive.
export function nextTask(run: () => void): () => void {
  const channel = new MessageChannel()
  const close = () => channel.port1.close()
  channel.port1.onmessage = () => {
    close()
    run()
  }
  channel.port2.postMessage(null)
  return close
}

const intersects = (r: DOMRect, box: DOMRect) => r.bottom >= box.top && r.top <= box.bottom

export class FilterSync {
  private blocks: readonly DrawnBlock[] = []
  private filter: ConsoleFilter = () => true
  private columns: Columns = { line: 1, throwable: 1 }
  private drawing = false
  private readonly applied = new WeakMap<HTMLElement, Applied>()
  private readonly margins = new WeakMap<HTMLElement, string>()
  private spaced = false
  private cancel: (() => void) | null = null
  private frame = 0

  constructor(
    private readonly area: HTMLElement,
    private readonly following: () => boolean,
  ) {}

  // After each commit: the blocks drawn, in order, what to show of them, and whether more
  // blocks are left to draw.
  update(blocks: readonly DrawnBlock[], filter: ConsoleFilter, columns: Columns, drawing: boolean) {
    this.blocks = blocks
    this.filter = filter
    this.columns = columns
    this.drawing = drawing
    // Lines just made have no style yet: hiding them now costs nothing more. New columns only
    // size the blocks again, which costs little.
    for (const b of blocks) {
      const a = this.applied.get(b.element)
      if (a?.entries !== b.entries || (a.filter === filter && a.columns !== columns)) this.apply(b)
    }
    this.sync(false)
  }

  // After a scroll or a change of size: what comes into view is filtered before it is
  // painted. A change of size keeps the end in view while following.
  refresh(resized: boolean) {
    if (this.spaced || this.blocks.some((b) => this.wrong(b))) this.sync(false)
    else if (resized && this.following()) this.area.scrollTop = this.area.scrollHeight
  }

  stop() {
    this.cancel?.()
    this.cancel = null
  }

  // Whether the block shows lines the filter does not want, or misses some it does.
  private wrong(b: DrawnBlock): boolean {
    const a = this.applied.get(b.element)
    return !a || a.entries !== b.entries || a.filter !== this.filter
  }

  // Hides and shows the block's lines as the filter wants, and sizes it for while it is
  // skipped.
  private apply(b: DrawnBlock) {
    const lines = b.element.children
    let rows = 0
    b.entries.forEach((e, i) => {
      const on = this.filter(e)
      const line = lines[i] as HTMLElement | undefined
      if (line && line.hidden === on) line.hidden = !on
      if (on) rows += entryRows(e, this.columns)
    })
    if (this.applied.get(b.element)?.rows !== rows) b.element.style.containIntrinsicHeight = `${rows}lh`
    this.applied.set(b.element, { entries: b.entries, filter: this.filter, columns: this.columns, rows })
  }

  private sync(background: boolean) {
    const deadline = performance.now() + TASK_MS
    const following = this.following()
    const box = this.area.getBoundingClientRect()
    // While not following, the first block in view stays where it is.
    const first = following ? -1 : this.blocks.findIndex((b) => intersects(b.element.getBoundingClientRect(), box))
    const anchor = first < 0 ? null : { element: this.blocks[first].element, top: this.blocks[first].element.getBoundingClientRect().top }
    const focus = following || first < 0 ? this.blocks.length - 1 : first
    // Each call lays the page out, so that the time spent is counted where it is spent.
    const settle = () => {
      if (following) this.area.scrollTop = this.area.scrollHeight
      else if (anchor) {
        const moved = anchor.element.getBoundingClientRect().top - anchor.top
        if (Math.abs(moved) >= 1) this.area.scrollTop += moved
      }
      return this.area.getBoundingClientRect()
    }

    if (this.spaced || this.blocks.some((b) => this.wrong(b))) {
      // What is in view first, a block at a time: a block filtered changes height and brings
      // others into view. At least one, then while the task's time lasts.
      for (let done = 0; ; done++) {
        const view = settle()
        if (done > 0 && performance.now() >= deadline) break
        const next = this.nearest(focus, (b) => this.wrong(b) && intersects(b.element.getBoundingClientRect(), view))
        if (next === undefined) break
        this.apply(next)
      }
      while (background && performance.now() < deadline) {
        const next = this.nearest(focus, (b) => this.wrong(b))
        if (next === undefined) break
        this.apply(next)
        settle()
      }
      this.placeSpacers()
    }
    settle()

    const left = this.blocks.some((b) => this.wrong(b))
    if (this.drawing || left) this.area.setAttribute('aria-busy', 'true')
    else this.area.removeAttribute('aria-busy')
    if (left && !this.cancel) this.schedule()
  }

  private schedule() {
    const run = () => {
      this.cancel = null
      this.sync(true)
    }
    if (performance.now() - this.frame < FRAME_MS) {
      this.cancel = nextTask(run)
      return
    }
    const frame = requestAnimationFrame(() => {
      this.frame = performance.now()
      this.cancel = nextTask(run)
    })
    this.cancel = () => cancelAnimationFrame(frame)
  }

  // The block nearest to the one at `focus` among those `where` lets through.
  private nearest(focus: number, where: (b: DrawnBlock) => boolean): DrawnBlock | undefined {
    for (let d = 0; d <= Math.max(focus, this.blocks.length - 1 - focus); d++) {
      for (const i of d ? [focus - d, focus + d] : [focus]) {
        const b = this.blocks[i]
        if (b && where(b)) return b
      }
    }
    return undefined
  }

  // A view's height of margin on each side of a wrong block that touches a right one.
  private placeSpacers() {
    const height = this.area.clientHeight
    const wrong = this.blocks.map((b) => this.wrong(b))
    this.spaced = false
    this.blocks.forEach((b, i) => {
      const above = wrong[i] && i > 0 && !wrong[i - 1]
      const below = wrong[i] && i + 1 < wrong.length && !wrong[i + 1]
      const margin = above || below ? `${above ? height : 0}px 0 ${below ? height : 0}px` : ''
      if (margin) this.spaced = true
      if ((this.margins.get(b.element) ?? '') !== margin) {
        b.element.style.margin = margin
        this.margins.set(b.element, margin)
      }
    })
  }
}
