import { ArrowDownIcon } from 'lucide-react'
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import type { ConsoleEntry } from '../../api/types'
import { Button } from '../../components/ui/button'
import { cutBlocks, plan, type ConsoleFilter } from './blocks'
import { FilterSync, nextTask } from './filterSync'
import { consoleLine, DEFAULT_COLUMNS, measureColumns, type Columns } from './lines'

export interface ConsoleOutputProps {
  entries: readonly ConsoleEntry[]
  filter: ConsoleFilter
  // Shown in place of the lines when none passes the filter.
  empty: string | null
  stick: boolean
  onStick: (stick: boolean) => void
}

const STICK_DISTANCE = 24

// A block out of view is neither laid out nor painted until it comes near it; meanwhile it
// takes about the height of its shown lines (set with the filter). Its lines are drawn once:
// a filter only hides some of them.
const ConsoleBlock = memo(function ConsoleBlock({ entries }: { entries: readonly ConsoleEntry[] }) {
  const lines = useMemo(() => entries.map((e) => consoleLine(e)), [entries])
  return (
    <div data-block="" className="[content-visibility:auto]">
      {lines}
    </div>
  )
})

export const ConsoleOutput = memo(function ConsoleOutput({ entries, filter, empty, stick, onStick }: ConsoleOutputProps) {
  const area = useRef<HTMLDivElement>(null)
  const content = useRef<HTMLDivElement>(null)
  const drawn = useRef<ReadonlyMap<number, readonly ConsoleEntry[]>>(new Map())
  const stuck = useRef(stick)
  const sync = useRef<FilterSync>(null)
  const [step, setStep] = useState(0)
  const [columns, setColumns] = useState<Columns>(DEFAULT_COLUMNS)

  // `step` asks for the next share of the blocks left over.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `drawn` is read again at each step
  const { parts, pending } = useMemo(() => plan(cutBlocks(entries, drawn.current), filter, drawn.current), [entries, filter, step])

  // Following: turned off by a scroll at once (below), on again by the screen.
  useLayoutEffect(() => {
    stuck.current = stick
  }, [stick])

  // Each share of lines drawn is filtered and laid out at once, while it is small: left to
  // the browser's next frame, several shares would be laid out in one go.
  useLayoutEffect(() => {
    drawn.current = new Map(parts.map((p) => [p.key, p.entries]))
    if (!area.current || !content.current) return
    sync.current ??= new FilterSync(area.current, () => stuck.current)
    const elements = content.current.querySelectorAll<HTMLElement>(':scope > [data-block]')
    sync.current.update(
      parts.map((p, i) => ({ entries: p.entries, element: elements[i] })),
      filter,
      columns,
      pending,
    )
  })
  useEffect(() => () => sync.current?.stop(), [])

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
        return next.line === old.line && next.throwable === old.throwable && next.row === old.row ? old : next
      })
    measure()
    const observer = new ResizeObserver((changes) => {
      if (changes.some((c) => c.target === el)) measure()
      sync.current?.refresh(true)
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
    sync.current?.refresh(false)
  }

  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={area}
        role="log"
        aria-label="Sortie du jeu"
        tabIndex={0}
        onScroll={onScroll}
        className="absolute inset-0 overflow-auto rounded-md border-2 border-mc-outline bg-well p-3 font-mono text-[11.5px] leading-[1.55] select-text"
      >
        <div ref={content}>
          {empty !== null && <p className="text-muted-foreground">{empty}</p>}
          {parts.map((p) => (
            <ConsoleBlock key={p.key} entries={p.entries} />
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
