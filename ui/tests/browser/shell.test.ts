// The title bar and the account menu: the window buttons, the drag region, the accounts.
import type { Browser, Locator } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium, openPage, PROFILE, stored, type PageUnderTest } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

// What the page asked of the window, but the questions.
const windowCalls = async (t: PageUnderTest) =>
  (await t.calls()).map((c) => c.cmd).filter((c) => c.startsWith('plugin:window|') && c !== 'plugin:window|is_maximized')

describe('title bar', () => {
  it('reads "Agrandir" or "Restaurer" as the window is, asking again on each resize', async () => {
    const t = await openPage(browser, { 'plugin:window|is_maximized': [{ value: false }, { value: true }, { value: false }] })
    await t.page.getByRole('button', { name: 'Agrandir' }).waitFor()
    await t.emit('tavrin://resized', { width: 1920, height: 1050 })
    const restore = t.page.getByRole('button', { name: 'Restaurer' })
    await restore.waitFor()
    expect(await restore.getAttribute('title')).toBe('Restaurer')
    await t.emit('tavrin://resized', { width: 1100, height: 680 })
    await t.page.getByRole('button', { name: 'Agrandir' }).waitFor()
    expect(await t.count('plugin:window|is_maximized')).toBe(3)
    await t.page.close()
  })

  type Press = [what: string, target: (t: PageUnderTest) => Locator, presses: 1 | 2, calls: string[]]
  const header = (t: PageUnderTest) => t.page.locator('header')
  const button = (name: string) => (t: PageUnderTest) => header(t).getByRole('button', { name, exact: true })
  const DRAG = 'plugin:window|start_dragging'
  const TOGGLE = 'plugin:window|internal_toggle_maximize'
  const presses: Press[] = [
    ['the bar itself', header, 1, [DRAG]],
    ['the logo', (t) => t.page.getByRole('img', { name: 'Tavrin Games' }), 1, [DRAG]],
    ['the empty stretch', (t) => header(t).locator(':scope > div[data-drag-region]'), 1, [DRAG]],
    ['the bar itself, twice', header, 2, [DRAG, TOGGLE]],
    ['the logo, twice', (t) => t.page.getByRole('img', { name: 'Tavrin Games' }), 2, [DRAG, TOGGLE]],
    ['"Réduire"', button('Réduire'), 1, ['plugin:window|minimize']],
    ['"Agrandir", twice', button('Agrandir'), 2, ['plugin:window|toggle_maximize', 'plugin:window|toggle_maximize']],
    ['"Fermer"', button('Fermer'), 1, ['plugin:window|close']],
    ['"Paramètres"', button('Paramètres'), 2, []],
    ['the account menu', (t) => header(t).getByTitle('Comptes'), 1, []],
  ]

  it.each(presses)('a press on %s asks the window for what it does', async (what, target, count, calls) => {
    const t = await openPage(browser)
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    // Inside the bar's padding for the bar itself, the middle of anything else.
    const position = what.startsWith('the bar') ? { x: 4, y: 20 } : undefined
    if (count === 2) await target(t).dblclick({ position })
    else await target(t).click({ position })
    if (calls.length) await expect.poll(() => windowCalls(t)).toEqual(calls)
    await t.settleTasks()
    expect(await windowCalls(t)).toEqual(calls)
    await t.page.close()
  })
})

describe('account menu', () => {
  const three = stored({
    accounts: [
      { uuid: 'u-steve', name: 'Steve', skinUrl: null },
      { uuid: 'u-alex', name: 'Alex', skinUrl: null },
      { uuid: 'u-zoe', name: 'Zoé', skinUrl: null },
    ],
  })

  it('shows the active account as a plain row, the others as buttons, and stays open on a removal', async () => {
    const t = await openPage(browser, {
      get_stored: [{ value: three }, { value: stored({ accounts: [three.accounts[0], three.accounts[2]] }) }],
      remove_account: { value: PROFILE },
    })
    await t.page.getByTitle('Comptes').click()
    const panel = t.page.getByRole('dialog')
    await panel.getByText('Actif', { exact: true }).waitFor()
    // The focus goes to the panel, not to its first button.
    expect(await panel.evaluate((p) => p === document.activeElement)).toBe(true)
    expect(await panel.getByRole('button', { name: 'Steve', exact: true }).count()).toBe(0)
    await panel.getByText('Steve', { exact: true }).waitFor()
    for (const name of ['Alex', 'Zoé']) expect(await panel.getByRole('button', { name, exact: true }).count()).toBe(1)
    for (const name of ['Steve', 'Alex', 'Zoé'])
      expect(await panel.getByRole('button', { name: `Retirer ${name}` }).getAttribute('title')).toBe('Retirer ce compte')

    await panel.getByRole('button', { name: 'Retirer Alex' }).click()
    await expect.poll(() => t.count('get_stored')).toBe(2)
    expect((await t.calls('remove_account')).map((c) => c.args)).toEqual([{ uuid: 'u-alex' }])
    await expect.poll(() => panel.getByRole('button', { name: 'Retirer Alex' }).count()).toBe(0)
    expect(await panel.isVisible()).toBe(true)
    expect(await panel.getByRole('button', { name: 'Zoé', exact: true }).count()).toBe(1)

    await panel.getByRole('button', { name: 'Gérer les comptes' }).click()
    await t.page.getByRole('heading', { name: 'Générales' }).waitFor()
    expect(await t.page.getByRole('dialog').count()).toBe(0)
    await t.page.close()
  })
})
