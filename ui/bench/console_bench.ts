// The console screen with 10,000 entries in Chromium: for opening the tab (with the reply that
// brings the entries), a search, clearing it, switching a level off and on again, and opening
// the tab again (the entries held), the time until the page has painted the result and the
// longest main-thread task meanwhile: its length as the page sees it (the long tasks the
// browser reports), and the processor time of the longest task in a trace of the step, which
// other work on a busy machine does not stretch. Reports figures; asserts none.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, it } from 'vitest'
import { launchChromium, openPage } from '../tests/browser/harness'

const COUNT = Number(process.env.BENCH_COUNT ?? 10_000)
const RUNS = Number(process.env.BENCH_RUNS ?? 5)

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

function entries() {
  const levels = ['info', 'info', 'info', 'warn', 'error']
  return Array.from({ length: COUNT }, (_, i) => ({
    id: i + 1,
    time: 1_800_000_000_000 + i * 37,
    level: levels[i % levels.length],
    thread: i % 7 === 0 ? 'Worker-Main-3' : 'Render thread',
    logger: i % 11 === 0 ? 'FabricLoader' : 'Minecraft',
    message: `Ligne ${i + 1} : chargement de la ressource tavrin:block/bloc_${i % 500}`,
    throwable: i % 97 === 0 ? 'java.lang.IllegalStateException: boom\n\tat a.b(C.java:1)' : null,
  }))
}

// The longest processor time (ms) of a task on the page's main thread in a Chromium trace.
function longestTaskCpu(trace: Buffer): number {
  const events: any[] = JSON.parse(trace.toString()).traceEvents
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`))
  const busy = new Map<string, { total: number; longest: number }>()
  for (const e of events) {
    const thread = `${e.pid}:${e.tid}`
    if (e.ph !== 'X' || !/RunTask$/.test(e.name) || !mains.has(thread)) continue
    const t = busy.get(thread) ?? { total: 0, longest: 0 }
    t.total += e.tdur ?? 0
    t.longest = Math.max(t.longest, e.tdur ?? 0)
    busy.set(thread, t)
  }
  // The page's renderer is the busiest one.
  return Math.max(0, ...[...busy.values()].sort((a, b) => b.total - a.total).slice(0, 1).map((t) => t.longest)) / 1000
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

// In the page: the newest line of the log (lines are in blocks inside its content) and the
// number of lines shown.
function newestLine(log: Element) {
  return log.querySelector('[data-block]:last-child')?.lastElementChild
}
function shownLines(log: Element) {
  return log.querySelectorAll('[data-block] > div:not([hidden])').length
}

const PHASES = [
  ['open', 'open the tab'],
  ['search', 'type a search'],
  ['unsearch', 'clear the search'],
  ['levelOff', 'switch "Infos" off'],
  ['levelOn', 'switch "Infos" on again'],
  ['reopen', 'open the tab again'],
] as const
type Phase = (typeof PHASES)[number][0]

it(`renders and filters ${COUNT} console entries`, async () => {
  const all = entries()
  const figures: Record<string, number[]> = { first: [] }
  for (const [phase] of PHASES) {
    figures[phase] = []
    figures[`${phase}Task`] = []
    figures[`${phase}Long`] = []
    figures[`${phase}Cpu`] = []
  }
  for (let run = 0; run < RUNS; run++) {
    const t = await openPage(
      browser,
      { game_console: [{ value: { session: 1, running: true, entries: all } }, { value: { session: 1, running: true, entries: [] } }] },
      { realClock: true },
    )
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.page.evaluate(() => {
      const w = window as any
      w.__longest = 0
      w.__long = 0
      w.__note = (e: PerformanceEntry) => {
        w.__longest = Math.max(w.__longest, e.duration)
        w.__long++
      }
      w.__tasks = new PerformanceObserver((list) => list.getEntries().forEach(w.__note))
      w.__tasks.observe({ type: 'longtask' })
    })
    // The longest task since the last call and the number of tasks over 50 ms, with the
    // entries not yet delivered.
    const longest = () =>
      t.page.evaluate(() => {
        const w = window as any
        w.__tasks.takeRecords().forEach(w.__note)
        const found = [w.__longest, w.__long] as [number, number]
        w.__longest = w.__long = 0
        return found
      })
    const painted = () => t.page.evaluate(() => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now()))))
    const until = (check: string) =>
      t.page.waitForFunction(
        `(() => { const log = document.querySelector('[role=log]'); const newestLine = ${newestLine}; const shownLines = ${shownLines}; return !!log && ${check} })()`,
        undefined,
        { polling: 'raf', timeout: 120000 },
      )
    // Runs `act` in the page, then waits until the log shows `lines` lines and a frame has
    // been painted: the time in ms between the two as the page's clock measures it, and the
    // longest task meanwhile.
    const measure = async (phase: Phase, act: string, lines: number) => {
      await longest()
      await browser.startTracing(t.page, { categories: ['toplevel'] })
      const start = (await t.page.evaluate(`(() => { const s = performance.now(); ${act}; return s })()`)) as number
      if (phase === 'open') {
        const newest = JSON.stringify(all[all.length - 1].message)
        await until(`(newestLine(log)?.textContent ?? '').includes(${newest})`)
        figures.first.push((await painted()) - start)
      }
      await until(`log.getAttribute('aria-busy') !== 'true' && shownLines(log) === ${lines}`)
      figures[phase].push((await painted()) - start)
      const [task, count] = await longest()
      figures[`${phase}Task`].push(task)
      figures[`${phase}Long`].push(count)
      figures[`${phase}Cpu`].push(longestTaskCpu(await browser.stopTracing()))
    }
    const type = (text: string) => `{ const i = document.querySelector('input[type=search]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, ${JSON.stringify(text)});
      i.dispatchEvent(new Event('input', { bubbles: true })) }`
    const infos = `[...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Infos')).click()`
    const tab = (name: string) => `[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === '${name}').click()`
    await measure('open', tab('Console'), COUNT)
    await measure('search', type('bloc_42'), all.filter((e) => e.message.includes('bloc_42')).length)
    await measure('unsearch', type(''), COUNT)
    await measure('levelOff', infos, all.filter((e) => e.level !== 'info').length)
    await measure('levelOn', infos, COUNT)
    await t.page.evaluate(tab('Accueil'))
    await t.page.getByRole('log').waitFor({ state: 'detached' })
    await measure('reopen', tab('Console'), COUNT)
    await t.page.context().close()
  }
  const row = (label: string, xs: number[]) =>
    `  ${label.padEnd(40)} median ${median(xs).toFixed(0).padStart(5)} ms   (${xs.map((x) => x.toFixed(0)).join(', ')})`
  console.log(
    [
      `console benchmark, ${COUNT} entries, ${RUNS} runs (headless Chromium):`,
      row('open the tab until the newest lines show', figures.first),
      ...PHASES.flatMap(([phase, label]) => [
        row(`${label} until painted`, figures[phase]),
        row('  longest main-thread task meanwhile', figures[`${phase}Task`]),
        `  ${'  tasks over 50 ms meanwhile'.padEnd(40)} median ${String(median(figures[`${phase}Long`])).padStart(5)}      (${figures[`${phase}Long`].join(', ')})`,
        row('  processor time of the longest task', figures[`${phase}Cpu`]),
      ]),
    ].join('\n'),
  )
}, 600_000)
