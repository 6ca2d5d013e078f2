import { ArrowDownIcon } from 'lucide-react'
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement } from 'react'
import type { ConsoleEntry } from '../../api/types'
import { Button } from '../../components/ui/button'
import { consolePrefix } from '../../lib/console'

export type ConsoleFilter = (e: ConsoleEntry) => boolean

export interface ConsoleOutputProps {
  entries: readonly ConsoleEntry[]
  filter: ConsoleFilter
  // Shown in place of the lines when none passes the filter.
  empty: string | null
  stick: boolean
  onStick: (stick: boolean) => void
}

const STICK_DISTANCE = 24
// Entries are drawn in blocks of consecutive ids: a poll changes only the first and the last
// block, so the others are not drawn again.
const BLOCK_IDS = 100
// About this many lines are laid out per task, the newest first, so that opening the tab or
// changing the filter never holds the thread for long. Laying out a line that comes into
// sight costs far more than creating or hiding one, and that far more than looking at one that
// stays as it is.
const STEP_COST = 60
const HIDDEN_LINE_COST = 0.5
const KEPT_LINE_COST = 0.05

const LINE = 'break-words whitespace-pre-wrap'
const LINE_CLASS: Record<string, string> = {
  info: `${LINE} text-log-info`,
  warn: `${LINE} text-accent`,
  error: `${LINE} text-alert`,
}
// The indent of a throwable (pl-4).
const THROWABLE_INDENT_PX = 16

// Formatting the time is the costly part of a line: once per entry. The prefix is kept with
// the blank that follows it.
const prefixes = new WeakMap<ConsoleEntry, string>()
function prefixOf(e: ConsoleEntry): string {
  let prefix = prefixes.get(e)
  if (prefix === undefined) {
    prefix = consolePrefix(e)
    if (prefix) prefix += ' '
    prefixes.set(e, prefix)
  }
  return prefix
}

// Characters per row of the output, and of a throwable's indented rows.
interface Columns {
  line: number
  throwable: number
}

// The rows a text takes when it wraps at `columns` characters, its first row starting after
// `offset` characters.
function textRows(text: string, columns: number, offset = 0): number {
  let rows = 0
  let start = 0
  for (;;) {
    const end = text.indexOf('\n', start)
    const length = (end < 0 ? text.length : end) - start + offset
    rows += Math.max(1, Math.ceil(length / columns))
    if (end < 0) return rows
    start = end + 1
    offset = 0
  }
}

function entryRows(e: ConsoleEntry, columns: Columns): number {
  const prefix = prefixOf(e)
  const message = e.message ?? ''
  let rows = prefix || message ? textRows(message, columns.line, prefix.length) : 0
  if (e.throwable) rows += textRows(e.throwable, columns.throwable)
  return rows
}

// A line's element is made once per entry: a block whose entries change (a poll adds to the
// newest one) finds its other lines as they were and does not look at them again.
const lineElements = new WeakMap<ConsoleEntry, ReactElement>()
function consoleLine(entry: ConsoleEntry): ReactElement {
  let line = lineElements.get(entry)
  if (!line) {
    const prefix = prefixOf(entry)
    line = (
      <div key={entry.id} className={LINE_CLASS[entry.level] ?? LINE_CLASS.info}>
        {prefix && <span className="text-muted-foreground">{prefix}</span>}
        {entry.message}
        {entry.throwable && <div className="pl-4 text-alert opacity-85">{entry.throwable}</div>}
      </div>
    )
    lineElements.set(entry, line)
  }
  return line
}

// A block out of view is neither laid out nor painted until it comes near it; meanwhile it
// takes about the height of its shown lines. A filter does not draw the lines again: it only
// hides those it leaves out, on their elements.
const ConsoleBlock = memo(function ConsoleBlock({ entries, filter, columns }: Drawn & { columns: Columns }) {
  const element = useRef<HTMLDivElement>(null)
  const lines = useMemo(() => entries.map((e) => consoleLine(e)), [entries])
  const shown = entries.map(filter)
  let rows = 0
  entries.forEach((e, i) => {
    if (shown[i]) rows += entryRows(e, columns)
  })
  useLayoutEffect(() => {
    const children = element.current?.children ?? []
    shown.forEach((on, i) => {
      const line = children[i] as HTMLElement | undefined
      if (line && line.hidden === on) line.hidden = !on
    })
  })
  return (
    <div ref={element} className="[content-visibility:auto]" style={{ containIntrinsicHeight: `${rows}lh` }}>
      {lines}
    </div>
  )
})

interface Drawn {
  entries: readonly ConsoleEntry[]
  filter: ConsoleFilter
}
type Block = Drawn & { key: number }

// The entries cut into blocks; a block holding the same entries as the one drawn keeps that
// one's array, so that it is not drawn again.
function cutBlocks(entries: readonly ConsoleEntry[], drawn: ReadonlyMap<number, Drawn>): Omit<Block, 'filter'>[] {
  const blocks: Omit<Block, 'filter'>[] = []
  let start = 0
  while (start < entries.length) {
    const key = Math.floor(entries[start].id / BLOCK_IDS)
    let end = start + 1
    while (end < entries.length && Math.floor(entries[end].id / BLOCK_IDS) === key) end++
    const before = drawn.get(key)?.entries
    const same =
      before && before.length === end - start && before[0] === entries[start] && before[before.length - 1] === entries[end - 1]
    blocks.push({ key, entries: same ? before : entries.slice(start, end) })
    start = end
  }
  return blocks
}

// What drawing a block anew costs, in lines laid out.
function cost(entries: readonly ConsoleEntry[], filter: ConsoleFilter, before: Drawn | undefined): number {
  const kept = before && before.entries !== entries ? new Set(before.entries) : null
  let total = 0
  for (const e of entries) {
    const shown = filter(e)
    const drawn = before !== undefined && (kept === null || kept.has(e))
    if (drawn && (before.filter === filter || before.filter(e) === shown)) total += KEPT_LINE_COST
    else total += shown ? 1 : HIDDEN_LINE_COST
  }
  return total
}

// What to draw now: every block as drawn before, but for the newest ones that changed, up to
// about STEP_COST; `pending` when some are left for the next task. A block left as it was
// although it changed is `stale`.
function plan(blocks: Omit<Block, 'filter'>[], filter: ConsoleFilter, drawn: ReadonlyMap<number, Drawn>) {
  const parts: (Block & { stale: boolean })[] = []
  let budget = STEP_COST
  let pending = false
  for (let i = blocks.length - 1; i >= 0; i--) {
    const { key, entries } = blocks[i]
    const before = drawn.get(key)
    if (before && before.entries === entries && before.filter === filter) parts.push({ key, ...before, stale: false })
    else if (budget > 0) {
      parts.push({ key, entries, filter, stale: false })
      budget -= cost(entries, filter, before)
    } else {
      pending = true
      if (before) parts.push({ key, ...before, stale: true })
    }
  }
  return { parts: parts.reverse(), pending }
}

function measureColumns(el: HTMLElement): Columns {
  const style = getComputedStyle(el)
  const width = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
  const context = document.createElement('canvas').getContext('2d')
  if (context) context.font = `${style.fontSize} ${style.fontFamily}`
  const ch = context?.measureText('0').width || 7
  return { line: Math.max(1, Math.floor(width / ch)), throwable: Math.max(1, Math.floor((width - THROWABLE_INDENT_PX) / ch)) }
}

// Runs `run` in a task of its own, after what the browser has queued (input, painting).
function nextTask(run: () => void): () => void {
  const channel = new MessageChannel()
  channel.port1.onmessage = run
  channel.port2.postMessage(null)
  return () => channel.port1.close()
}

export const ConsoleOutput = memo(function ConsoleOutput({ entries, filter, empty, stick, onStick }: ConsoleOutputProps) {
  const area = useRef<HTMLDivElement>(null)
  const content = useRef<HTMLDivElement>(null)
  const drawn = useRef<ReadonlyMap<number, Drawn>>(new Map())
  const stuck = useRef(stick)
  const [step, setStep] = useState(0)
  const [columns, setColumns] = useState<Columns>({ line: 120, throwable: 117 })

  // `step` asks for the next share of the blocks left over.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `drawn` is read again at each step
  const { parts, pending } = useMemo(() => plan(cutBlocks(entries, drawn.current), filter, drawn.current), [entries, filter, step])

  // Following: turned off by a scroll at once (below), on again by the screen.
  useLayoutEffect(() => {
    stuck.current = stick
  }, [stick])

  // Each share of lines drawn is laid out at once, while it is small: left to the browser's
  // next frame, several shares would be laid out in one go, off-screen lines included.
  useLayoutEffect(() => {
    drawn.current = new Map(parts.map((p) => [p.key, { entries: p.entries, filter: p.filter }]))
    const el = area.current
    if (!el) return
    const end = el.scrollHeight
    if (stuck.current) el.scrollTop = end
  })

  useEffect(() => {
    if (pending) return nextTask(() => setStep((s) => s + 1))
  }, [pending, parts])

  // While following, the end stays in view when lines take their real height as they come
  // into view, and when the area changes size.
  useLayoutEffect(() => {
    const el = area.current
    if (!el || !content.current) return
    const measure = () =>
      setColumns((old) => {
        const next = measureColumns(el)
        return next.line === old.line && next.throwable === old.throwable ? old : next
      })
    measure()
    const observer = new ResizeObserver((changes) => {
      if (changes.some((c) => c.target === el)) measure()
      if (stuck.current) el.scrollTop = el.scrollHeight
    })
    observer.observe(el)
    observer.observe(content.current)
    return () => observer.disconnect()
  }, [])

  // A block that a scroll brings into view must not pull the view back to the end.
  const onScroll = () => {
    const el = area.current
    if (!el) return
    stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_DISTANCE
    onStick(stuck.current)
  }

  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={area}
        role="log"
        aria-label="Sortie du jeu"
        aria-busy={pending || undefined}
        tabIndex={0}
        onScroll={onScroll}
        className="absolute inset-0 overflow-auto rounded-md border-2 border-mc-outline bg-well p-3 font-mono text-[11.5px] leading-[1.55] select-text"
      >
        <div ref={content}>
          {empty !== null && <p className="text-muted-foreground">{empty}</p>}
          {parts.map((p) => (
            // A block not yet drawn anew is left out of the page meanwhile: it would show lines
            // that the filter no longer wants, or hide some it does.
            <div key={p.key} className={p.stale ? '[content-visibility:hidden]' : undefined}>
              <ConsoleBlock entries={p.entries} filter={p.filter} columns={columns} />
            </div>
          ))}
        </div>
      </div>
      {!stick && empty === null && (
        <Button variant="secondary" size="sm" className="absolute right-4 bottom-4 shadow-lg" onClick={() => onStick(true)}>
          <ArrowDownIcon aria-hidden className="size-4" />
          Dernières lignes
        </Button>
      )}
    </div>
  )
})
