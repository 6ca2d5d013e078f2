// The default window (1100 × 680) and the same window at 125 %: what must stay on one line,
// and the home screen fitting the window.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { CATALOGUE, catalogueMod, FOUR_MODES, launchChromium, openPage, SETTINGS, stored, type PageUnderTest } from './harness'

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
