// The console screen with 10,000 entries in Chromium: how long the first render, a search and
// a level filter take until the page has painted them. Reports figures; asserts none.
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

it(`renders and filters ${COUNT} console entries`, async () => {
  const figures: Record<string, number[]> = { first: [], render: [], search: [], level: [], longestTask: [] }
  for (let run = 0; run < RUNS; run++) {
    const t = await openPage(browser, { game_console: [{ value: { session: 1, running: true, entries: entries() } }, { value: { session: 1, running: true, entries: [] } }] }, { realClock: true })
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.page.evaluate(() => {
      const w = window as any
      w.__longest = 0
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__longest = Math.max(w.__longest, e.duration)
      }).observe({ type: 'longtask', buffered: false })
    })
    const log = '[role=log]'
    // Runs `act` in the page, then waits until the log holds `lines` lines and a frame has been
    // painted; the time in ms between the two, as the page's clock measures it.
    const painted = () => t.page.evaluate(() => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now()))))
    const until = (lines: number, atLeast = false) =>
      t.page.waitForFunction(
        ([sel, n, least]) => {
          const c = document.querySelector(sel as string)?.childElementCount ?? 0
          return least ? c >= (n as number) : c === n
        },
        [log, lines, atLeast] as const,
        { polling: 'raf', timeout: 120000 },
      )
    const measure = async (act: string, lines: number, first?: number[]) => {
      const start = (await t.page.evaluate(`(() => { const s = performance.now(); ${act}; return s })()`)) as number
      if (first) {
        await until(Math.min(lines, 1000), true)
        first.push((await painted()) - start)
      }
      await until(lines)
      return (await painted()) - start
    }
    const type = (text: string) => `{ const i = document.querySelector('input[type=search]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, ${JSON.stringify(text)});
      i.dispatchEvent(new Event('input', { bubbles: true })) }`
    figures.render.push(
      await measure(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Console').click()`, COUNT, figures.first),
    )
    const matching = entries().filter((e) => e.message.includes('bloc_42')).length
    figures.search.push(await measure(type('bloc_42'), matching))
    await measure(type(''), COUNT)
    const notInfo = entries().filter((e) => e.level !== 'info').length
    figures.level.push(
      await measure(
        `[...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Infos')).click()`,
        notInfo,
      ),
    )
    figures.longestTask.push(await t.page.evaluate(() => (window as any).__longest))
    await t.page.context().close()
  }
  const line = (name: string, label: string) =>
    `  ${label.padEnd(48)} median ${median(figures[name]).toFixed(0).padStart(5)} ms   (${figures[name].map((x) => x.toFixed(0)).join(', ')})`
  console.log(
    [
      `console benchmark, ${COUNT} entries, ${RUNS} runs (headless Chromium):`,
      line('first', 'open the tab until the newest lines are painted'),
      line('render', 'open the tab until all lines are painted'),
      line('search', 'type a search until its lines are painted'),
      line('level', 'switch "Infos" off until the rest is painted'),
      line('longestTask', 'longest main-thread task seen'),
    ].join('\n'),
  )
}, 600_000)
