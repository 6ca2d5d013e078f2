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
