import { describe, expect, it } from 'vitest'
import type { ConsoleEntry } from '../api/types'
import {
  CONSOLE_LIMIT,
  CONSOLE_TEXT_BYTES,
  EMPTY_CONSOLE,
  consolePrefix,
  consoleTime,
  countLevels,
  filterConsole,
  formatConsoleLine,
  formatConsoleLines,
  mergeConsole,
} from './console'

const at = new Date(2026, 11, 16, 14, 3, 7).getTime()
const entry = (over: Partial<ConsoleEntry> = {}): ConsoleEntry => ({
  id: 1,
  time: at,
  level: 'info',
  thread: null,
  logger: null,
  message: 'x',
  throwable: null,
  ...over,
})

describe('console line formats', () => {
  it.each([
    ['thread, level and logger', entry({ thread: 'Render thread', level: 'warn', logger: 'Minecraft' }), '[14:03:07] [Render thread/WARN] (Minecraft) x'],
    ['no thread nor logger', entry({ message: 'Démarrage' }), '[14:03:07] [INFO] Démarrage'],
    ['empty thread and logger', entry({ thread: '', logger: '', level: 'error' }), '[14:03:07] [ERROR] x'],
    ['no time: the message alone', entry({ time: null, thread: 'main', logger: 'L' }), 'x'],
    ['a throwable on its own line', entry({ time: null, throwable: 'java.lang.X\n\tat a' }), 'x\njava.lang.X\n\tat a'],
    ['a null message', entry({ message: null, time: null }), ''],
  ])('%s', (_, e, line) => {
    expect(formatConsoleLine(e)).toBe(line)
  })

  it('writes the time as two-digit hours, minutes and seconds', () => {
    expect(consoleTime(new Date(2026, 0, 2, 3, 4, 5).getTime())).toBe('03:04:05')
    expect(consolePrefix(entry({ time: null }))).toBe('')
  })

  it('joins lines with single line feeds and none at the end', () => {
    const text = formatConsoleLines([entry({ id: 1 }), entry({ id: 2 }), entry({ id: 3 })])
    expect(text.split('\n')).toHaveLength(3)
    expect(text.endsWith('\n')).toBe(false)
    expect(formatConsoleLines([])).toBe('')
  })
})

describe('console filter', () => {
  const entries = [
    entry({ id: 1, message: 'Loading ERROR handler', level: 'info' }),
    entry({ id: 2, message: 'ok', thread: 'Worker-Main-3', level: 'warn' }),
    entry({ id: 3, message: 'boom', throwable: 'java.lang.IllegalStateException', level: 'error' }),
    entry({ id: 4, message: 'fine', logger: 'FabricLoader', level: 'info' }),
  ]
  const all = new Set(['info', 'warn', 'error'])
  it.each([
    ['  ERROR  ', [1]],
    ['worker-main', [2]],
    ['illegalstate', [3]],
    ['fabricloader', [4]],
    ['', [1, 2, 3, 4]],
    ['   ', [1, 2, 3, 4]],
  ])('search %j', (search, ids) => {
    expect(filterConsole(entries, all, search).map((e) => e.id)).toEqual(ids)
  })
  it('keeps only the shown levels, and counts all of them', () => {
    expect(filterConsole(entries, new Set(['warn', 'error']), '').map((e) => e.id)).toEqual([2, 3])
    expect(filterConsole(entries, new Set(), '')).toEqual([])
    expect(countLevels(entries)).toEqual({ info: 2, warn: 1, error: 1 })
  })
})

describe('mergeConsole', () => {
  const held = { session: 2, running: true, entries: [entry({ id: 5 })] }
  it('keeps the same object when nothing changed', () => {
    expect(mergeConsole(held, { session: 2, running: true, entries: [] })).toBe(held)
  })
  it('appends within a session and replaces on a new one', () => {
    expect(mergeConsole(held, { session: 2, running: true, entries: [entry({ id: 6 })] }).entries.map((e) => e.id)).toEqual([5, 6])
    expect(mergeConsole(held, { session: 3, running: true, entries: [entry({ id: 9 })] }).entries.map((e) => e.id)).toEqual([9])
    expect(mergeConsole(held, { session: 2, running: false, entries: [] })).toEqual({ ...held, running: false })
  })
  it('never adds an entry it holds already within a session', () => {
    expect(mergeConsole(held, { session: 2, running: true, entries: [entry({ id: 4 }), entry({ id: 5 })] })).toBe(held)
    expect(mergeConsole(held, { session: 2, running: true, entries: [entry({ id: 5 }), entry({ id: 6 })] }).entries.map((e) => e.id)).toEqual([5, 6])
    expect(mergeConsole(held, { session: 3, running: true, entries: [entry({ id: 5 })] }).entries.map((e) => e.id)).toEqual([5])
  })
  it('takes the first reply as a new session, and keeps the newest 10,000 entries', () => {
    expect(mergeConsole(EMPTY_CONSOLE, { session: 0, running: false, entries: [] })).toEqual({ session: 0, running: false, entries: [] })
    const many = Array.from({ length: CONSOLE_LIMIT + 5 }, (_, i) => entry({ id: i + 1 }))
    const next = mergeConsole(EMPTY_CONSOLE, { session: 1, running: true, entries: many })
    expect(next.entries).toHaveLength(CONSOLE_LIMIT)
    expect(next.entries[0].id).toBe(6)
  })
  it('holds at most the native 64 MiB of text, dropping the oldest first', () => {
    // 64 KiB entries as the native console cuts them, in replies of its 4 MiB.
    const trace = 'at net.example.Mod.tick(Mod.java:1)\n'.repeat(2048).slice(0, 64 * 1024)
    let state = EMPTY_CONSOLE
    for (let id = 1; id <= 1100; id += 50)
      state = mergeConsole(state, {
        session: 1,
        running: true,
        entries: Array.from({ length: 50 }, (_, i) => entry({ id: id + i, message: trace })),
      })
    expect(state.entries).toHaveLength(CONSOLE_TEXT_BYTES / (64 * 1024))
    expect(state.entries[0].id).toBe(1100 - 1024 + 1)
    expect(state.entries.at(-1)?.id).toBe(1100)
  })
  it.each([
    // Texts count in UTF-8 bytes, every one of them, as the native side counts them.
    ['two-byte letters', { message: 'é'.repeat(32 * 1024) }, 1024],
    ['four-byte characters', { message: '😀'.repeat(16 * 1024) }, 1024],
    ['message, thread, logger and throwable', { message: 'm'.repeat(32 * 1024), thread: 't'.repeat(16 * 1024), logger: 'l'.repeat(8 * 1024), throwable: 'x'.repeat(8 * 1024) }, 1024],
    ['more than half the budget each: only the newest', { message: 'm'.repeat(CONSOLE_TEXT_BYTES / 2 + 1) }, 1],
  ])('counts the bytes of %s', (_, texts, kept) => {
    const entries = Array.from({ length: 1030 }, (_, i) => entry({ id: i + 1, ...texts }))
    const next = mergeConsole(EMPTY_CONSOLE, { session: 1, running: true, entries })
    expect(next.entries).toHaveLength(kept)
    expect(next.entries.at(-1)?.id).toBe(1030)
  })
})
