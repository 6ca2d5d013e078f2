// The console screen on the built page: following the newest lines, the level counts, the
// copy of the shown lines and the empty texts.
import type { Browser, Locator } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium, openPage, type Reply } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

const entry = (id: number, over: object = {}) => ({
  id,
  time: null,
  level: 'info',
  thread: null,
  logger: null,
  message: `ligne ${id}`,
  throwable: null,
  ...over,
})
const batch = (entries: object[]): Reply => ({ value: { session: 1, running: true, entries } })
const range = (from: number, to: number, over: (id: number) => object = () => ({})) =>
  Array.from({ length: to - from + 1 }, (_, i) => entry(from + i, over(from + i)))

// Opens the console tab on a paused clock; each later reply comes with a 500 ms step.
async function openConsole(replies: Reply[]) {
  const t = await openPage(browser, { game_console: [...replies, batch([])] }, { paused: true })
  await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
  await t.page.getByRole('button', { name: 'Console' }).click()
  await expect.poll(() => t.count('game_console')).toBe(1)
  return t
}
const nextPoll = async (t: Awaited<ReturnType<typeof openConsole>>) => {
  const before = await t.count('game_console')
  await t.page.clock.runFor(500)
  await expect.poll(() => t.count('game_console')).toBe(before + 1)
}

describe('following the newest lines', () => {
  it('opens on the newest lines, long ones and throwables included, while the older ones are drawn above', async () => {
    // Words that wrap before the end of a row: these lines take more rows than their length
    // alone says.
    const long = (id: number) => `ligne ${id} ${`${'x'.repeat(60)} `.repeat(4)}`
    const t = await openConsole([
      batch(range(1, 1000, (id) => (id % 3 ? {} : { message: long(id), throwable: id % 9 ? null : 'java.lang.X\n\tat a.b(C.java:1)' }))),
    ])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    await expect.poll(() => log.getAttribute('aria-busy')).toBe(null)
    expect(await log.getByText('ligne 1', { exact: true }).count()).toBe(1)
    await expect.poll(() => log.evaluate((e) => e.scrollHeight - e.scrollTop - e.clientHeight)).toBeLessThan(2)
    const newest = await log.getByText(/^ligne 999 /).boundingBox()
    const area = await log.boundingBox()
    expect(newest!.height).toBeGreaterThan(60)
    expect(newest!.y + newest!.height).toBeLessThanOrEqual(area!.y + area!.height)
    await t.page.close()
  })

  it('follows while less than 24 px lie below the view, and "Dernières lignes" comes back to them', async () => {
    const t = await openConsole([batch(range(1, 200)), batch(range(201, 210)), batch(range(211, 220)), batch(range(221, 230))])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    const latest = t.page.getByRole('button', { name: 'Dernières lignes' })
    await log.getByText('ligne 200', { exact: true }).waitFor()
    // At the end, but for the rounding of the scroll height.
    const below = () => log.evaluate((e) => e.scrollHeight - e.scrollTop - e.clientHeight)
    const scrollTo = (distance: number) =>
      log.evaluate((e, d) => {
        e.scrollTop = e.scrollHeight - e.clientHeight - d
        return e.scrollTop
      }, distance)
    await expect.poll(below).toBeLessThan(2)
    expect(await latest.count()).toBe(0)
    // A smaller window keeps the end in view.
    await t.page.setViewportSize({ width: 1100, height: 560 })
    await expect.poll(() => log.evaluate((e) => e.clientHeight)).toBeLessThan(400)
    await expect.poll(below).toBeLessThan(2)

    // 24 px below the view: the newest lines are no longer followed.
    const top = await scrollTo(24)
    await latest.waitFor()
    await nextPoll(t)
    await log.getByText('ligne 210', { exact: true }).waitFor({ state: 'attached' })
    expect(Math.abs((await log.evaluate((e) => e.scrollTop)) - top)).toBeLessThan(2)
    expect(await below()).toBeGreaterThan(24 + 9 * 17)

    // 23 px: followed again, and the next lines scroll into view.
    await scrollTo(23)
    await expect.poll(() => latest.count()).toBe(0)
    await nextPoll(t)
    await log.getByText('ligne 220', { exact: true }).waitFor()
    await expect.poll(below).toBeLessThan(2)

    await scrollTo(300)
    await latest.waitFor()
    await latest.click()
    await expect.poll(below).toBeLessThan(2)
    await expect.poll(() => latest.count()).toBe(0)
    await nextPoll(t)
    await log.getByText('ligne 230', { exact: true }).waitFor()
    await expect.poll(below).toBeLessThan(2)
    await t.page.close()
  })

  it('keeps the lines drawn while a poll brings hundreds more', async () => {
    const t = await openConsole([batch(range(1, 250)), batch(range(251, 650))])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    // The newest line: its block gains lines with the poll.
    const line = log.getByText('ligne 250', { exact: true })
    await line.waitFor()
    await line.evaluate((e) => ((e as any).mark = true))
    await nextPoll(t)
    await log.getByText('ligne 650', { exact: true }).waitFor()
    await expect.poll(() => log.getAttribute('aria-busy')).toBe(null)
    expect(await log.getByText(/^ligne \d+$/).count()).toBe(650)
    expect(await line.evaluate((e) => (e as any).mark)).toBe(true)
    await t.page.close()
  })
})

// The lines the log shows (hidden ones stay out).
const shown = (log: Locator) => log.getByText(/^ligne/).filter({ visible: true })

describe('filters', () => {
  const mixed = [
    ...range(1, 5),
    ...range(6, 8, () => ({ level: 'warn', thread: 'Worker-Main-3' })),
    ...range(9, 10, () => ({ level: 'error', throwable: 'java.lang.IllegalStateException: boom' })),
  ]
  const counts = (t: Awaited<ReturnType<typeof openConsole>>) =>
    t.page
      .getByRole('group', { name: 'Niveaux affichés' })
      .getByRole('button')
      .evaluateAll((bs) => bs.map((b) => `${b.getAttribute('aria-pressed')} ${b.textContent}`))

  it('counts every entry by level whatever the filters, and copies only the shown lines', async () => {
    const t = await openConsole([batch(mixed), batch([entry(11, { level: 'warn' })])])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    await log.getByText('ligne 8', { exact: true }).waitFor()
    expect(await counts(t)).toEqual(['true Infos5', 'true Avertissements3', 'true Erreurs2'])

    await t.page.getByRole('button', { name: /^Infos/ }).click()
    await t.page.getByRole('searchbox', { name: 'Rechercher dans la console' }).fill('  WORKER ')
    await expect.poll(() => shown(log).count()).toBe(3)
    expect(await counts(t)).toEqual(['false Infos5', 'true Avertissements3', 'true Erreurs2'])
    await nextPoll(t)
    await expect.poll(() => counts(t)).toEqual(['false Infos5', 'true Avertissements4', 'true Erreurs2'])
    // The new line does not match the search.
    expect(await shown(log).allTextContents()).toEqual(['ligne 6', 'ligne 7', 'ligne 8'])

    await t.page.getByRole('button', { name: 'Copier' }).click()
    await t.page.getByRole('button', { name: 'Copié' }).waitFor()
    expect(await t.page.evaluate(() => navigator.clipboard.readText())).toBe('ligne 6\nligne 7\nligne 8')
    await t.page.clock.runFor(1499)
    expect(await t.page.getByRole('button', { name: 'Copié' }).count()).toBe(1)
    await t.page.clock.runFor(1)
    await t.page.getByRole('button', { name: 'Copier' }).waitFor()

    // The errors alone, throwables included.
    await t.page.getByRole('searchbox').fill('')
    await t.page.getByRole('button', { name: /^Avertissements/ }).click()
    await expect.poll(() => shown(log).count()).toBe(2)
    await t.page.getByRole('button', { name: 'Copier' }).click()
    await t.page.getByRole('button', { name: 'Copié' }).waitFor()
    expect(await t.page.evaluate(() => navigator.clipboard.readText())).toBe(
      'ligne 9\njava.lang.IllegalStateException: boom\nligne 10\njava.lang.IllegalStateException: boom',
    )
    await t.page.close()
  })

  it('hides lines and shows them again without drawing them anew', async () => {
    const t = await openConsole([batch(mixed)])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    const line = log.getByText('ligne 3', { exact: true })
    await line.waitFor()
    await line.evaluate((e) => ((e as any).mark = true))
    await t.page.getByRole('button', { name: /^Infos/ }).click()
    await line.waitFor({ state: 'hidden' })
    await t.page.getByRole('button', { name: /^Infos/ }).click()
    await line.waitFor()
    await t.page.getByRole('searchbox').fill('ligne 6')
    await line.waitFor({ state: 'hidden' })
    await t.page.getByRole('searchbox').fill('')
    await line.waitFor()
    expect(await line.evaluate((e) => (e as any).mark)).toBe(true)
    await t.page.close()
  })

  it('says why nothing is shown: no entry at all, or none that the filters let through', async () => {
    const empty = await openConsole([batch([])])
    const emptyLog = empty.page.getByRole('log', { name: 'Sortie du jeu' })
    await emptyLog.getByText("Rien pour l'instant.").waitFor()
    for (const level of [/^Infos/, /^Avertissements/, /^Erreurs/]) await empty.page.getByRole('button', { name: level }).click()
    await empty.page.getByRole('searchbox').fill('rien')
    expect(await emptyLog.textContent()).toBe("Rien pour l'instant.")
    expect(await empty.page.getByRole('button', { name: 'Copier' }).isDisabled()).toBe(true)
    expect(await empty.page.getByRole('button', { name: 'Effacer' }).isDisabled()).toBe(true)
    await empty.page.close()

    const t = await openConsole([batch(mixed)])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    await log.getByText('ligne 8', { exact: true }).waitFor()
    await t.page.getByRole('searchbox').fill('introuvable')
    await log.getByText('Aucune ligne ne correspond aux filtres.').waitFor()
    expect(await t.page.getByRole('button', { name: 'Copier' }).isDisabled()).toBe(true)
    await t.page.getByRole('searchbox').fill('')
    await log.getByText('ligne 8', { exact: true }).waitFor()
    for (const level of [/^Infos/, /^Avertissements/, /^Erreurs/]) await t.page.getByRole('button', { name: level }).click()
    await log.getByText('Aucune ligne ne correspond aux filtres.').waitFor()
    expect(await counts(t)).toEqual(['false Infos5', 'false Avertissements3', 'false Erreurs2'])
    expect(await t.page.getByRole('button', { name: 'Effacer' }).isDisabled()).toBe(false)
    await t.page.close()
  })
})

// Each line's element is followed from frame to frame: whether the page renders it, and
// whether one the filters leave out shows inside the log's box.
describe('filters over thousands of lines', () => {
  const COUNT = 2000
  const level = (id: number) => (id % 4 === 0 ? 'warn' : id % 25 === 0 ? 'error' : 'info')
  const big = range(1, COUNT, (id) => ({ level: level(id), message: `ligne ${id} bloc_${id % 100}` }))

  async function openBig() {
    const t = await openPage(browser, { game_console: [batch(big), batch([])] }, { realClock: true })
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.page.getByRole('button', { name: 'Console' }).click()
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    await log.getByText(`ligne ${COUNT} bloc_0`, { exact: true }).waitFor()
    await expect.poll(() => log.getAttribute('aria-busy')).toBe(null)
    // Every line, by id, kept for the whole test: a filter never makes them anew.
    await log.evaluate((el, count) => {
      const lines = [...el.querySelectorAll('div')].filter((d) => /^ligne \d+ /.test(d.firstChild?.nodeValue ?? ''))
      if (lines.length !== count) throw new Error(`${lines.length} lines`)
      ;(window as any).__lines = lines
    }, COUNT)
    return { t, log }
  }

  // Samples every frame from `act` until the log is settled and shows `shown` lines: how many
  // times a line went from rendered to not or back, the most in one frame, and, from the first
  // frame that shows the change, the lines in the log's box that `shown` does not want.
  async function watch(log: Locator, act: () => Promise<unknown>, shown: (id: number) => boolean) {
    const wanted = big.map((e) => shown(e.id))
    await log.evaluate((el, wanted) => {
      const w = window as any
      const lines: HTMLElement[] = w.__lines
      const s = (w.__watch = { flips: 0, most: 0, wrong: [] as string[], frames: 0, on: true })
      let before = lines.map((l) => l.checkVisibility())
      const frame = () => {
        if (!s.on) return
        s.frames++
        const now = lines.map((l) => l.checkVisibility())
        const flips = now.filter((v, i) => v !== before[i]).length
        s.flips += flips
        s.most = Math.max(s.most, flips)
        before = now
        if (!s.flips) return requestAnimationFrame(frame)
        const box = el.getBoundingClientRect()
        now.forEach((v, i) => {
          if (!v || wanted[i]) return
          const r = lines[i].getBoundingClientRect()
          if (r.bottom > box.top && r.top < box.bottom && s.wrong.length < 5) s.wrong.push(lines[i].firstChild!.nodeValue!)
        })
        requestAnimationFrame(frame)
      }
      requestAnimationFrame(frame)
    }, wanted)
    await act()
    await expect.poll(() => log.getAttribute('aria-busy')).toBe(null)
    await expect.poll(() => shownLines(log)).toBe(wanted.filter(Boolean).length)
    // A frame more after the last change.
    await log.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    return log.evaluate(() => {
      const s = (window as any).__watch
      s.on = false
      return { flips: s.flips, most: s.most, wrong: s.wrong }
    })
  }
  const shownLines = (log: Locator) => log.evaluate(() => (window as any).__lines.filter((l: HTMLElement) => !l.hidden).length)
  // The lines whose state differs between two filters: each is hidden or shown once.
  const changes = (a: (id: number) => boolean, b: (id: number) => boolean) => big.filter((e) => a(e.id) !== b(e.id)).length

  const all = () => true
  const noInfo = (id: number) => level(id) !== 'info'
  const bloc42 = (id: number) => id % 100 === 42
  const bloc42NoInfo = (id: number) => bloc42(id) && noInfo(id)

  it('renders or hides each line at most once per change, and never shows one the filters leave out', async () => {
    const { t, log } = await openBig()
    const infos = t.page.getByRole('button', { name: /^Infos/ })
    const search = t.page.getByRole('searchbox', { name: 'Rechercher dans la console' })

    expect(await watch(log, () => infos.click(), noInfo)).toMatchObject({ flips: changes(all, noInfo), wrong: [] })
    expect(await watch(log, () => search.fill('bloc_42'), bloc42NoInfo)).toMatchObject({ flips: changes(noInfo, bloc42NoInfo), wrong: [] })
    expect(await watch(log, () => infos.click(), bloc42)).toMatchObject({ flips: changes(bloc42NoInfo, bloc42), wrong: [] })
    expect(await watch(log, () => search.fill(''), all)).toMatchObject({ flips: changes(bloc42, all), wrong: [] })
    await t.page.close()
  })

  it('keeps the older lines being read in view while a filter goes over the others', async () => {
    const { t, log } = await openBig()
    // The first line at the top of the view.
    const top = () =>
      log.evaluate((el) => {
        const box = el.getBoundingClientRect()
        const line = (window as any).__lines.find((l: HTMLElement) => !l.hidden && l.getBoundingClientRect().bottom > box.top + 1)
        return Number(/^ligne (\d+)/.exec(line.firstChild.nodeValue)![1])
      })
    await log.evaluate((el) => (el.scrollTop = el.scrollHeight / 2))
    await t.page.getByRole('button', { name: 'Dernières lignes' }).waitFor()
    const read = await top()
    expect(read).toBeGreaterThan(800)
    expect(read).toBeLessThan(1200)

    expect(await watch(log, () => t.page.getByRole('button', { name: /^Infos/ }).click(), noInfo)).toMatchObject({
      flips: changes(all, noInfo),
      wrong: [],
    })
    // The first warning at or after the line read.
    expect(Math.abs((await top()) - read)).toBeLessThan(8)
    const bloc4 = (id: number) => noInfo(id) && /^4\d?$/.test(String(id % 100))
    expect(await watch(log, () => t.page.getByRole('searchbox').fill('bloc_4'), bloc4)).toMatchObject({ wrong: [] })
    expect(await watch(log, () => t.page.getByRole('searchbox').fill(''), noInfo)).toMatchObject({ wrong: [] })
    expect(await t.page.getByRole('button', { name: 'Dernières lignes' }).count()).toBe(1)
    await t.page.close()
  })

  it('filters the lines a scroll brings into view before the others', async () => {
    // No frame comes on a paused clock: the lines out of view are left as they were.
    const t = await openConsole([batch(big)])
    const log = t.page.getByRole('log', { name: 'Sortie du jeu' })
    await log.getByText(`ligne ${COUNT} bloc_0`, { exact: true }).waitFor()
    await expect.poll(() => log.getAttribute('aria-busy')).toBe(null)
    await log.evaluate((el) => (el.scrollTop = el.scrollHeight / 2))
    await t.page.getByRole('button', { name: 'Dernières lignes' }).waitFor()
    const infosInView = () =>
      log.evaluate((el) => {
        const box = el.getBoundingClientRect()
        return [...el.querySelectorAll<HTMLElement>('.text-log-info')].filter((l) => {
          const r = l.getBoundingClientRect()
          return l.checkVisibility() && r.bottom > box.top && r.top < box.bottom
        }).length
      })
    expect(await infosInView()).toBeGreaterThan(5)

    // Past the page's first frames on the page clock, so that the filter waits for the next.
    await t.page.clock.runFor(100)
    await t.page.getByRole('button', { name: /^Infos/ }).click()
    await expect.poll(infosInView).toBe(0)
    expect(await log.getAttribute('aria-busy')).toBe('true')
    for (const top of [0, 1e6, 0]) {
      await log.evaluate((el, top) => (el.scrollTop = top), top)
      await expect.poll(infosInView).toBe(0)
    }
    expect(await log.getAttribute('aria-busy')).toBe('true')
    // Frames again: the rest is filtered.
    await t.page.clock.runFor(2000)
    await expect.poll(() => log.getAttribute('aria-busy')).toBe(null)
    expect(await log.evaluate((el) => el.querySelectorAll('.text-log-info:not([hidden])').length)).toBe(0)
    await t.page.close()
  })
})
