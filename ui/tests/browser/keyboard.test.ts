// Every control from the keyboard: the focus ring on whatever Tab reaches, one Tab stop per
// group with the arrows moving inside it, off switches that stand out from what surrounds
// them, and the sizes of the primary and secondary buttons.
import type { Browser, Locator } from 'playwright-core'
import { decodePng } from './png'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  CATALOGUE,
  catalogueMod,
  launchChromium,
  MIN_WINDOW,
  openPage,
  personalMod,
  PROFILE,
  SETTINGS,
  stored,
  type PageUnderTest,
  type Script,
} from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

const SKIN = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const skin = (id: string, name: string) => ({ id, name, model: 'classic', texture: SKIN })
const PROJECT = {
  id: 'p-sodium',
  slug: 'sodium',
  title: 'Sodium',
  description: 'Un moteur de rendu.',
  descriptionHtml: '<p>Voir <a href="https://example.org">le site</a>.</p>',
  iconUrl: null,
  author: 'jelly',
  downloads: 10,
  license: { id: 'MIT', name: '' },
  updated: '2026-12-01T10:00:00Z',
  sourceUrl: 'https://example.org/src',
  issuesUrl: null,
  wikiUrl: null,
  discordUrl: null,
  gallery: [
    { url: 'https://cdn.example/1.png', rawUrl: null, title: 'Première' },
    { url: 'https://cdn.example/2.png', rawUrl: null, title: null },
  ],
}

// A main view with something in every screen.
const FULL: Script = {
  restore_session: {
    value: { ...PROFILE, capes: [{ id: 'c1', name: 'Migrateur', url: SKIN, active: true }, { id: 'c2', name: 'Vanilla', url: SKIN, active: false }] },
  },
  get_stored: {
    value: stored({
      settings: { ...SETTINGS, animatedSkin: false },
      recentServers: [{ address: 'mc.example.net', name: 'Exemple' }],
    }),
  },
  get_catalogue: {
    value: {
      ...CATALOGUE,
      modes: [
        { id: 'lobby', name: 'Lobby', image: null, host: null },
        { id: 'survie', name: 'Survie', image: null, host: 'survie.tavringames.fr' },
      ],
      mods: [
        catalogueMod('sodium', { default: true }),
        catalogueMod('iris', { category: 'visual', available: false }),
        catalogueMod('zoomify', { category: 'comfort' }),
      ],
    },
  },
  site_feed: {
    value: {
      news: [0, 1, 2].map((i) => ({ title: `Nouvelle ${i}`, excerpt: 'Texte.', image: null, url: `https://tavringames.fr/blog/${i}`, publishedAt: '2026-12-14' })),
      modes: [{ id: 'lobby', online: true, players: 12 }],
      votes: [{ player: 'Alex' }],
    },
  },
  check_update: { value: { version: '0.4.0' } },
  list_skins: { value: { library: [skin('a1', 'Chevalier')], defaults: [skin('default-steve', 'Steve')] } },
  list_personal_mods: {
    value: [
      personalMod('fine.jar', { enabled: false }),
      personalMod('old.jar', { status: { kind: 'update', builtFor: '1.20.1', version: '3.0' }, projectId: 'p-old' }),
    ],
  },
  modrinth_project: { value: PROJECT },
  search_modrinth: { value: { hits: [], totalHits: 0 } },
  storage_usage: { value: { parts: [{ id: 'assets', label: 'Ressources', bytes: 2048 }], reclaimable: 1024, gameDir: '/home/steve/jeu' } },
  game_console: { value: { session: 1, running: false, entries: [] } },
}

const nav = (t: PageUnderTest, name: string) => t.page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name, exact: true })
const click = (t: PageUnderTest, role: 'button' | 'tab', name: string | RegExp) => t.page.getByRole(role, { name, exact: true }).first().click()
async function openMain(script: Script = {}, options: Parameters<typeof openPage>[2] = {}) {
  const t = await openPage(browser, { ...FULL, ...script }, options)
  await nav(t, 'Accueil').waitFor()
  return t
}

interface Stop {
  name: string
  problems: string[]
}

// Steps the focus once with Tab and tells whether the focused element shows the ring: a
// 2 px solid outline 2 px outside it, in the ring colour of where it stands, that no ancestor
// cuts off (a clipping box, or a scrolling one once the focus has scrolled it into view), and
// that is no Tab stop of a tab panel that holds controls. Null once the focus comes back to
// an element it was on, or leaves `within`.
async function focusStep(within: string | null): Promise<Stop | null> {
  const w = window as unknown as { __walked: WeakSet<Element> }
  const el = document.activeElement as HTMLElement | null
  if (!el || el === document.body || w.__walked.has(el)) return null
  if (within && !el.closest(within)) return null
  w.__walked.add(el)
  // The ring as it stands once the element's transitions have run and the page has scrolled.
  await Promise.all(el.getAnimations().map((a) => a.finished.catch(() => null)))
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  const s = getComputedStyle(el)
  const labels = (el as HTMLInputElement).labels
  const name =
    el.getAttribute('aria-label') ||
    (labels?.length ? labels[0].textContent : '') ||
    el.getAttribute('title') ||
    (el.textContent ?? '').trim().slice(0, 40) ||
    el.tagName
  const problems: string[] = []
  // Both colours as a canvas writes them.
  const canvas = document.createElement('canvas').getContext('2d')!
  const colour = (c: string) => ((canvas.fillStyle = '#000'), (canvas.fillStyle = c), canvas.fillStyle)
  if (s.outlineStyle !== 'solid' || s.outlineWidth !== '2px' || colour(s.outlineColor) !== colour(s.getPropertyValue('--ring')) || s.outlineOffset !== '2px')
    problems.push(`outline ${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}`)
  if (el.getAttribute('role') === 'tabpanel' && el.querySelector('button:not(:disabled), input, a[href]')) problems.push('a tab panel with controls')
  const r = el.getBoundingClientRect()
  const ring = { left: r.left - 4, top: r.top - 4, right: r.right + 4, bottom: r.bottom + 4 }
  const outside = (left: number, top: number, right: number, bottom: number) =>
    ring.left < left - 0.5 || ring.top < top - 0.5 || ring.right > right + 0.5 || ring.bottom > bottom + 0.5
  let fixed = s.position === 'fixed'
  for (let a = el.parentElement; a && !fixed; a = a.parentElement) {
    const as = getComputedStyle(a)
    // Past a fixed box only the window clips.
    fixed = as.position === 'fixed'
    if (as.overflowX === 'visible' && as.overflowY === 'visible') continue
    const b = a.getBoundingClientRect()
    const left = b.left + a.clientLeft
    const top = b.top + a.clientTop
    const scrolls = /auto|scroll/.test(as.overflowX + as.overflowY)
    // A scrolling box shows what has the focus, unless it is larger than the box.
    const larger = ring.right - ring.left > a.clientWidth || ring.bottom - ring.top > a.clientHeight
    const cut = scrolls && larger
      ? outside(left - a.scrollLeft, top - a.scrollTop, left - a.scrollLeft + a.scrollWidth, top - a.scrollTop + a.scrollHeight)
      : outside(left, top, left + a.clientWidth, top + a.clientHeight)
    if (cut) problems.push(`cut off by ${a.tagName.toLowerCase()}.${String(a.className).split(' ').slice(0, 3).join('.')}`)
    if (cut || scrolls) break
  }
  return { name, problems }
}

// Every stop Tab reaches, from the top of the page or, with `within`, from where the focus is.
async function walk(t: PageUnderTest, within: string | null = null): Promise<Stop[]> {
  await t.page.evaluate((keep) => {
    ;(window as unknown as { __walked: WeakSet<Element> }).__walked = new WeakSet()
    if (!keep) (document.activeElement as HTMLElement | null)?.blur()
  }, within !== null)
  const stops: Stop[] = []
  for (let i = 0; i < 120; i++) {
    await t.page.keyboard.press('Tab')
    const stop = await t.page.evaluate(focusStep, within)
    if (!stop) break
    stops.push(stop)
  }
  return stops
}

describe('focus ring', () => {
  type Screen = [what: string, reach: (t: PageUnderTest) => Promise<unknown>, within: string | null, visits: string[]]
  const settings = (tab: string) => async (t: PageUnderTest) => {
    await click(t, 'button', 'Paramètres')
    await click(t, 'tab', tab)
  }
  const screens: Screen[] = [
    ['the home screen with its toasts', async (t) => t.page.getByText('est disponible').waitFor(), null, ['Installer et redémarrer', 'Jouer à Survie']],
    ['the catalogue', (t) => nav(t, 'Mods').click(), null, ['Sodium', 'Ouvrir la page de Zoomify']],
    ['the personal mods', async (t) => {
      await nav(t, 'Mods').click()
      await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
    }, null, ['fine', 'Mettre à jour', 'Retirer old']],
    ['a mod page', async (t) => {
      await nav(t, 'Mods').click()
      await t.page.getByRole('button', { name: 'Ouvrir la page de Sodium' }).click()
      await t.page.getByText('par jelly').waitFor()
    }, null, ['Image 2', 'Code source']],
    ['the skins', async (t) => {
      await nav(t, 'Skins').click()
      await t.page.getByRole('button', { name: 'Chevalier', exact: true }).waitFor()
    }, null, ['Chevalier', 'Renommer Chevalier', 'Steve']],
    ['the general settings', settings('Générales'), null, ["Démarrer avec l'ordinateur", 'Retirer Steve']],
    ['the appearance settings', settings('Apparence'), null, ['100 %', 'Skin animé']],
    ['the game settings', settings('Jeu'), null, ['Automatique', 'Arguments Java']],
    ['the storage settings', settings('Stockage'), null, ['Nettoyer (1 Ko)', 'Ouvrir le dossier']],
    ['the help settings', settings('À propos'), null, ['Rejoindre le Discord']],
    ['the account menu', (t) => t.page.getByTitle('Comptes').click(), '[role=dialog]', ['Retirer Steve', 'Ajouter un compte']],
    ['the skin editor', async (t) => {
      await nav(t, 'Skins').click()
      await t.page.getByRole('button', { name: 'Modifier le skin' }).click()
      await t.page.getByRole('dialog').getByText('Remplacer la texture').waitFor()
    }, null, ['Migrateur', 'Enregistrer le skin']],
    ['the search dialog', async (t) => {
      await nav(t, 'Mods').click()
      await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
      await t.page.getByRole('button', { name: 'Rechercher un mod' }).click()
      await t.page.getByText('Aucun mod trouvé pour Minecraft 1.21.4.').waitFor()
    }, null, ['Rechercher un mod', 'Fermer']],
  ]

  it.each(screens)('shows on every stop of %s', async (_what, reach, within, visits) => {
    const t = await openMain()
    await reach(t)
    const stops = await walk(t, within)
    const names = stops.map((s) => s.name)
    for (const name of visits) expect(names.some((n) => n.startsWith(name)), `${name} among ${names.join(' | ')}`).toBe(true)
    expect(stops.filter((s) => s.problems.length > 0)).toEqual([])
    await t.page.close()
  })

  it('shows on the switch of the first-run summary', async () => {
    const t = await openPage(browser, { get_stored: { value: stored({ onboarded: false }) } })
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    const stops = await walk(t)
    expect(stops.filter((s) => s.name.startsWith('Envoyer les rapports de plantage'))).toHaveLength(1)
    expect(stops.filter((s) => s.problems.length > 0)).toEqual([])
    await t.page.close()
  })
})

describe('focus ring at 125 % on the smallest window', () => {
  // Enough to scroll: the focus brings each control into view with its ring.
  const crowded: Script = {
    get_stored: { value: stored({ settings: { ...SETTINGS, scale: 125, animatedSkin: false } }) },
    get_catalogue: {
      value: {
        ...CATALOGUE,
        mods: ['sodium', 'lithium', 'ferrite', 'iris', 'zoomify', 'modmenu', 'appleskin', 'jade'].map((id, i) =>
          catalogueMod(id, { category: ['performance', 'visual', 'comfort'][i % 3] }),
        ),
      },
    },
    list_skins: {
      value: {
        library: ['Chevalier', 'Explorateur', 'Mage', 'Pirate', 'Robot'].map((n, i) => skin(`a${i}`, n)),
        defaults: ['Steve', 'Alex', 'Ari', 'Efe', 'Kai', 'Makena', 'Noor', 'Sunny', 'Zuri'].map((n) => skin(`default-${n.toLowerCase()}`, n)),
      },
    },
  }
  type Screen = [what: string, reach: (t: PageUnderTest) => Promise<unknown>, visits: string[]]
  const screens: Screen[] = [
    ['the catalogue', (t) => nav(t, 'Mods').click(), ['Ouvrir la page de Jade', 'Jade']],
    ['a mod page', async (t) => {
      await nav(t, 'Mods').click()
      await t.page.getByRole('button', { name: 'Ouvrir la page de Sodium' }).click()
      await t.page.getByText('par jelly').waitFor()
    }, ['Page Modrinth', 'Code source']],
    ['the skins', async (t) => {
      await nav(t, 'Skins').click()
      await t.page.getByRole('button', { name: 'Chevalier', exact: true }).waitFor()
    }, ['Modifier le skin', 'Retirer Robot', 'Zuri']],
    ['the general settings', (t) => click(t, 'button', 'Paramètres'), ['Ajouter un compte', 'Mettre à jour le launcher automatiquement']],
  ]

  it.each(screens)('shows whole on every stop of %s', async (_what, reach, visits) => {
    const t = await openMain({ ...crowded, check_update: { value: null } }, { window: MIN_WINDOW, zoom: 1.25 })
    await reach(t)
    const stops = await walk(t)
    const names = stops.map((s) => s.name)
    for (const name of visits) expect(names.some((n) => n.startsWith(name)), `${name} among ${names.join(' | ')}`).toBe(true)
    expect(stops.filter((s) => s.problems.length > 0)).toEqual([])
    await t.page.close()
  })

  it("keeps a catalogue card's page button and its ring clear of the card's switch", async () => {
    const t = await openMain(crowded, { window: MIN_WINDOW, zoom: 1.25 })
    await nav(t, 'Mods').click()
    await t.page.getByRole('switch', { name: 'Jade' }).waitFor()
    const overlaps = await t.page.evaluate(() =>
      [...document.querySelectorAll('button[aria-label^="Ouvrir la page de "]')].flatMap((b) => {
        const sw = b.parentElement!.querySelector('[role=switch]')!.getBoundingClientRect()
        const r = b.getBoundingClientRect()
        return r.right + 4 > sw.left ? [b.getAttribute('aria-label')] : []
      }),
    )
    expect(overlaps).toEqual([])
    await t.page.close()
  })
})

describe('tab panels', () => {
  it('are a Tab stop of their own only while they hold nothing to focus', async () => {
    const t = await openMain({ get_catalogue: { value: { ...CATALOGUE, mods: [] } }, check_update: { value: null } })
    await nav(t, 'Mods').click()
    await t.page.getByRole('tab', { name: /^Catalogue Tavrin/ }).focus()
    await t.page.keyboard.press('Tab')
    expect(await t.page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('tabpanel')
    await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
    await t.page.keyboard.press('Tab')
    expect(await t.page.evaluate(() => document.activeElement?.textContent)).toBe('Rechercher un mod')
    await t.page.close()
  })
})

// The contrast of the focus ring with what lies under it, pixel by pixel around the focused
// element (WCAG's 3:1 for a focus indicator): the ring's colour against the screenshot taken
// before the focus came.
describe('focus ring contrast', () => {
  const luminance = ([r, g, b]: number[]) =>
    [r, g, b]
      .map((v) => v / 255)
      .map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
  const contrast = (a: number[], b: number[]) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }

  it.each([
    ['"Lire l\'article"', "button:text-is(\"Lire l'article\")"],
    ['the play button', '.play-slab'],
    ['the version picker', 'button[aria-label^="Version de Minecraft"]'],
  ])('reaches 3:1 around %s on the hero', async (_what, selector) => {
    const t = await openMain({ check_update: { value: null } })
    const target = t.page.locator(selector)
    await target.waitFor()
    await t.page.evaluate(() => document.fonts.ready)
    const box = await target.evaluate((e) => {
      const r = e.getBoundingClientRect()
      return { x: Math.floor(r.left) - 6, y: Math.floor(r.top) - 6, width: Math.ceil(r.width) + 12, height: Math.ceil(r.height) + 12, w: r.width, h: r.height, left: r.left, top: r.top }
    })
    const clip = { x: box.x, y: box.y, width: box.width, height: box.height }
    const before = decodePng(await t.page.screenshot({ clip }))
    // Focused from the keyboard, as a player does.
    await target.evaluate((e) => (e as HTMLElement).blur())
    await target.focus()
    await t.page.keyboard.press('Shift+Tab')
    await t.page.keyboard.press('Tab')
    expect(await target.evaluate((e) => e.matches(':focus-visible'))).toBe(true)
    const ring = await target.evaluate((e) => getComputedStyle(e).outlineColor.match(/\d+/g)!.map(Number))
    // The ring's band, 2 to 4 px outside the element, away from its corners.
    const ratios: number[] = []
    for (let y = 0; y < before.height; y++)
      for (let x = 0; x < before.width; x++) {
        const dx = Math.max(box.left - (box.x + x + 0.5), box.x + x + 0.5 - (box.left + box.w), 0)
        const dy = Math.max(box.top - (box.y + y + 0.5), box.y + y + 0.5 - (box.top + box.h), 0)
        const out = Math.max(dx, dy)
        if (out < 2.5 || out > 3.5 || (dx > 0 && dy > 0)) continue
        ratios.push(contrast(ring, before.pixel(x, y)))
      }
    expect(ratios.length).toBeGreaterThan(20)
    expect(Math.round(Math.min(...ratios) * 100) / 100).toBeGreaterThanOrEqual(3)
    await t.page.close()
  })
})

describe('groups', () => {
  type Group = [what: string, reach: (t: PageUnderTest) => Promise<unknown>, group: string, from: string | RegExp, key: string, to: string | RegExp]
  const settings = (tab: string) => async (t: PageUnderTest) => {
    await click(t, 'button', 'Paramètres')
    await click(t, 'tab', tab)
  }
  const groups: Group[] = [
    ['the interface sizes', settings('Apparence'), '[role=radiogroup][aria-label="Taille de l\'interface"]', '100 %', 'ArrowRight', '110 %'],
    ['the launch choices', settings('Jeu'), '[role=radiogroup][aria-label="Au lancement du jeu"]', 'Réduire', 'ArrowLeft', 'Laisser ouvert'],
    ['the settings tabs', (t) => click(t, 'button', 'Paramètres'), '[role=tablist][aria-label="Paramètres"]', 'Générales', 'ArrowDown', 'Apparence'],
    ['the mods tabs', (t) => nav(t, 'Mods').click(), '[role=tablist][aria-label="Mods"]', /^Catalogue Tavrin/, 'ArrowRight', /^Mes mods/],
    ['the capes', async (t) => {
      await nav(t, 'Skins').click()
      await t.page.getByRole('button', { name: 'Modifier le skin' }).click()
    }, '[role=radiogroup][aria-label="Cape"]', 'Migrateur', 'ArrowRight', 'Vanilla'],
    ['the console levels', (t) => nav(t, 'Console').click(), '[role=group][aria-label="Niveaux affichés"]', /^Infos/, 'ArrowRight', /^Avertissements/],
  ]
  const inGroup = (t: PageUnderTest, group: string) => t.page.evaluate((g) => !!document.activeElement?.closest(g), group)
  const item = (t: PageUnderTest, group: string, name: string | RegExp): Locator =>
    t.page.locator(group).getByRole(group.includes('radiogroup') ? 'radio' : group.includes('tablist') ? 'tab' : 'button', { name })
  const state = (l: Locator) =>
    l.evaluate((e) => e.getAttribute('aria-checked') ?? e.getAttribute('aria-selected') ?? e.getAttribute('aria-pressed'))

  it.each(groups)('%s are one Tab stop, and the arrows move inside', async (_what, reach, group, from, key, to) => {
    const t = await openMain()
    await reach(t)
    const start = item(t, group, from)
    const wasOn = await state(start)
    const target = item(t, group, to)
    const targetWas = await state(target)
    await start.focus()
    await t.page.keyboard.press('Shift+Tab')
    expect(await inGroup(t, group)).toBe(false)
    await t.page.keyboard.press('Tab')
    expect(await start.evaluate((e) => e === document.activeElement)).toBe(true)
    // Held as a player holds it: the focus moves while the key is down.
    await t.page.keyboard.down(key)
    await expect.poll(() => target.evaluate((e) => e === document.activeElement)).toBe(true)
    await t.page.keyboard.up(key)
    // A radio or a tab is chosen as the focus reaches it; a toggle is not pressed by moving.
    if (group.includes('[role=group]')) {
      expect(await state(start)).toBe(wasOn)
      expect(await state(target)).toBe(targetWas)
    } else await expect.poll(() => state(target)).toBe('true')
    await t.page.keyboard.press('Tab')
    expect(await inGroup(t, group)).toBe(false)
    await t.page.close()
  })
})

describe('tabs', () => {
  // Assistive technology and scripts may send a click without the press before it.
  it.each([
    ['the settings tabs', (t: PageUnderTest) => click(t, 'button', 'Paramètres'), 'Jeu', 'Mémoire allouée'],
    ['the mods tabs', (t: PageUnderTest) => nav(t, 'Mods').click(), /^Mes mods/, 'Aucun mod personnel'],
  ] as const)('%s follow a bare click', async (_what, reach, name, shows) => {
    const t = await openMain({ list_personal_mods: { value: [] } })
    await reach(t)
    const tab = t.page.getByRole('tab', { name })
    await tab.evaluate((e: HTMLElement) => e.click())
    await expect.poll(() => tab.getAttribute('aria-selected')).toBe('true')
    await t.page.getByText(shows, { exact: true }).waitFor()
    await t.page.close()
  })
})

// The contrast of an enabled off switch's edge with what lies behind it (WCAG's 3:1 for
// parts of the interface): its border when it has one, else its track.
function offSwitchContrasts() {
  const canvas = document.createElement('canvas')
  canvas.width = canvas.height = 1
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!
  const rgba = (c: string): number[] => {
    ctx.clearRect(0, 0, 1, 1)
    ctx.fillStyle = c
    ctx.fillRect(0, 0, 1, 1)
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data
    return [r, g, b, a / 255]
  }
  const over = (top: number[], base: number[]) => [0, 1, 2].map((i) => top[i] * top[3] + base[i] * (1 - top[3])).concat(1)
  const backdrop = (el: Element) => {
    const layers: number[][] = []
    for (let a = el.parentElement; a; a = a.parentElement) {
      const c = rgba(getComputedStyle(a).backgroundColor)
      if (c[3] === 0) continue
      layers.push(c)
      if (c[3] === 1) break
    }
    return layers.reverse().reduce((base, layer) => over(layer, base), [0, 0, 0, 1])
  }
  const luminance = (c: number[]) =>
    [0, 1, 2]
      .map((i) => c[i] / 255)
      .map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
  return [...document.querySelectorAll('[role=switch][aria-checked=false]:not([disabled])')].map((sw) => {
    const s = getComputedStyle(sw)
    const behind = backdrop(sw)
    const track = over(rgba(s.backgroundColor), behind)
    const border = rgba(s.borderTopColor)
    const edge = parseFloat(s.borderTopWidth) > 0 && border[3] > 0 ? over(border, track) : track
    const [hi, lo] = [luminance(edge), luminance(behind)].sort((a, b) => b - a)
    const name = sw.getAttribute('aria-label') ?? (sw as HTMLButtonElement).labels?.[0]?.textContent ?? sw.id
    return { name, ratio: Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100 }
  })
}

describe('off switches', () => {
  type Place = [what: string, open: () => Promise<PageUnderTest>, count: number]
  const places: Place[] = [
    ['the first-run summary', async () => {
      const t = await openPage(browser, { get_stored: { value: stored({ onboarded: false }) } })
      await t.page.getByRole('button', { name: 'Continuer' }).click()
      await t.page.getByRole('switch').waitFor()
      return t
    }, 1],
    ['the general settings', async () => {
      const t = await openMain()
      await click(t, 'button', 'Paramètres')
      await t.page.getByRole('switch').first().waitFor()
      return t
    }, 1],
    ['the catalogue', async () => {
      const t = await openMain()
      await nav(t, 'Mods').click()
      await t.page.getByRole('switch', { name: 'Zoomify' }).waitFor()
      return t
    }, 1],
    ['the personal mods', async () => {
      const t = await openMain()
      await nav(t, 'Mods').click()
      await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
      await t.page.getByRole('switch', { name: 'fine' }).waitFor()
      return t
    }, 1],
  ]

  it.each(places)('stand out at 3:1 at least from what surrounds them in %s', async (_what, open, count) => {
    const t = await open()
    const found = await t.page.evaluate(offSwitchContrasts)
    expect(found.length).toBeGreaterThanOrEqual(count)
    expect(found.filter((f) => f.ratio < 3)).toEqual([])
    await t.page.close()
  })
})

describe('button sizes', () => {
  type Sized = [name: string, weight: string, reach: (t: PageUnderTest) => Promise<unknown>]
  const personalList = async (t: PageUnderTest) => {
    await nav(t, 'Mods').click()
    await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
  }
  const sized: Sized[] = [
    ['Installer et redémarrer', '700', (t) => t.page.getByText('est disponible').waitFor()],
    ['Mettre à jour', '600', personalList],
    ['Rechercher un mod', '600', personalList],
  ]

  it.each(sized)('"%s" is 36 px high with a 13 px label of weight %s', async (name, weight, reach) => {
    const t = await openMain()
    await reach(t)
    const box = await t.page
      .getByRole('button', { name, exact: true })
      .evaluate((b) => [b.getBoundingClientRect().height, getComputedStyle(b).fontSize, getComputedStyle(b).fontWeight])
    expect(box).toEqual([36, '13px', weight])
    await t.page.close()
  })
})
