// Timers, polling and native events on the built page, with the page's clock under control.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium, openPage, SETTINGS, stored, T0 } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

const OFFLINE = { value: { online: false, players: null, max: null, favicon: null } }
const ONLINE = { value: { online: true, players: 37, max: 200, favicon: null } }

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

describe('server status loop', () => {
  it('asks again 8 s after an offline reply or a failure and 60 s after an online one', async () => {
    const t = await openPage(
      browser,
      { server_status: [OFFLINE, { error: 'délai dépassé' }, ONLINE, OFFLINE] },
      { paused: true },
    )
    await expect.poll(() => t.count('server_status')).toBe(1)
    const step = async (ms: number, expected: number) => {
      await t.page.clock.runFor(ms - 1)
      expect(await t.count('server_status')).toBe(expected - 1)
      await t.page.clock.runFor(1)
      await expect.poll(() => t.count('server_status')).toBe(expected)
    }
    await step(8000, 2) // after offline
    await step(8000, 3) // after the failure
    await step(60000, 4) // after online
    await step(8000, 5) // offline again
    const calls = await t.calls('server_status')
    expect(calls.every((c) => c.args.host === 'play.tavringames.fr')).toBe(true)
    expect(calls.map((c) => c.at - calls[0].at)).toEqual([0, 8000, 16000, 76000, 84000])
    await t.page.close()
  })

  it('never sends a request while one is pending', async () => {
    const t = await openPage(browser, { server_status: { hold: true } }, { paused: true })
    await expect.poll(() => t.count('server_status')).toBe(1)
    await t.page.clock.runFor(120000)
    expect(await t.count('server_status')).toBe(1)
    await t.script('server_status', ONLINE)
    await t.settle('server_status', OFFLINE)
    await t.page.clock.runFor(8000)
    await expect.poll(() => t.count('server_status')).toBe(2)
    await t.page.close()
  })
})

describe('site feed', () => {
  it('asks every 60 s and keeps a part that a reply leaves null', async () => {
    const news = [{ title: 'Nouveauté', excerpt: 'e', image: null, url: 'https://tavringames.fr/n', publishedAt: '2026-12-01' }]
    const t = await openPage(
      browser,
      {
        site_feed: [
          { value: { news, modes: null, votes: [{ player: 'Alex', votedAt: 'x' }] } },
          { value: { news: null, modes: null, votes: [{ player: 'Zoé', votedAt: 'y' }] } },
        ],
      },
      { paused: true },
    )
    await t.page.getByRole('button', { name: /Alex a voté pour le serveur/ }).waitFor()
    await t.page.clock.runFor(60000)
    await t.page.getByRole('button', { name: /Zoé a voté pour le serveur/ }).waitFor()
    const calls = await t.calls('site_feed')
    expect(calls.map((c) => c.at - calls[0].at)).toEqual([0, 60000])
    // The vote opens the site's vote page.
    await t.page.getByRole('button', { name: /Zoé/ }).click()
    await expect.poll(async () => (await t.calls('plugin:opener|open_url')).map((c) => c.args.url)).toEqual([
      'https://tavringames.fr/vote',
    ])
    await t.page.close()
  })
})

describe('console polling', () => {
  it('polls every 500 ms only while the console tab is shown', async () => {
    const t = await openPage(
      browser,
      {
        game_console: [
          { value: { session: 1, running: true, entries: [entry(1), entry(2)] } },
          { value: { session: 1, running: true, entries: [entry(3, { level: 'warn' })] } },
          { value: { session: 1, running: true, entries: [] } },
        ],
      },
      { paused: true },
    )
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.page.clock.runFor(3000)
    expect(await t.count('game_console')).toBe(0)
    await t.page.getByRole('button', { name: 'Console' }).click()
    await expect.poll(() => t.count('game_console')).toBe(1)
    await t.page.getByText('ligne 2').waitFor()
    await t.page.clock.runFor(500)
    await expect.poll(() => t.count('game_console')).toBe(2)
    await t.page.getByText('ligne 3').waitFor()
    await t.page.clock.runFor(500)
    await expect.poll(() => t.count('game_console')).toBe(3)
    expect((await t.calls('game_console')).map((c) => c.args.after)).toEqual([0, 2, 3])
    expect(await t.page.getByText('Minecraft est lancé : sortie du jeu en direct.').count()).toBe(1)
    await t.page.getByRole('button', { name: 'Accueil' }).click()
    await t.page.clock.runFor(5000)
    expect(await t.count('game_console')).toBe(3)
    await t.page.close()
  })

  it('drops the reply of a poll that a clear overtook', async () => {
    const t = await openPage(
      browser,
      { game_console: [{ value: { session: 1, running: true, entries: [entry(1)] } }, { hold: true }] },
      { paused: true },
    )
    await t.page.getByRole('button', { name: 'Console' }).click()
    await t.page.getByText('ligne 1').waitFor()
    await t.page.clock.runFor(500)
    await expect.poll(() => t.count('game_console')).toBe(2)
    // The held poll does not stop the clock from asking: one request at a time.
    await t.page.clock.runFor(1500)
    expect(await t.count('game_console')).toBe(2)
    await t.page.getByRole('button', { name: 'Effacer' }).click()
    await t.page.getByText("Rien pour l'instant.").waitFor()
    await t.settle('game_console', { value: { session: 1, running: true, entries: [entry(2)] } })
    await t.script('game_console', { value: { session: 1, running: true, entries: [entry(3)] } })
    await t.page.clock.runFor(500)
    await t.page.getByText('ligne 3').waitFor()
    expect(await t.page.getByText('ligne 2').count()).toBe(0)
    // After the clear the next poll still asks after the last id it had seen, so no line
    // comes twice.
    expect((await t.calls('game_console')).map((c) => c.args.after)).toEqual([0, 1, 0])
    await t.page.close()
  })
})

describe('game exit', () => {
  it.each([
    [0, false],
    [null, true],
    [1, true],
  ])('game-exited %j opens the crash dialog: %s', async (code, crash) => {
    const entries = Array.from({ length: 45 }, (_, i) =>
      entry(i + 1, i === 44 ? { time: T0, thread: 'Render thread', level: 'error', logger: 'Minecraft', throwable: 'java.lang.OutOfMemoryError' } : {}),
    )
    const t = await openPage(browser, {
      game_console: { value: { session: 1, running: false, entries } },
      play: { value: null },
    })
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.emit('game-exited', code)
    await expect.poll(() => t.count('get_stored')).toBe(2)
    if (!crash) {
      await t.settleTasks()
      expect(await t.count('game_console')).toBe(0)
      expect(await t.page.getByRole('dialog').count()).toBe(0)
      await t.page.close()
      return
    }
    const dialog = t.page.getByRole('dialog', { name: "Minecraft s'est arrêté" })
    await dialog.waitFor()
    const described = await dialog.getByText(/Le jeu s'est fermé avec le code/).textContent()
    expect(described).toBe(
      `Le jeu s'est fermé avec le code ${code === null ? 'inconnu' : code}. Si ça recommence, copie le journal et envoie-le au support sur le Discord.`,
    )
    const log = await dialog.locator('pre').textContent()
    const lines = log!.split('\n')
    expect(lines[0]).toBe('ligne 6')
    expect(lines.at(-2)).toBe('[10:00:00] [Render thread/ERROR] (Minecraft) ligne 45')
    expect(lines.at(-1)).toBe('java.lang.OutOfMemoryError')
    expect(lines).toHaveLength(41)
    await dialog.getByRole('button', { name: 'Copier le journal' }).click()
    await expect.poll(() => t.page.evaluate(() => navigator.clipboard.readText())).toBe(log)
    await dialog.getByRole('button', { name: 'Ouvrir les journaux' }).click()
    await expect.poll(() => t.count('open_logs_dir')).toBe(1)
    await dialog.getByRole('button', { name: 'Relancer' }).click()
    await expect.poll(() => t.count('play')).toBe(1)
    expect((await t.calls('play'))[0].args).toEqual({ mode: null, server: null })
    await expect.poll(() => t.page.getByRole('dialog').count()).toBe(0)
    await t.page.close()
  })

  it('asks until it has caught up, so that the crash log ends with the last lines', async () => {
    // The launcher's replies are bounded: the page far behind gets the rest at its next asks.
    const batch = (from: number, n: number) => ({
      value: { session: 1, running: false, entries: Array.from({ length: n }, (_, i) => entry(from + i)) },
    })
    const t = await openPage(browser, { game_console: [batch(1, 45), batch(46, 45), batch(91, 0)] })
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.emit('game-exited', 1)
    const dialog = t.page.getByRole('dialog', { name: "Minecraft s'est arrêté" })
    await dialog.waitFor()
    const lines = (await dialog.locator('pre').textContent())!.split('\n')
    expect(lines).toHaveLength(40)
    expect([lines[0], lines.at(-1)]).toEqual(['ligne 51', 'ligne 90'])
    expect((await t.calls('game_console')).map((c) => c.args.after)).toEqual([0, 45, 90])
    await t.page.close()
  })

  it('closes with Escape and drops the crash', async () => {
    const t = await openPage(browser, {})
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.emit('game-exited', 3)
    await t.page.getByRole('dialog').waitFor()
    expect(await t.page.getByRole('dialog').locator('pre').textContent()).toBe('')
    await t.page.keyboard.press('Escape')
    await expect.poll(() => t.page.getByRole('dialog').count()).toBe(0)
    await t.page.close()
  })
})

describe('update offer', () => {
  it('offers the update, shows its progress, and keeps its failure text', async () => {
    const t = await openPage(browser, { check_update: { value: { version: '0.4.0' } }, install_update: { hold: true } })
    const toast = t.page.getByRole('status').filter({ hasText: 'est disponible' })
    await toast.waitFor()
    expect(await toast.locator('p').first().textContent()).toBe('Tavrin Launcher 0.4.0 est disponible')
    expect(await t.count('install_update')).toBe(0)
    await toast.getByRole('button', { name: 'Installer et redémarrer' }).click()
    const bar = toast.getByRole('progressbar', { name: 'Téléchargement de la mise à jour' })
    await bar.waitFor()
    await toast.getByText('Téléchargement… Le launcher redémarre tout seul.').waitFor()
    expect(await bar.locator('div').getAttribute('style')).toContain('width: 8%')
    await t.emit('update-progress', { done: 426, total: 1000 })
    await toast.getByText('Téléchargement · 43 % Le launcher redémarre tout seul.').waitFor()
    expect(await bar.getAttribute('aria-valuenow')).toBe('43')
    expect(await bar.locator('div').getAttribute('style')).toContain('width: 43%')
    await t.emit('update-progress', { done: 500, total: 0 })
    await toast.getByText('Téléchargement… Le launcher redémarre tout seul.').waitFor()
    await t.settle('install_update', { error: 'Ferme Minecraft avant de mettre à jour le launcher.' })
    await toast.getByText('Ferme Minecraft avant de mettre à jour le launcher.').waitFor()
    await toast.getByRole('button', { name: 'Plus tard' }).click()
    await expect.poll(() => t.page.getByText('est disponible').count()).toBe(0)
    expect(await t.count('check_update')).toBe(1)
    await t.page.close()
  })

  it('installs at once when automatic updates are on', async () => {
    const t = await openPage(browser, {
      get_stored: { value: stored({ settings: { ...SETTINGS, autoUpdate: true } }) },
      check_update: { value: { version: '0.4.0' } },
      install_update: { hold: true },
    })
    await expect.poll(() => t.count('install_update')).toBe(1)
    await t.page.getByRole('progressbar').waitFor()
    await t.page.close()
  })
})
