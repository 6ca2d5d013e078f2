// The default window (1100 × 680), the smallest (1000 × 640) and both at 125 %: what must stay
// on one line, what must not shrink or be cut, the home screen fitting the window, and the
// pixel font drawing French numbers itself.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  CATALOGUE,
  catalogueMod,
  FOUR_MODES,
  launchChromium,
  MIN_WINDOW,
  openPage,
  SETTINGS,
  stored,
  WINDOW,
  type PageUnderTest,
} from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

const SCRIPT = {
  get_catalogue: {
    value: {
      ...CATALOGUE,
      modes: FOUR_MODES,
      mods: [
        catalogueMod('sodium', { default: true }),
        catalogueMod('lithium', { default: true }),
        catalogueMod('iris', { name: 'Iris Shaders', category: 'visual', default: true }),
        catalogueMod('modmenu', { name: 'Mod Menu', category: 'comfort', default: true }),
      ],
    },
  },
  site_feed: {
    value: {
      news: [
        'La saison 3 de Survie est ouverte',
        'Skyblock : les îles flottantes arrivent',
        'Maintenance du 28 novembre',
        'Un nouveau mode en préparation',
      ].map((title, i) => ({
        title,
        excerpt: 'Nouvelle carte, nouveaux métiers et un marché entre joueurs.',
        image: null,
        url: `https://tavringames.fr/blog/${i}`,
        publishedAt: '2026-12-14',
      })),
      modes: [
        { id: 'lobby', online: true, players: 1234 },
        { id: 'survie', online: true, players: 21 },
        { id: 'skyblock', online: false, players: null },
      ],
      votes: [],
    },
  },
  game_console: { value: { session: 1, running: false, entries: [] } },
  list_personal_mods: { value: [] },
}
const servers = [
  { address: 'mc.hypixel.net', name: 'Hypixel' },
  { address: 'eu.minemen.club', name: 'Minemen' },
]

async function openAt(zoom: number): Promise<PageUnderTest> {
  const t = await openPage(
    browser,
    { ...SCRIPT, get_stored: { value: stored({ settings: { ...SETTINGS, scale: zoom * 100, animatedSkin: false }, recentServers: servers }) } },
    { zoom },
  )
  await t.page.getByText('1\u202f234').waitFor()
  await t.page.evaluate(() => document.fonts.ready)
  return t
}

// How many lines the text inside an element takes: its text boxes, grouped where they overlap.
function lines(el: Element): number {
  const boxes: DOMRect[] = []
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT)
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent?.trim()) continue
    const range = document.createRange()
    range.selectNodeContents(n)
    boxes.push(...[...range.getClientRects()].filter((r) => r.width > 0))
  }
  boxes.sort((a, b) => a.top - b.top)
  let count = 0
  let bottom = -Infinity
  for (const box of boxes) {
    if (box.top >= bottom - 1) {
      count++
      bottom = box.bottom
    } else bottom = Math.max(bottom, box.bottom)
  }
  return count
}

// Each mode card: the lines of its name and status, and whether the name is cut.
function modeCards() {
  const lineCount = new Function('return ' + (window as unknown as { __lines: string }).__lines)() as (el: Element) => number
  const heading = [...document.querySelectorAll('h2')].find((h) => h.textContent === 'Modes de jeu')!
  const grid = heading.nextElementSibling!
  return [...grid.children].map((card) => {
    const all = [...card.querySelectorAll('*')]
    const name = all.find((e) => e.children.length === 0 && e.textContent && card.getAttribute('aria-label')?.includes(e.textContent))!
    const status = all.find((e) => /^(\d[\d\u202f\u00a0 ]* en jeu|Hors ligne)$/.test(e.textContent ?? ''))
    return {
      card: card.getAttribute('aria-label'),
      nameLines: lineCount(name),
      cut: name.scrollWidth > name.clientWidth,
      statusLines: status ? lineCount(status) : 0,
    }
  })
}

// Each group of choices on screen: the rows its items take.
function choiceRows() {
  const groups = document.querySelectorAll('[role=radiogroup], [role=tablist], [role=group][aria-label="Niveaux affichés"]')
  return [...groups]
    .filter((g) => g.getAttribute('aria-orientation') !== 'vertical')
    .map((g) => ({
      group: g.getAttribute('aria-label'),
      rows: new Set([...g.querySelectorAll('[role=radio], [role=tab], button')].map((b) => Math.round(b.getBoundingClientRect().top))).size,
    }))
}

describe.each([
  ['the default window', 1],
  ['a 125 % zoom', 1.25],
])('at %s', (_where, zoom) => {
  it('every mode card keeps its name and status line on one line, and the hero its whole title', async () => {
    const t = await openAt(zoom)
    await t.page.evaluate((src) => ((window as unknown as { __lines: string }).__lines = src), lines.toString())
    const cards = await t.page.evaluate(modeCards)
    expect(cards).toHaveLength(4)
    expect(cards.filter((c) => c.nameLines !== 1 || c.cut || (c.card !== 'Créatif' && c.statusLines !== 1))).toEqual([])
    const title = t.page.getByRole('heading', { name: 'La saison 3 de Survie est ouverte', level: 1 })
    expect(await title.evaluate((h) => h.scrollHeight <= h.clientHeight + 1 && h.scrollWidth <= h.clientWidth + 1)).toBe(true)
    await t.page.close()
  })

  it('every choice group keeps its choices on one line', async () => {
    const t = await openAt(zoom)
    const rows: { group: string | null; rows: number }[] = []
    const visit = async (reach: () => Promise<unknown>) => {
      await reach()
      rows.push(...(await t.page.evaluate(choiceRows)))
    }
    const nav = (name: string) => t.page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name, exact: true }).click()
    await visit(() => nav('Mods'))
    await visit(() => nav('Console'))
    await t.page.getByRole('button', { name: 'Paramètres' }).click()
    for (const tab of ['Apparence', 'Jeu']) await visit(() => t.page.getByRole('tab', { name: tab }).click())
    expect(rows.map((r) => r.group).sort()).toEqual(['Animations', 'Au lancement du jeu', 'Mods', 'Niveaux affichés', "Taille de l'interface"])
    expect(rows.filter((r) => r.rows !== 1)).toEqual([])
    await t.page.close()
  })
})

it('the home screen fits the default window: the news list scrolls, the page does not, and the mods strip shows', async () => {
  const t = await openAt(1)
  const home = t.page.locator('main > div').first()
  expect(await home.evaluate((h) => h.scrollHeight <= h.clientHeight)).toBe(true)
  const news = t.page.locator('section[aria-labelledby=news-heading] ul')
  expect(await news.evaluate((l) => l.scrollHeight > l.clientHeight && getComputedStyle(l).overflowY === 'auto')).toBe(true)
  const strip = t.page.getByText('4 mods activés')
  expect(await strip.evaluate((s) => s.getBoundingClientRect().bottom <= window.innerHeight)).toBe(true)
  await t.page.close()
})

it('the hero keeps the badge of a three-line news title inside its band', async () => {
  const t = await openPage(browser, {
    site_feed: {
      value: {
        news: [
          {
            title: 'La saison 3 de Survie ouvre ses portes avec une nouvelle carte, des métiers et un marché entre joueurs',
            excerpt: 'Nouvelle carte, nouveaux métiers et un marché entre joueurs. Viens découvrir les îles, les donjons et les villages.',
            image: null,
            url: 'https://tavringames.fr/blog/1',
            publishedAt: '2026-12-14',
          },
        ],
        modes: [],
        votes: [],
      },
    },
  })
  const title = t.page.getByRole('heading', { level: 1 })
  await title.waitFor()
  await t.page.evaluate(() => document.fonts.ready)
  const box = await title.evaluate((h) => {
    const hero = h.closest('section')!.getBoundingClientRect()
    const column = h.parentElement!
    const parts = [...column.children].map((c) => c.getBoundingClientRect())
    return {
      lines: Math.round(h.getBoundingClientRect().height / parseFloat(getComputedStyle(h).lineHeight)),
      above: Math.max(0, hero.top - Math.min(...parts.map((p) => p.top))),
      below: Math.max(0, Math.max(...parts.map((p) => p.bottom)) - hero.bottom),
    }
  })
  expect(box).toEqual({ lines: 3, above: 0, below: 0 })
  await t.page.close()
})

describe.each([
  ['the default window', WINDOW],
  ['the smallest window', MIN_WINDOW],
])('at 125 %% on %s', (_where, window) => {
  it("the skins screen shows the player's name whole and lets every control of its column be reached", async () => {
    const t = await openPage(browser, { get_stored: { value: stored({ settings: { ...SETTINGS, scale: 125, animatedSkin: false } }) } }, { window, zoom: 1.25 })
    await t.page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Skins', exact: true }).click()
    const name = t.page.getByText('Steve', { exact: true }).and(t.page.locator('aside *'))
    await name.waitFor()
    expect(await name.evaluate((e) => [e.clientHeight >= e.scrollHeight, e.clientHeight > 16, e.scrollWidth <= e.clientWidth])).toEqual([true, true, true])
    // What the column cannot hold it scrolls to, and what it shows the window does not cut.
    const edit = t.page.getByRole('button', { name: 'Modifier le skin' })
    await edit.evaluate((b) => b.scrollIntoView({ block: 'nearest' }))
    expect(await edit.evaluate((b) => b.getBoundingClientRect().bottom <= b.closest('main')!.getBoundingClientRect().bottom)).toBe(true)
    await t.page.close()
  })
})

it('the sign-in view shows why at 125 % on the default window, with two accounts, without scrolling', async () => {
  const text = 'Ta session a expiré : reconnecte-toi avec « Ajouter un autre compte ».'
  const accounts = [
    { uuid: 'u-steve', name: 'Steve', skinUrl: null },
    { uuid: 'u-alex', name: 'Alex', skinUrl: null },
  ]
  const t = await openPage(
    browser,
    { restore_session: { error: text }, get_stored: { value: stored({ accounts, settings: { ...SETTINGS, scale: 125 } }) } },
    { zoom: 1.25 },
  )
  const alert = t.page.getByRole('alert')
  await alert.waitFor()
  await t.page.evaluate(() => document.fonts.ready)
  await t.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
  expect(await alert.textContent()).toBe(text)
  const seen = await alert.evaluate((a) => {
    const r = a.getBoundingClientRect()
    for (let box = a.parentElement; box; box = box.parentElement) {
      if (!/auto|scroll|hidden/.test(getComputedStyle(box).overflowY)) continue
      const b = box.getBoundingClientRect()
      if (r.top < b.top || r.bottom > b.bottom) return false
    }
    return r.bottom <= innerHeight
  })
  expect(seen).toBe(true)
  expect(await t.page.getByRole('button', { name: 'Continuer' }).isVisible()).toBe(true)
  await t.page.close()
})

// Which fonts draw a node's text, as the browser's own layout reports them.
async function fontsOf(t: PageUnderTest, selector: string) {
  const cdp = await t.page.context().newCDPSession(t.page)
  await cdp.send('DOM.enable')
  await cdp.send('CSS.enable')
  const { root } = await cdp.send('DOM.getDocument')
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
  await cdp.detach()
  return fonts.map((f) => f.familyName)
}

it('the pixel font draws French numbers whole, their narrow no-break space included', async () => {
  const t = await openAt(1)
  const count = t.page.getByText('1\u202f234', { exact: true })
  expect(await count.evaluate((e) => getComputedStyle(e).fontFamily.startsWith('Monocraft'))).toBe(true)
  await count.evaluate((e) => e.setAttribute('data-probe', ''))
  expect(await fontsOf(t, '[data-probe]')).toEqual(['Monocraft'])
  // Each space alone, where the browser cannot borrow the font's plain space for it.
  for (const space of ['\u202f', '\u00a0']) {
    await t.page.locator('[data-probe]').evaluate((e, text) => (e.textContent = text), space.repeat(3))
    expect(await fontsOf(t, '[data-probe]')).toEqual(['Monocraft'])
  }
  await t.page.close()
})
