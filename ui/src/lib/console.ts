// The text form of console lines, the console's filter and the merge of polled batches.
import type { ConsoleBatch, ConsoleEntry, ConsoleLevel } from '../api/types'

// The native console's bounds: the page holds no more than it, so that a game logging long
// traces does not fill the web process with entries the native side dropped long ago.
export const CONSOLE_LIMIT = 10_000
export const CONSOLE_TEXT_BYTES = 64 * 1024 * 1024

export interface ConsoleState {
  session: number
  running: boolean
  entries: ConsoleEntry[]
}

export const EMPTY_CONSOLE: ConsoleState = { session: -1, running: false, entries: [] }

export const LEVEL_LABEL: Record<ConsoleLevel, string> = { info: 'INFO', warn: 'WARN', error: 'ERROR' }

const timeFormat = new Intl.DateTimeFormat('fr-FR', {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
})

export function consoleTime(ms: number): string {
  return timeFormat.format(new Date(ms))
}

function levelLabel(level: string): string {
  return (LEVEL_LABEL as Record<string, string>)[level] ?? level.toUpperCase()
}

export function consolePrefix(e: ConsoleEntry): string {
  if (e.time === null || e.time === undefined) return ''
  const where = e.thread ? `${e.thread}/${levelLabel(e.level)}` : levelLabel(e.level)
  let prefix = `[${consoleTime(e.time)}] [${where}]`
  if (e.logger) prefix += ` (${e.logger})`
  return prefix
}

export function formatConsoleLine(e: ConsoleEntry): string {
  const prefix = consolePrefix(e)
  const message = e.message ?? ''
  let line = prefix ? `${prefix} ${message}` : message
  if (e.throwable) line += `\n${e.throwable}`
  return line
}

export function formatConsoleLines(entries: readonly ConsoleEntry[]): string {
  return entries.map(formatConsoleLine).join('\n')
}

// The searchable texts of an entry, lower-cased once: a search runs over every entry at each
// change of its text.
const searchable = new WeakMap<ConsoleEntry, string[]>()
function searchTexts(e: ConsoleEntry): string[] {
  let texts = searchable.get(e)
  if (!texts) {
    texts = []
    for (const text of [e.message, e.logger, e.thread, e.throwable]) if (text) texts.push(text.toLowerCase())
    searchable.set(e, texts)
  }
  return texts
}

// Shown when its level is on and, with a search, one of its texts holds the search.
export function consoleMatcher(levels: ReadonlySet<string>, search: string): (e: ConsoleEntry) => boolean {
  const needle = search.trim().toLowerCase()
  return (e) => {
    if (!levels.has(e.level)) return false
    if (!needle) return true
    for (const text of searchTexts(e)) if (text.includes(needle)) return true
    return false
  }
}

export function filterConsole(
  entries: readonly ConsoleEntry[],
  levels: ReadonlySet<string>,
  search: string,
): ConsoleEntry[] {
  return entries.filter(consoleMatcher(levels, search))
}

export function countLevels(entries: readonly ConsoleEntry[]): Record<ConsoleLevel, number> {
  const counts = { info: 0, warn: 0, error: 0 }
  for (const e of entries) if (e.level in counts) counts[e.level]++
  return counts
}

// UTF-8 bytes, as the native side counts its texts; a lone surrogate stands for U+FFFD.
function utf8Bytes(text: string): number {
  let n = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c < 0x80) n += 1
    else if (c < 0x800) n += 2
    else if (c < 0xdc00 && c >= 0xd800 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4
      i++
    } else n += 3
  }
  return n
}

// Counted once per entry: every merge walks the entries held.
const textBytes = new WeakMap<ConsoleEntry, number>()
function entryTextBytes(e: ConsoleEntry): number {
  let n = textBytes.get(e)
  if (n === undefined) {
    n = 0
    for (const text of [e.message, e.throwable, e.logger, e.thread]) if (typeof text === 'string') n += utf8Bytes(text)
    textBytes.set(e, n)
  }
  return n
}

// The newest entries within both bounds, like the native console: the newest one always.
function boundConsole(entries: ConsoleEntry[]): ConsoleEntry[] {
  let start = Math.max(0, entries.length - CONSOLE_LIMIT)
  let bytes = 0
  for (let i = entries.length - 1; i >= start; i--) {
    bytes += entryTextBytes(entries[i])
    if (bytes > CONSOLE_TEXT_BYTES && i < entries.length - 1) {
      start = i + 1
      break
    }
  }
  return start === 0 ? entries : entries.slice(start)
}

// The next console copy after a batch asked with the snapshot's last id. Returns the
// snapshot itself when nothing changed, so nothing is drawn again.
export function mergeConsole(snapshot: ConsoleState, batch: ConsoleBatch): ConsoleState {
  const newSession = batch.session !== snapshot.session
  const last = lastConsoleId(snapshot)
  // Within a session an entry already held never comes in twice.
  const entries = (Array.isArray(batch.entries) ? batch.entries : []).filter((e) => newSession || e.id > last)
  if (!newSession && entries.length === 0 && batch.running === snapshot.running) return snapshot
  const next = boundConsole(newSession ? entries : snapshot.entries.concat(entries))
  return { session: batch.session, running: batch.running, entries: next }
}

export function lastConsoleId(state: ConsoleState): number {
  return state.entries.length ? state.entries[state.entries.length - 1].id : 0
}
