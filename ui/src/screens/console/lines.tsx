// A console line's element, and the rows it takes in the output.
import type { ReactElement } from 'react'
import type { ConsoleEntry } from '../../api/types'
import { consolePrefix } from '../../lib/console'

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

// A line's element is made once per entry: a block whose entries change (a poll adds to the
// newest one) finds its other lines as they were and does not look at them again.
const lineElements = new WeakMap<ConsoleEntry, ReactElement>()
export function consoleLine(entry: ConsoleEntry): ReactElement {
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

// Characters per row of the output, and of a throwable's indented rows; the height of a row
// in pixels.
export interface Columns {
  line: number
  throwable: number
  row: number
}

export const DEFAULT_COLUMNS: Columns = { line: 120, throwable: 117, row: 18 }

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

export function entryRows(e: ConsoleEntry, columns: Columns): number {
  const prefix = prefixOf(e)
  const message = e.message ?? ''
  let rows = prefix || message ? textRows(message, columns.line, prefix.length) : 0
  if (e.throwable) rows += textRows(e.throwable, columns.throwable)
  return rows
}

export function measureColumns(el: HTMLElement): Columns {
  const style = getComputedStyle(el)
  const width = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
  const context = document.createElement('canvas').getContext('2d')
  if (context) context.font = `${style.fontSize} ${style.fontFamily}`
  const ch = context?.measureText('0').width || 7
  return {
    line: Math.max(1, Math.floor(width / ch)),
    throwable: Math.max(1, Math.floor((width - THROWABLE_INDENT_PX) / ch)),
    row: parseFloat(style.lineHeight) || DEFAULT_COLUMNS.row,
  }
}
