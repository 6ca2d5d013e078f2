// The text form of console lines, the console's filter and the merge of polled batches.
import type { ConsoleBatch, ConsoleEntry, ConsoleLevel } from '../api/types'

export const CONSOLE_LIMIT = 10_000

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

// The next console copy after a batch asked with the snapshot's last id. Returns the
// snapshot itself when nothing changed, so nothing is drawn again.
export function mergeConsole(snapshot: ConsoleState, batch: ConsoleBatch): ConsoleState {
  const newSession = batch.session !== snapshot.session
  const last = lastConsoleId(snapshot)
  // Within a session an entry already held never comes in twice.
  const entries = (Array.isArray(batch.entries) ? batch.entries : []).filter((e) => newSession || e.id > last)
  if (!newSession && entries.length === 0 && batch.running === snapshot.running) return snapshot
  let next = newSession ? entries : snapshot.entries.concat(entries)
  if (next.length > CONSOLE_LIMIT) next = next.slice(next.length - CONSOLE_LIMIT)
  return { session: batch.session, running: batch.running, entries: next }
}

export function lastConsoleId(state: ConsoleState): number {
  return state.entries.length ? state.entries[state.entries.length - 1].id : 0
}
