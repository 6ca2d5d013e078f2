// The console screen with 10,000 entries in Chromium: for opening the tab, a search, clearing
// it, and switching a level off and on again, the time until the page has painted the result
// and the longest main-thread task meanwhile. Reports figures; asserts none.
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

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

// In the page: the newest line of the log (lines are in blocks inside its content) and the
// number of lines shown.
function newestLine(log: Element) {
  return log.firstElementChild?.lastElementChild?.firstElementChild?.lastElementChild
}
function shownLines(log: Element) {
  return log.firstElementChild?.querySelectorAll(':scope > div > div > div:not([hidden])').length ?? 0
}

const PHASES = [
  ['open', 'open the tab'],
  ['search', 'type a search'],
  ['unsearch', 'clear the search'],
  ['levelOff', 'switch "Infos" off'],
  ['levelOn', 'switch "Infos" on again'],
] as const
type Phase = (typeof PHASES)[number][0]

it(`renders and filters ${COUNT} console entries`, async () => {
  const all = entries()
  const figures: Record<string, number[]> = { first: [] }
  for (const [phase] of PHASES) {
    figures[phase] = []
    figures[`${phase}Task`] = []
    figures[`${phase}Long`] = []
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
    }
    const type = (text: string) => `{ const i = document.querySelector('input[type=search]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, ${JSON.stringify(text)});
      i.dispatchEvent(new Event('input', { bubbles: true })) }`
    const infos = `[...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Infos')).click()`
    await measure('open', `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Console').click()`, COUNT)
    await measure('search', type('bloc_42'), all.filter((e) => e.message.includes('bloc_42')).length)
    await measure('unsearch', type(''), COUNT)
    await measure('levelOff', infos, all.filter((e) => e.level !== 'info').length)
    await measure('levelOn', infos, COUNT)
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
      ]),
    ].join('\n'),
  )
}, 600_000)
