// The console screen with 10,000 entries in Chromium: how long the first render, a search and
// a level filter take until the page has painted them. Reports figures; asserts none.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, it } from 'vitest'
import { launchChromium, openPage } from '../tests/browser/harness'

const COUNT = 10_000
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
  const figures: Record<string, number[]> = { render: [], search: [], level: [], longestTask: [] }
  for (let run = 0; run < RUNS; run++) {
    const t = await openPage(browser, { game_console: [{ value: { session: 1, running: true, entries: entries() } }, { value: { session: 1, running: true, entries: [] } }] })
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.page.evaluate(() => {
      const w = window as any
      w.__longest = 0
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__longest = Math.max(w.__longest, e.duration)
      }).observe({ type: 'longtask', buffered: false })
    })
    // From the click to the paint of the last line.
    figures.render.push(
      await t.page.evaluate(async (count) => {
        const start = performance.now()
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Console')!
        button.click()
        for (;;) {
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
          if (document.querySelector('[role=log]')?.childElementCount === count) return performance.now() - start
        }
      }, COUNT),
    )
    // A search typed at once, until only its lines are drawn.
    figures.search.push(
      await t.page.evaluate(async () => {
        const input = document.querySelector('input[type=search]') as HTMLInputElement
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!
        const start = performance.now()
        setter.call(input, 'bloc_42')
        input.dispatchEvent(new Event('input', { bubbles: true }))
        for (;;) {
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
          if (document.querySelector('[role=log]')!.childElementCount === 20) return performance.now() - start
        }
      }),
    )
    // Clear the search, then switch the infos off: the other 4,000 lines are drawn.
    figures.level.push(
      await t.page.evaluate(async () => {
        const input = document.querySelector('input[type=search]') as HTMLInputElement
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!
        setter.call(input, '')
        input.dispatchEvent(new Event('input', { bubbles: true }))
        for (;;) {
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
          if (document.querySelector('[role=log]')!.childElementCount === 10000) break
        }
        const start = performance.now()
        ;[...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent?.startsWith('Infos'))!.dispatchEvent(new MouseEvent('click', { bubbles: true }))
        for (;;) {
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
          if (document.querySelector('[role=log]')!.childElementCount === 4000) return performance.now() - start
        }
      }),
    )
    figures.longestTask.push(await t.page.evaluate(() => (window as any).__longest))
    await t.page.context().close()
  }
  const line = (name: string, label: string) =>
    `  ${label.padEnd(44)} median ${median(figures[name]).toFixed(0).padStart(5)} ms   (${figures[name].map((x) => x.toFixed(0)).join(', ')})`
  console.log(
    [
      `console benchmark, ${COUNT} entries, ${RUNS} runs (headless Chromium):`,
      line('render', 'open the tab until all lines are painted'),
      line('search', 'type a search until its 20 lines are painted'),
      line('level', 'switch "Infos" off until 4,000 lines painted'),
      line('longestTask', 'longest main-thread task seen'),
    ].join('\n'),
  )
}, 600_000)
