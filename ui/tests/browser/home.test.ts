// The home screen: the play button and its progress, the modes, the other servers, the mods
// strip and the news, on the built page with the mock bridge.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { CATALOGUE, FOUR_MODES, launchChromium, openPage, SETTINGS, stored } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

const MODES_CATALOGUE = { ...CATALOGUE, modes: FOUR_MODES }
const FEED = {
  news: [],
  votes: [],
  modes: [
    { id: 'lobby', online: true, players: 12 },
    { id: 'survie', online: true, players: 1 },
    { id: 'skyblock', online: false, players: null },
  ],
}

describe('play panel', () => {
  it('reads Préparation, then the percentage with its fill and phase, then En jeu, and Jouer after the exit', async () => {
    const t = await openPage(browser, { play: { hold: true } })
    const slab = t.page.locator('.play-slab')
    const status = t.page.locator('[aria-live="polite"]').first()
    await slab.getByText('Jouer', { exact: true }).waitFor()
    expect(await slab.textContent()).toContain('Minecraft 1.21.4 · Fabric')
    await slab.click()
    await slab.getByText('Préparation').waitFor()
    expect(await slab.isDisabled()).toBe(true)
    expect(await status.textContent()).toBe('')
    expect((await t.calls('play'))[0].args).toEqual({ mode: null, server: null })

    const fill = () => t.page.locator('.play-slab-fill').evaluate((e) => (e as HTMLElement).style.transform)
    await t.emit('install-progress', { phase: 'java', done: 0, total: 0 })
    await slab.getByText('0 %').waitFor()
    expect(await fill()).toBe('scaleX(0)')
    expect(await status.textContent()).toBe('Installation de Java · 0/0')

    await t.emit('install-progress', { phase: 'assets', done: 150, total: 300 })
    await slab.getByText('50 %').waitFor()
    expect(await fill()).toBe('scaleX(0.5)')
    expect(await status.textContent()).toBe('Téléchargement des ressources · 150/300')

    await t.emit('install-progress', { phase: 'mods', done: 1999, total: 3000 })
    await slab.getByText('66 %').waitFor()
    expect(await status.textContent()).toBe('Installation des mods · 1\u202f999/3\u202f000')

    await t.settle('play', { value: null })
    await slab.getByText('En jeu').waitFor()
    expect(await status.textContent()).toBe('Minecraft est ouvert. Voir la console')
    await t.page.getByRole('button', { name: 'Voir la console' }).click()
    await t.page.getByRole('heading', { name: 'Console' }).waitFor()
    await t.page.getByRole('button', { name: 'Accueil' }).click()

    await t.emit('game-exited', 0)
    await slab.getByText('Jouer', { exact: true }).waitFor()
    expect(await slab.isEnabled()).toBe(true)
    await t.page.close()
  })

  it('reads Jouer when the game has exited before play answered', async () => {
    // A game that dies at once (a bad Java argument) can report its exit before the launch's reply.
    const t = await openPage(browser, { play: { hold: true } })
    const slab = t.page.locator('.play-slab')
    await slab.getByText('Jouer', { exact: true }).waitFor()
    await slab.click()
    await slab.getByText('Préparation').waitFor()
    await t.emit('game-exited', 1)
    await t.page.getByRole('dialog', { name: "Minecraft s'est arrêté" }).waitFor()
    await t.settle('play', { value: null })
    await t.settleTasks()
    expect(await slab.textContent()).toContain('Jouer')
    expect(await slab.textContent()).not.toContain('En jeu')
    expect(await slab.isEnabled()).toBe(true)
    await t.page.close()
  })

  it('keeps the relaunch installing when the launch before it answers late', async () => {
    const t = await openPage(browser, { play: { hold: true } })
    const slab = t.page.locator('.play-slab')
    await slab.click()
    await slab.getByText('Préparation').waitFor()
    await t.emit('game-exited', 1)
    const dialog = t.page.getByRole('dialog', { name: "Minecraft s'est arrêté" })
    await dialog.getByRole('button', { name: 'Relancer' }).click()
    await expect.poll(() => t.count('play')).toBe(2)
    // The first launch's answer comes now: it says nothing of the second, still installing.
    await t.settle('play', { value: null })
    await t.settleTasks()
    expect(await slab.textContent()).toContain('Préparation')
    await t.emit('install-progress', { phase: 'java', done: 1, total: 4 })
    await slab.getByText('25 %').waitFor()
    await t.settle('play', { value: null })
    await slab.getByText('En jeu').waitFor()
    await t.page.close()
  })

  it('starts nothing more from "Relancer" when the player has already relaunched from the play button', async () => {
    const t = await openPage(browser, { play: { hold: true }, game_console: { hold: true } })
    const slab = t.page.locator('.play-slab')
    await slab.getByText('Jouer', { exact: true }).waitFor()
    // The crash log is still being read when the player presses play again.
    await t.emit('game-exited', 1)
    await expect.poll(() => t.count('game_console')).toBe(1)
    await slab.click()
    await slab.getByText('Préparation').waitFor()
    await t.script('game_console', { value: { session: 1, running: false, entries: [] } })
    await t.settle('game_console', { value: { session: 1, running: false, entries: [] } })
    const dialog = t.page.getByRole('dialog', { name: "Minecraft s'est arrêté" })
    await dialog.getByRole('button', { name: 'Relancer' }).click()
    await expect.poll(() => dialog.count()).toBe(0)
    await t.settleTasks()
    expect(await t.count('play')).toBe(1)
    await t.emit('install-progress', { phase: 'java', done: 1, total: 4 })
    await slab.getByText('25 %').waitFor()
    await t.page.close()
  })

  it('shows a failed start under the button until the next attempt', async () => {
    const text = 'Aucun compte connecté\u00a0: « reconnecte-toi ».'
    const t = await openPage(browser, { play: [{ error: text }, { hold: true }] })
    const slab = t.page.locator('.play-slab')
    await slab.click()
    await t.page.getByText(text).waitFor()
    expect(await t.page.locator('[aria-live="polite"]').first().textContent()).toBe(text)
    expect(await slab.isEnabled()).toBe(true)
    await slab.click()
    await slab.getByText('Préparation').waitFor()
    expect(await t.page.getByText(text).count()).toBe(0)
    await t.page.close()
  })

  it('shows the server pill from searching to online and offline', async () => {
    const t = await openPage(browser, {
      server_status: [
        { hold: true },
        { value: { online: false, players: null, max: null, favicon: null } },
      ],
    })
    await t.page.getByText('Recherche du serveur…').waitFor()
    await t.settle('server_status', { value: { online: true, players: 1234, max: 5000, favicon: null } })
    await t.page.getByText('En ligne · 1\u202f234 joueurs').waitFor()
    await t.page.clock.runFor(60000)
    await t.page.getByText('Hors ligne', { exact: true }).waitFor()
    await t.page.close()
  })

  it('tells the version in the picker', async () => {
    const t = await openPage(browser)
    const trigger = t.page.getByRole('button', { name: 'Version de Minecraft : 1.21.4. Changer' })
    expect(await trigger.getAttribute('title')).toBe('Changer de version')
    await trigger.click()
    const radio = t.page.getByRole('radio')
    expect(await radio.count()).toBe(1)
    expect(await radio.getAttribute('aria-checked')).toBe('true')
    const text = await radio.textContent()
    expect(text).toContain('Fabric 0.16.10')
    expect(text).toContain('Version du serveur')
    expect(text).toContain('À télécharger')
    await t.page.close()
  })
})

describe('mode cards', () => {
  it('plays the destination without a mode, a direct mode with its id, and never an offline or plain one', async () => {
    const t = await openPage(browser, { get_catalogue: { value: MODES_CATALOGUE }, site_feed: { value: FEED }, play: { hold: true } })
    const lobby = t.page.getByRole('button', { name: 'Jouer à Lobby, 12 joueurs' })
    const survie = t.page.getByRole('button', { name: 'Jouer à Survie, 1 joueur', exact: true })
    const sky = t.page.getByRole('button', { name: 'Jouer à Skyblock, hors ligne' })
    await lobby.waitFor()
    expect(await sky.isDisabled()).toBe(true)
    expect(await sky.textContent()).toContain('Hors ligne')
    expect(await t.page.getByRole('group', { name: 'Créatif', exact: true }).count()).toBe(1)
    expect(await t.page.getByRole('button', { name: /Créatif/ }).count()).toBe(0)
    expect(await lobby.textContent()).toContain('12 en jeu')

    await survie.click()
    expect((await t.calls('play'))[0].args).toEqual({ mode: 'survie', server: null })
    // Busy while the game is being prepared.
    await expect.poll(() => lobby.isDisabled()).toBe(true)
    await t.settle('play', { error: 'x' })
    await expect.poll(() => lobby.isEnabled()).toBe(true)
    await lobby.click()
    expect((await t.calls('play'))[1].args).toEqual({ mode: null, server: null })
    await t.page.close()
  })

  it('shows no status while the site has none, and tells how the play button leads', async () => {
    const t = await openPage(browser, { get_catalogue: { value: MODES_CATALOGUE } })
    await t.page.getByRole('button', { name: 'Jouer à Lobby', exact: true }).waitFor()
    await t.page.getByText('Clique sur un mode pour t\'y connecter directement. «\u00a0Jouer\u00a0» te mène au Lobby.').waitFor()
    await t.page.close()

    const plain = await openPage(browser)
    await plain.page.getByText('«\u00a0Jouer\u00a0» te connecte au Lobby, puis tu choisis ton mode avec la boussole.').waitFor()
    await plain.page.close()
  })
})

describe('other servers', () => {
  const favicon = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9GtQAAAABJRU5ErkJggg=='
  it('lists up to three servers outside the network, newest first, with favicons, and joins one', async () => {
    const recentServers = [
      { address: 'PLAY.TavrinGames.fr.:25565', name: 'Tavrin' },
      { address: 'hub.Survie.tavringames.fr', name: 'Hub survie' },
      { address: 'mc.example.org:25570', name: 'Exemple' },
      { address: 'notplay.tavringames.fr', name: 'Voisin' },
      { address: 'sky.tavringames.fr', name: 'Sky' },
      { address: 'third.example.net', name: 'Troisième' },
      { address: 'fourth.example.net', name: 'Quatrième' },
    ]
    const t = await openPage(browser, {
      get_catalogue: { value: MODES_CATALOGUE },
      get_stored: { value: stored({ recentServers }) },
      server_status: { value: { online: true, players: 3, max: 10, favicon } },
      play: { hold: true },
    })
    const bar = t.page.getByRole('button', { name: /^Jouer sur /, includeHidden: true })
    await expect.poll(() => bar.count()).toBe(3)
    // The third is hidden while the bar is narrower than 42rem.
    const shown = t.page.getByRole('button', { name: /^Jouer sur / })
    expect(await shown.count()).toBe(2)
    await t.page.setViewportSize({ width: 1600, height: 680 })
    await expect.poll(() => shown.count()).toBe(3)
    expect(await bar.evaluateAll((b) => b.map((e) => e.getAttribute('aria-label')))).toEqual([
      'Jouer sur Exemple (mc.example.org:25570)',
      'Jouer sur Voisin (notplay.tavringames.fr)',
      'Jouer sur Troisième (third.example.net)',
    ])
    expect(await bar.first().getAttribute('title')).toBe('mc.example.org:25570')
    await expect.poll(() => t.page.locator('button[aria-label^="Jouer sur"] img').count()).toBe(3)
    const asked = (await t.calls('server_status')).map((c) => c.args.host)
    expect(asked).toEqual(expect.arrayContaining(['mc.example.org:25570', 'notplay.tavringames.fr', 'third.example.net']))
    expect(asked).not.toContain('fourth.example.net')

    await bar.first().click()
    expect((await t.calls('play'))[0].args).toEqual({ mode: null, server: 'mc.example.org:25570' })
    await expect.poll(() => bar.first().isDisabled()).toBe(true)
    await t.page.close()
  })

  it('gives the hint instead when every recent server is the network', async () => {
    const t = await openPage(browser, {
      get_catalogue: { value: MODES_CATALOGUE },
      get_stored: { value: stored({ recentServers: [{ address: 'play.tavringames.fr', name: 'Tavrin' }] }) },
    })
    await t.page.getByText('Clique sur un mode pour t\'y connecter directement.', { exact: false }).waitFor()
    expect(await t.page.getByText('Tes autres serveurs').count()).toBe(0)
    await t.page.close()
  })
})

describe('mods strip and news', () => {
  const mod = (id: string, extra: Record<string, unknown> = {}) => ({
    id,
    name: id.toUpperCase(),
    description: null,
    version: '1.0',
    category: 'Confort',
    available: true,
    hidden: false,
    default: true,
    icon: null,
    ...extra,
  })

  it.each([
    [['a', 'b', 'c', 'd', 'e'], '5 mods activés', 'A, B, C et 2 autres'],
    [['a'], '1 mod activé', 'A'],
    [[], '0 mod activé', 'Minecraft sans mods'],
  ])('with %j enabled it reads %s and %s', async (enabled, count, names) => {
    const t = await openPage(browser, {
      get_catalogue: { value: { ...CATALOGUE, mods: [...'abcdef'].map((id) => mod(id)).concat(mod('z', { available: false })) } },
      get_stored: { value: stored({ settings: { ...SETTINGS, enabledMods: [...enabled, 'z'] } }) },
    })
    await t.page.getByText(count, { exact: true }).waitFor()
    await t.page.getByText(names, { exact: true }).waitFor()
    await t.page.getByRole('button', { name: 'Gérer les mods' }).click()
    await t.page.getByRole('heading', { name: 'Mods' }).waitFor()
    await t.page.close()
  })

  it('welcomes without news, puts the first item in the hero and the rest in the list', async () => {
    const t = await openPage(browser, { site_feed: { value: { news: [], modes: [], votes: [] } } })
    await t.page.getByRole('heading', { name: 'Bienvenue sur Tavrin Games' }).waitFor()
    await t.page.getByText('Aucune actualité à afficher pour le moment.').waitFor()
    await t.page.getByRole('button', { name: /Tout lire/ }).click()
    await expect.poll(() => t.count('plugin:opener|open_url')).toBe(1)
    expect((await t.calls('plugin:opener|open_url'))[0].args.url).toBe('https://tavringames.fr/blog')
    await t.page.close()

    const news = (n: number) => ({
      title: `Nouvelle ${n}`,
      excerpt: `Résumé ${n}`,
      image: null,
      url: `https://tavringames.fr/blog/${n}`,
      publishedAt: `2026-12-0${n}`,
    })
    const one = await openPage(browser, { site_feed: { value: { news: [news(1)], modes: [], votes: [] } } })
    await one.page.getByRole('heading', { name: 'Nouvelle 1' }).waitFor()
    expect(await one.page.getByText('À la une · 1 décembre').count()).toBe(1)
    await one.page.getByText('Aucune actualité à afficher pour le moment.').waitFor()
    await one.page.getByRole('button', { name: /Lire l'article/ }).click()
    await expect.poll(async () => (await one.calls('plugin:opener|open_url')).map((c) => c.args.url)).toEqual([
      'https://tavringames.fr/blog/1',
    ])
    await one.page.close()

    const two = await openPage(browser, { site_feed: { value: { news: [news(1), news(2)], modes: [], votes: [] } } })
    const item = two.page.getByRole('button', { name: /Nouvelle 2/ })
    await item.waitFor()
    expect(await item.textContent()).toContain('2 décembre')
    await item.click()
    await expect.poll(async () => (await two.calls('plugin:opener|open_url')).map((c) => c.args.url)).toEqual([
      'https://tavringames.fr/blog/2',
    ])
    await two.page.close()
  })
})
