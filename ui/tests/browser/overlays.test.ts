// The toasts over the dialogs and popovers, at the smallest window and at 125 %; a failed skin
// save told inside the editor; the focus given back to what opened a dialog; controls the
// focus reaches under the toasts.
import type { Browser, Locator } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it, onTestFinished } from 'vitest'
import { CATALOGUE, launchChromium, MIN_WINDOW, openPage as openAny, PROFILE, SETTINGS, stored, WINDOW, type PageUnderTest, type Script } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
// Closed whatever the test's outcome: a page left open slows down every one after it.
async function openPage(...args: Parameters<typeof openAny>) {
  const t = await openAny(...args)
  onTestFinished(() => t.page.context().close())
  return t
}
afterAll(async () => {
  await browser?.close()
})

const SKIN = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const skin = (id: string, name: string) => ({ id, name, model: 'classic', texture: SKIN })
const CAPED = {
  ...PROFILE,
  capes: ['Migrateur', 'Vanilla', 'Cerisier', 'Quinzième'].map((name, i) => ({ id: `c${i}`, name, url: SKIN, active: i === 0 })),
}
const FAILURE = 'Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet.'
const hit = (n: number) => ({
  projectId: `p${n}`,
  slug: `mod-${n}`,
  title: `Mod ${n}`,
  description: `Description ${n}`,
  author: 'auteur',
  iconUrl: null,
  downloads: 1234,
})

// The update toast and, from the catalogue's first failure, the error toast.
const TOASTS: Script = {
  restore_session: { value: CAPED },
  check_update: { value: { version: '0.4.0' } },
  get_catalogue: [{ error: FAILURE }, { value: CATALOGUE }],
  list_skins: { value: { library: [skin('a1', 'Chevalier')], defaults: [skin('default-steve', 'Steve'), skin('default-alex', 'Alex')] } },
  list_personal_mods: { value: [] },
  search_modrinth: { value: { hits: [1, 2, 3, 4].map(hit), totalHits: 9 } },
  apply_skin: { value: CAPED },
}

type Size = [what: string, window: { width: number; height: number }, zoom: number]
const SIZES: Size[] = [
  ['the smallest window at 125 %', MIN_WINDOW, 1.25],
  ['the default window at 125 %', WINDOW, 1.25],
  ['the smallest window at 100 %', MIN_WINDOW, 1],
]

async function openWithToasts(size: Size, script: Script = {}) {
  const [, window, zoom] = size
  const t = await openPage(
    browser,
    { ...TOASTS, get_stored: { value: stored({ settings: { ...SETTINGS, scale: zoom * 100, animatedSkin: false } }) }, ...script },
    { window, zoom },
  )
  await t.page.getByText('est disponible').waitFor()
  await t.page.getByText(FAILURE).waitFor()
  return t
}

const nav = (t: PageUnderTest, name: string) => t.page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name, exact: true })

type Opened = [what: string, open: (t: PageUnderTest) => Promise<Locator>]
const skinEditor = async (t: PageUnderTest) => {
  await nav(t, 'Skins').click()
  await t.page.getByRole('button', { name: 'Modifier le skin' }).click()
  return t.page.getByRole('dialog', { name: 'Modifier le skin' })
}
// From the keyboard: at the smallest window the card lies under the toasts until it has the focus.
const wearDialog = async (t: PageUnderTest) => {
  await nav(t, 'Skins').click()
  await t.page.getByRole('button', { name: 'Alex', exact: true }).focus()
  await t.page.keyboard.press('Enter')
  return t.page.getByRole('dialog', { name: 'Porter « Alex » ?' })
}
const crashDialog = async (t: PageUnderTest) => {
  await t.emit('game-exited', 1)
  return t.page.getByRole('dialog', { name: "Minecraft s'est arrêté" })
}
const searchDialog = async (t: PageUnderTest) => {
  await nav(t, 'Mods').click()
  await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
  await t.page.getByRole('button', { name: 'Rechercher un mod' }).click()
  const dialog = t.page.getByRole('dialog', { name: 'Rechercher un mod' })
  await dialog.getByText('Mod 4', { exact: true }).waitFor()
  return dialog
}
const DIALOGS: Opened[] = [
  ['the skin editor', skinEditor],
  ['the wear dialog', wearDialog],
  ['the crash dialog', crashDialog],
  ['the Modrinth search', searchDialog],
  ['the account menu', async (t) => {
    await t.page.getByTitle('Comptes').click()
    return t.page.getByRole('dialog').filter({ hasText: 'Gérer les comptes' })
  }],
  ['the version picker', async (t) => {
    await t.page.getByRole('button', { name: /^Version de Minecraft/ }).click()
    return t.page.getByRole('dialog').filter({ hasText: 'Version de Minecraft' })
  }],
  ['the notifications', async (t) => {
    await t.page.getByRole('button', { name: 'Notifications' }).click()
    return t.page.getByRole('dialog').filter({ hasText: 'Aucune notification' })
  }],
]

// Every button of the dialog, brought into view inside it: what covers its centre, and the
// toasts that overlap it.
function coveredButtons(dialog: Element, failure: string) {
  const toasts = [...document.querySelectorAll('[role=status], [role=alert]')]
    .filter((e) => !dialog.contains(e) && (e.textContent?.includes('est disponible') || e.textContent?.includes(failure)))
    .map((e) => e.getBoundingClientRect())
  return [...dialog.querySelectorAll('button')].flatMap((b) => {
    b.scrollIntoView({ block: 'nearest', inline: 'nearest' })
    const r = b.getBoundingClientRect()
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
    const under = toasts.filter((t) => r.left < t.right && r.right > t.left && r.top < t.bottom && r.bottom > t.top).length
    const name = b.getAttribute('aria-label') || b.textContent?.trim() || b.tagName
    return top && b.contains(top) && under === 0 ? [] : [`${name}: ${under} toast(s) over it, ${top?.tagName ?? 'nothing'} on top`]
  })
}

// Presses the middle of a toast's button as a pointer does, whatever lies over it.
async function pressToastButton(t: PageUnderTest, toastText: string, name: string) {
  const point = await t.page.evaluate(
    ([text, label]) => {
      const toast = [...document.querySelectorAll('[role=status], [role=alert]')].find((e) => e.textContent?.includes(text))
      const b = [...(toast?.querySelectorAll('button') ?? [])].find((e) => e.textContent?.trim() === label)
      const r = b!.getBoundingClientRect()
      return [r.left + r.width / 2, r.top + r.height / 2]
    },
    [toastText, name] as const,
  )
  await t.page.mouse.click(point[0], point[1])
}

describe('toasts over dialogs', () => {
  describe.each(SIZES)('at %s, with the update and the error toast', (...size) => {
    it.each(DIALOGS)('leave every button of %s uncovered', async (_what, open) => {
      const t = await openWithToasts(size)
      const dialog = await open(t)
      await dialog.waitFor()
      await dialog.evaluate((d) => Promise.all(d.getAnimations({ subtree: true }).map((a) => a.finished.catch(() => null))))
      expect(await dialog.evaluate(coveredButtons, FAILURE)).toEqual([])
      await t.page.close()
    })
  })

  it('take a press on "Plus tard" for themselves: the skin editor stays with its draft', async () => {
    const t = await openWithToasts(SIZES[0])
    const dialog = await skinEditor(t)
    await dialog.getByRole('radio', { name: /^Fins/ }).click()
    await dialog.getByRole('radio', { name: 'Vanilla' }).click()
    await pressToastButton(t, 'est disponible', 'Plus tard')
    await expect.poll(() => t.page.getByText('est disponible').count()).toBe(0)
    expect(await dialog.isVisible()).toBe(true)
    expect(await dialog.getByRole('radio', { name: /^Fins/ }).getAttribute('aria-checked')).toBe('true')
    expect(await dialog.getByRole('radio', { name: 'Vanilla' }).getAttribute('aria-checked')).toBe('true')
    // The error toast's "Fermer" closes the toast, not the dialog.
    await pressToastButton(t, FAILURE, 'Fermer')
    await expect.poll(() => t.page.getByText(FAILURE).count()).toBe(0)
    expect(await dialog.isVisible()).toBe(true)
    await dialog.getByRole('button', { name: 'Enregistrer le skin' }).click()
    await expect.poll(() => t.calls('apply_skin')).toMatchObject([{ args: { texture: SKIN, model: 'slim', cape: 'c1' } }])
    await t.page.close()
  })

  it('take a press on "Plus tard" for themselves: the crash dialog stays', async () => {
    const t = await openWithToasts(SIZES[1])
    const dialog = await crashDialog(t)
    await dialog.waitFor()
    await pressToastButton(t, 'est disponible', 'Plus tard')
    await expect.poll(() => t.page.getByText('est disponible').count()).toBe(0)
    expect(await dialog.isVisible()).toBe(true)
    await t.page.close()
  })
})

describe('a failed skin save', () => {
  it('is told inside the editor, beside its buttons, until the next attempt', async () => {
    const text = "Le skin n'a pas pu être appliqué : la texture n'est pas une image PNG."
    const t = await openPage(browser, {
      restore_session: { value: CAPED },
      get_stored: { value: stored({ settings: { ...SETTINGS, animatedSkin: false } }) },
      apply_skin: [{ error: text }, { hold: true }],
    })
    const dialog = await skinEditor(t)
    const save = dialog.getByRole('button', { name: 'Enregistrer le skin' })
    await save.click()
    const told = dialog.getByRole('alert')
    await told.waitFor()
    expect(await told.textContent()).toBe(text)
    // Beside the buttons: in the footer, on their row.
    const [a, b] = (await Promise.all([told.boundingBox(), save.boundingBox()])).map((box) => box!)
    expect(a.y < b.y + b.height && a.y + a.height > b.y && a.x + a.width <= b.x).toBe(true)
    await save.click()
    await dialog.getByRole('button', { name: 'Enregistrement…' }).waitFor()
    expect(await dialog.getByRole('alert').count()).toBe(0)
    await t.settle('apply_skin', { value: CAPED })
    await expect.poll(() => dialog.count()).toBe(0)
    await t.page.close()
  })
})

describe('closing a dialog', () => {
  type Closing = [what: string, opener: (t: PageUnderTest) => Promise<Locator>, name: string, close: (d: Locator, t: PageUnderTest) => Promise<unknown>]
  const escape = (_d: Locator, t: PageUnderTest) => t.page.keyboard.press('Escape')
  const press = (name: string) => (d: Locator) => d.getByRole('button', { name, exact: true }).click()
  const skins = async (t: PageUnderTest) => {
    await nav(t, 'Skins').click()
    return t.page.getByRole('button', { name: 'Modifier le skin' })
  }
  const alex = async (t: PageUnderTest) => {
    await nav(t, 'Skins').click()
    return t.page.getByRole('button', { name: 'Alex', exact: true })
  }
  const search = async (t: PageUnderTest) => {
    await nav(t, 'Mods').click()
    await t.page.getByRole('tab', { name: /^Mes mods/ }).click()
    return t.page.getByRole('button', { name: 'Rechercher un mod' })
  }
  const cases: Closing[] = [
    ['the skin editor', skins, 'Modifier le skin', escape],
    ['the skin editor', skins, 'Modifier le skin', press('Annuler')],
    ['the skin editor', skins, 'Modifier le skin', press('Fermer')],
    ['the skin editor', skins, 'Modifier le skin', press('Enregistrer le skin')],
    ['the wear dialog', alex, 'Porter « Alex » ?', escape],
    ['the wear dialog', alex, 'Porter « Alex » ?', press('Annuler')],
    ['the wear dialog', alex, 'Porter « Alex » ?', press('Fermer')],
    ['the wear dialog', alex, 'Porter « Alex » ?', press('Porter ce skin')],
    ['the Modrinth search', search, 'Rechercher un mod', escape],
    ['the Modrinth search', search, 'Rechercher un mod', press('Fermer')],
  ]

  it.each(cases)('gives the focus back to what opened %s (%#)', async (_what, opener, name, close) => {
    const t = await openPage(browser, { ...TOASTS, check_update: { value: null }, get_catalogue: { value: CATALOGUE } })
    const trigger = await opener(t)
    await trigger.focus()
    await t.page.keyboard.press('Enter')
    const dialog = t.page.getByRole('dialog', { name })
    await dialog.waitFor()
    await close(dialog, t)
    await expect.poll(() => dialog.count()).toBe(0)
    await expect.poll(() => trigger.evaluate((e) => e === document.activeElement)).toBe(true)
    await t.page.close()
  })

  it('gives the focus back to what held it when the crash dialog opened', async () => {
    const t = await openPage(browser, {})
    const held = t.page.getByRole('button', { name: 'Gérer les mods' })
    await held.focus()
    const dialog = await crashDialog(t)
    await dialog.waitFor()
    await t.page.keyboard.press('Escape')
    await expect.poll(() => dialog.count()).toBe(0)
    await expect.poll(() => held.evaluate((e) => e === document.activeElement)).toBe(true)
    await t.page.close()
  })
})

// The focused element's name, and whether a toast covers any part of it or of its ring; null
// once the focus comes back to an element it was on, or reaches the toasts.
function focusStop() {
  const w = window as unknown as { __seen?: WeakSet<Element> }
  const seen = (w.__seen ??= new WeakSet())
  const el = document.activeElement
  const toasts = [...document.querySelectorAll('[role=status], [role=alert]')].filter((e) => e.textContent?.includes('est disponible'))
  if (!el || el === document.body || seen.has(el) || toasts.some((t) => t.contains(el))) return null
  seen.add(el)
  const r = el.getBoundingClientRect()
  const covered = toasts.some((e) => {
    const t = e.getBoundingClientRect()
    return r.left - 4 < t.right && r.right + 4 > t.left && r.top - 4 < t.bottom && r.bottom + 4 > t.top
  })
  return { name: el.getAttribute('aria-label') || el.textContent?.trim().slice(0, 40) || el.tagName, covered }
}

describe('the focus under a toast', () => {
  const news = Array.from({ length: 6 }, (_, i) => ({
    title: `Nouvelle ${i}`,
    excerpt: 'Nouvelle carte, nouveaux métiers et un marché entre joueurs.',
    image: null,
    url: `https://tavringames.fr/blog/${i}`,
    publishedAt: '2026-12-14',
  }))
  it.each([
    ['the default window', WINDOW, 1],
    ['the smallest window at 125 %', MIN_WINDOW, 1.25],
  ])('scrolls every control of the home screen clear of the update toast at %s', async (_what, window, zoom) => {
    const t = await openPage(
      browser,
      {
        check_update: { value: { version: '0.4.0' } },
        site_feed: { value: { news, modes: [], votes: [] } },
        get_stored: { value: stored({ settings: { ...SETTINGS, scale: zoom * 100, animatedSkin: false } }) },
      },
      { window, zoom },
    )
    await t.page.getByText('est disponible').waitFor()
    await t.page.getByText('Nouvelle 5').waitFor()
    const names: string[] = []
    const under: string[] = []
    for (let i = 0; i < 60; i++) {
      await t.page.keyboard.press('Tab')
      // Once the page has had a frame to scroll.
      await t.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
      const stop = await t.page.evaluate(focusStop)
      if (!stop) break
      names.push(stop.name)
      if (stop.covered) under.push(stop.name)
    }
    expect(names.some((n) => n.includes('Nouvelle 5'))).toBe(true)
    expect(under).toEqual([])
    await t.page.close()
  })
})
