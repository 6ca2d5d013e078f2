// The page and the native side name the same commands and the same settings: both lists are
// read from the native sources, wherever in src/ the code that holds them lives.
import { readdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { SETTINGS as HARNESS_SETTINGS } from '../../tests/browser/harness'
import { DEFAULT_SETTINGS } from '../lib/derive'
import { createLauncherApi, type Bridge } from './launcherApi'

const NATIVE = resolve(import.meta.dirname, '../../../src')

function nativeSources(): { path: string; text: string }[] {
  return readdirSync(NATIVE, { recursive: true, encoding: 'utf8' })
    .filter((p) => /\.(cpp|h)$/.test(p))
    .map((p) => ({ path: join(NATIVE, p), text: readFileSync(join(NATIVE, p), 'utf8') }))
}

const sorted = (names: Iterable<string>) => [...new Set(names)].sort()

// An entry of the command table: the name first, its handler (`cmd_…`) among the rest.
function nativeCommands(): string[] {
  const entry = /\{\s*"([a-z][a-z0-9_]*)"\s*,[^{};]*\bcmd_[a-z0-9_]+[^{};]*\}/g
  return sorted(nativeSources().flatMap(({ text }) => [...text.matchAll(entry)].map((m) => m[1]!)))
}

// Every method of the page's interface called once against a bridge that only records.
async function pageCommands(): Promise<string[]> {
  const asked: string[] = []
  const idle = () => Promise.resolve(() => {})
  const window = new Proxy({}, { get: () => idle })
  const bridge = {
    invoke: (cmd: string) => {
      asked.push(cmd)
      return Promise.resolve(null)
    },
    listen: idle,
    currentWindow: window,
    currentWebview: window,
    openUrl: idle,
  } as unknown as Bridge
  const api = createLauncherApi(bridge) as Record<string, (...args: unknown[]) => Promise<unknown>>
  for (const method of Object.values(api)) await method('x', 0, () => {})
  return sorted(asked)
}

const camel = (snake: string) => snake.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase())

// The members of the native `Settings` record, each under the camel-case key that its folder's
// sources spell as a literal.
function nativeSettings(): { keys: string[]; unspelled: string[] } {
  const sources = nativeSources()
  const header = sources.find((s) => /\bstruct Settings\s*\{/.test(s.text))
  if (!header) throw new Error('no struct Settings in the native sources')
  const body = header.text.slice(header.text.search(/\bstruct Settings\s*\{/)).split(/\n\};/)[0]!
  const members = [...body.matchAll(/^\s+[\w:<>, ]+?[\s>](\w+)\s*(?:=[^;()]*)?;/gm)]
    .map((m) => m[1]!)
  const folder = header.path.slice(0, header.path.lastIndexOf('/'))
  const spelled = sources.filter((s) => s.path.startsWith(folder)).map((s) => s.text).join('\n')
  const keys = members.map(camel)
  return { keys: sorted(keys), unspelled: keys.filter((k) => !spelled.includes(`"${k}"`)) }
}

describe('the page and the native side', () => {
  it('call the same commands', async () => {
    const native = nativeCommands()
    expect(native.length).toBeGreaterThan(20)
    expect(await pageCommands()).toEqual(native)
  })

  it('know the same settings, in the defaults and in the browser tests', () => {
    const { keys, unspelled } = nativeSettings()
    expect(keys.length).toBeGreaterThan(10)
    expect(unspelled).toEqual([])
    expect(sorted(Object.keys(DEFAULT_SETTINGS))).toEqual(keys)
    expect(sorted(Object.keys(HARNESS_SETTINGS))).toEqual(keys)
  })
})
