// The console's entries cut into blocks, and which of them to draw in the current task.
import type { ConsoleEntry } from '../../api/types'

export type ConsoleFilter = (e: ConsoleEntry) => boolean

// Entries are drawn in blocks of consecutive ids: a poll changes only the first and the last
// block, so the others are not drawn again.
const BLOCK_IDS = 50
// About this many lines are made per task, the newest first, so that opening the tab never
// holds the thread for long. Laying out a line that comes into sight costs far more than
// creating one that the filter hides at once, and that far more than looking at one that a
// block keeps.
const STEP_COST = 60
const HIDDEN_LINE_COST = 0.5
const KEPT_LINE_COST = 0.05

export interface Block {
  key: number
  entries: readonly ConsoleEntry[]
}

// The entries cut into blocks; a block holding the same entries as the one drawn keeps that
// one's array, so that it is not drawn again.
export function cutBlocks(entries: readonly ConsoleEntry[], drawn: ReadonlyMap<number, readonly ConsoleEntry[]>): Block[] {
  const blocks: Block[] = []
  let start = 0
  while (start < entries.length) {
    const key = Math.floor(entries[start].id / BLOCK_IDS)
    let end = start + 1
    while (end < entries.length && Math.floor(entries[end].id / BLOCK_IDS) === key) end++
    const before = drawn.get(key)
    const same = before && before.length === end - start && before[0] === entries[start] && before[before.length - 1] === entries[end - 1]
    blocks.push({ key, entries: same ? before : entries.slice(start, end) })
    start = end
  }
  return blocks
}

// What drawing a block anew costs, in lines laid out.
function cost(entries: readonly ConsoleEntry[], filter: ConsoleFilter, before: readonly ConsoleEntry[] | undefined): number {
  const kept = before ? new Set(before) : null
  let total = 0
  for (const e of entries) total += kept?.has(e) ? KEPT_LINE_COST : filter(e) ? 1 : HIDDEN_LINE_COST
  return total
}

// Whether `before` holds the first entries of `entries`: a block that only gained lines.
function grown(before: readonly ConsoleEntry[], entries: readonly ConsoleEntry[]): boolean {
  return before.length < entries.length && before[0] === entries[0] && before[before.length - 1] === entries[before.length - 1]
}

// What to draw now: every block as drawn before, but for the newest ones that changed, up to
// about STEP_COST; `pending` when some are left for a later task. A block left for later
// stays as it was when it only gained lines, and is kept out of the page otherwise: it would
// show entries that are gone.
export function plan(blocks: readonly Block[], filter: ConsoleFilter, drawn: ReadonlyMap<number, readonly ConsoleEntry[]>) {
  const parts: Block[] = []
  let budget = STEP_COST
  let pending = false
  for (let i = blocks.length - 1; i >= 0; i--) {
    const block = blocks[i]
    const before = drawn.get(block.key)
    if (before === block.entries) parts.push(block)
    else if (budget > 0) {
      parts.push(block)
      budget -= cost(block.entries, filter, before)
    } else {
      pending = true
      if (before && grown(before, block.entries)) parts.push({ key: block.key, entries: before })
    }
  }
  return { parts: parts.reverse(), pending }
}
