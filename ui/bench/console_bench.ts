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

// In the page: the number of lines the log shows.
function shownLines(log: Element) {
  return log.childElementCount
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
      w.__tasks = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__longest = Math.max(w.__longest, e.duration)
      })
      w.__tasks.observe({ type: 'longtask' })
    })
    // The longest task since the last call, with the entries not yet delivered.
    const longest = () =>
      t.page.evaluate(() => {
        const w = window as any
        for (const e of w.__tasks.takeRecords()) w.__longest = Math.max(w.__longest, e.duration)
        const l = w.__longest
        w.__longest = 0
        return l as number
      })
    const painted = () => t.page.evaluate(() => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now()))))
    const until = (check: string) =>
      t.page.waitForFunction(
        `(() => { const log = document.querySelector('[role=log]'); const shownLines = ${shownLines.toString()}; return !!log && ${check} })()`,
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
        await until(`(log.lastElementChild?.textContent ?? '').includes(${newest})`)
        figures.first.push((await painted()) - start)
      }
      await until(`log.getAttribute('aria-busy') !== 'true' && shownLines(log) === ${lines}`)
      figures[phase].push((await painted()) - start)
      figures[`${phase}Task`].push(await longest())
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
      ]),
    ].join('\n'),
  )
}, 600_000)
