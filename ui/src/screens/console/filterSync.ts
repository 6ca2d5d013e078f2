// Applies the console's filter to the lines drawn: before the next frame to the blocks the view
// shows, a share per task to the others. In WebKit, hiding or showing a line costs about as much
// whether its block is in view or skipped (content-visibility), and so does taking a whole
// block out; each layout also costs a few milliseconds of its own however little changed. So a
// filter over 10,000 lines touches only what fills the view, by the blocks' estimated heights,
// in the task that changes it, and lays the page out once per task. A block not yet filtered
// keeps its lines as they were, out of sight: a view's height of margin lies between it and
// the filtered blocks around it, and the view keeps its place (the end while following, else
// its first block) as blocks change height.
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

// Lines hidden or shown per task, beyond the first block the view shows (about 6 ms in
// WebKitGTK on a loaded machine), and what looking at a line that stays costs against that.
const TASK_BUDGET = 200
const LOOK_COST = 0.05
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
  private columns: Columns = { line: 1, throwable: 1, row: 1 }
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

  // After a scroll or a change of size, the page laid out: a block that comes into view
  // unfiltered is filtered before it is painted. A change of size keeps the end in view while
  // following.
  refresh(resized: boolean) {
    const view = this.area.getBoundingClientRect()
    if (this.blocks.some((b) => this.wrong(b) && intersects(b.element.getBoundingClientRect(), view))) this.sync(false)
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
  // skipped. Returns what that cost.
  private apply(b: DrawnBlock): number {
    const lines = b.element.children
    let rows = 0
    let writes = 0
    b.entries.forEach((e, i) => {
      const on = this.filter(e)
      const line = lines[i] as HTMLElement | undefined
      if (line && line.hidden === on) {
        line.hidden = !on
        writes++
      }
      if (on) rows += entryRows(e, this.columns)
    })
    if (this.applied.get(b.element)?.rows !== rows) b.element.style.containIntrinsicHeight = `${rows}lh`
    this.applied.set(b.element, { entries: b.entries, filter: this.filter, columns: this.columns, rows })
    return writes + b.entries.length * LOOK_COST
  }

  // The estimated height of a block as last filtered.
  private height(b: DrawnBlock): number {
    return (this.applied.get(b.element)?.rows ?? 0) * this.columns.row
  }

  private sync(background: boolean) {
    const following = this.following()
    const view = this.area.getBoundingClientRect()
    // While not following, the first block in view stays where it is.
    const first = following ? -1 : this.blocks.findIndex((b) => intersects(b.element.getBoundingClientRect(), view))
    const anchor = first < 0 ? null : { element: this.blocks[first].element, top: this.blocks[first].element.getBoundingClientRect().top }
    const focus = first < 0 ? this.blocks.length - 1 : first

    if (this.spaced || this.blocks.some((b) => this.wrong(b))) {
      let budget = TASK_BUDGET
      // The blocks the view shows once filtered, by their estimated heights: from the end up
      // while following, else from the first block in view down (and up from it when the end
      // comes first). At least one, then within the budget.
      let filled = anchor ? anchor.top - view.top : 0
      const fill = (i: number) => {
        const b = this.blocks[i]
        if (this.wrong(b)) {
          if (budget <= 0) return false
          budget -= this.apply(b)
        }
        filled += this.height(b)
        return filled < view.height
      }
      const order: number[] = []
      if (anchor) for (let i = first; i < this.blocks.length; i++) order.push(i)
      for (let i = (anchor ? first : this.blocks.length) - 1; i >= 0; i--) order.push(i)
      for (const i of order) if (!fill(i)) break
      while (background && budget > 0) {
        const next = this.nearest(focus, (b) => this.wrong(b))
        if (next === undefined) break
        budget -= this.apply(next)
      }
      this.placeSpacers(view.height)
    }
    // The one layout of the task.
    if (following) this.area.scrollTop = this.area.scrollHeight
    else if (anchor) {
      const moved = anchor.element.getBoundingClientRect().top - anchor.top
      if (Math.abs(moved) >= 1) this.area.scrollTop += moved
    }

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
  private placeSpacers(height: number) {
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
