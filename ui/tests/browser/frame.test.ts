// Start-up, views, accounts, settings saving and failure texts, on the built page.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { CATALOGUE, launchChromium, openPage, PROFILE, SETTINGS, stored, type PageUnderTest } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

describe('start-up', () => {
  it('asks restore_session first and get_stored only once it has settled', async () => {
    const t = await openPage(browser, { restore_session: { hold: true } })
    await expect.poll(() => t.count('get_catalogue')).toBe(1)
    const first = (await t.calls()).map((c) => c.cmd).filter((c) => !c.startsWith('plugin:'))
    expect(first.slice(0, 4)).toEqual(['restore_session', 'system_info', 'get_catalogue', 'list_skins'])
    expect(await t.count('get_stored')).toBe(0)
    await t.settle('restore_session', { value: PROFILE })
    await expect.poll(() => t.count('get_stored')).toBe(1)
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await t.page.close()
  })

  it('shows the onboarding on a first start even when a profile comes back', async () => {
    const t = await openPage(browser, { get_stored: { value: stored({ onboarded: false }) } })
    await t.page.getByRole('heading', { name: 'Tes comptes Minecraft' }).waitFor()
    expect(await t.page.getByRole('list', { name: 'Étapes' }).isVisible()).toBe(true)
    expect(await t.page.getByRole('navigation', { name: 'Sections' }).count()).toBe(0)
    // The title bar carries only the window buttons there.
    expect(await t.page.getByRole('button', { name: 'Paramètres' }).count()).toBe(0)
    expect(await t.page.getByRole('button', { name: 'Fermer' }).count()).toBe(1)
    await t.page.close()
  })

  it('shows a failed restore under the sign-in button, and no error after a null reply', async () => {
    const text = 'Ta session a expiré\u00a0: reconnecte-toi « vite ».'
    const t = await openPage(browser, { restore_session: { error: text } })
    const alert = t.page.getByRole('alert')
    await alert.waitFor()
    expect(await alert.textContent()).toBe(text)
    expect(await t.page.getByRole('list', { name: 'Étapes' }).count()).toBe(0)
    await t.page.close()

    const quiet = await openPage(browser, { restore_session: { value: null } })
    await quiet.page.getByRole('button', { name: 'Ajouter un autre compte' }).waitFor()
    expect(await quiet.page.getByRole('alert').count()).toBe(0)
    // "Continuer" with another null reply changes nothing.
    await quiet.page.getByRole('button', { name: 'Continuer' }).click()
    await expect.poll(() => quiet.count('restore_session')).toBe(2)
    expect(await quiet.page.getByRole('navigation', { name: 'Sections' }).count()).toBe(0)
    // A profile the next time enters the main view.
    await quiet.script('restore_session', { value: PROFILE })
    await quiet.page.getByRole('button', { name: 'Continuer' }).click()
    await quiet.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    await quiet.page.close()
  })

  it('offers the window buttons, the text and "Réessayer" when get_stored fails, and starts again', async () => {
    const text = 'Erreur disque\u00a0: « launcher.json » est illisible.'
    const t = await openPage(browser, { get_stored: [{ error: text }, { error: 'Encore raté.' }, { value: stored() }] })
    const alert = t.page.getByRole('alert')
    await alert.waitFor()
    expect(await alert.textContent()).toBe(text)
    for (const name of ['Réduire', 'Agrandir', 'Fermer']) expect(await t.page.getByRole('button', { name }).count()).toBe(1)
    await t.page.getByRole('button', { name: 'Fermer' }).click()
    await expect.poll(() => t.count('plugin:window|close')).toBe(1)
    await t.page.getByRole('button', { name: 'Réessayer' }).click()
    await t.page.getByRole('alert').getByText('Encore raté.', { exact: true }).waitFor()
    await t.page.getByRole('button', { name: 'Réessayer' }).click()
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    // Each try is the start-up's sequence again: the session first, then the stored state.
    const sequence = (await t.calls()).map((c) => c.cmd).filter((c) => c === 'restore_session' || c === 'get_stored')
    expect(sequence).toEqual(['restore_session', 'get_stored', 'restore_session', 'get_stored', 'restore_session', 'get_stored'])
    await t.page.close()
  })
})

describe('catalogue', () => {
  it('asks again every 8 s while get_catalogue fails, shows the first text once, and stops once it answers', async () => {
    const text = 'Configuration du jeu indisponible\u00a0: « réseau » coupé.'
    const t = await openPage(
      browser,
      { get_catalogue: [{ error: text }, { error: 'Deuxième échec.' }, { error: 'Troisième échec.' }, { value: CATALOGUE }] },
      { paused: true },
    )
    const toast = t.page.getByRole('alert')
    await toast.waitFor()
    expect(await toast.locator('p').textContent()).toBe(text)
    await t.page.getByText('Minecraft … · Fabric').waitFor()
    await t.page.clock.runFor(7999)
    expect(await t.count('get_catalogue')).toBe(1)
    await t.page.clock.runFor(1)
    await expect.poll(() => t.count('get_catalogue')).toBe(2)
    await t.settleTasks()
    // A retry that fails again neither replaces nor brings back the text.
    expect(await toast.locator('p').textContent()).toBe(text)
    await toast.getByRole('button', { name: 'Fermer' }).click()
    await t.page.clock.runFor(8000)
    await expect.poll(() => t.count('get_catalogue')).toBe(3)
    await t.settleTasks()
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await t.page.clock.runFor(8000)
    await expect.poll(() => t.count('get_catalogue')).toBe(4)
    await t.page.getByText('Minecraft 1.21.4 · Fabric').waitFor()
    await t.page.getByRole('button', { name: /^Jouer à Lobby/ }).waitFor()
    await expect.poll(() => t.count('server_status')).toBe(1)
    await t.page.clock.runFor(60000)
    expect(await t.count('get_catalogue')).toBe(4)
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await t.page.close()
  })
})

describe('onboarding', () => {
  it('adds an account, goes to the summary and back, and starts the main view', async () => {
    const t = await openPage(browser, {
      restore_session: { value: null },
      get_stored: [
        { value: stored({ onboarded: false, accounts: [], activeAccount: null }) },
        { value: stored({ onboarded: false }) },
        { value: stored({ onboarded: true }) },
      ],
      login: { hold: true },
      system_info: { error: 'x' },
    })
    await t.page.getByRole('heading', { name: 'Connecte-toi pour jouer' }).waitFor()
    expect(await t.page.getByRole('button', { name: 'Continuer' }).isDisabled()).toBe(true)
    await t.page.getByRole('button', { name: 'Se connecter avec Microsoft' }).click()
    const waiting = t.page.getByRole('button', { name: 'Connexion dans ton navigateur…' })
    await waiting.waitFor()
    expect(await waiting.isDisabled()).toBe(true)
    await t.page.getByText("Termine la connexion dans l'onglet qui vient de s'ouvrir, puis reviens ici.").waitFor()
    await t.settle('login', { value: PROFILE })
    await t.page.getByRole('heading', { name: 'Tes comptes Minecraft' }).waitFor()
    await t.page.getByRole('button', { name: 'Ajouter un autre compte' }).waitFor()
    await t.page.getByText('Compte principal').waitFor()
    await t.page.getByRole('button', { name: 'Continuer' }).click()

    await t.page.getByRole('heading', { name: "C'est prêt, Steve\u00a0!" }).waitFor()
    const body = await t.page.locator('main, body').first().textContent()
    expect(body).toContain('1 compte')
    expect(body).toContain('Steve (principal)')
    expect(body).toContain('Configuration détectée au premier lancement. 4 Go de mémoire pour le jeu. Modifiable dans les paramètres.')
    await t.page.getByRole('switch').click()
    await t.page.getByRole('button', { name: 'Retour' }).click()
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    expect(await t.page.getByRole('switch').getAttribute('aria-checked')).toBe('true')

    await t.page.getByRole('button', { name: 'Commencer' }).click()
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    expect((await t.calls()).map((c) => c.cmd)).toContain('finish_onboarding')
    await t.page.close()
  })

  it('shows a failed "Commencer" in the error toast and stays on the summary until it succeeds', async () => {
    const text = "Impossible d'enregistrer « launcher.json »\u00a0: disque plein."
    const t = await openPage(browser, {
      get_stored: [{ value: stored({ onboarded: false }) }, { value: stored() }],
      finish_onboarding: [{ error: text }, { value: null }],
    })
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    await t.page.getByRole('button', { name: 'Commencer' }).click()
    const toast = t.page.getByRole('alert')
    await toast.waitFor()
    expect(await toast.locator('p').textContent()).toBe(text)
    expect(await t.page.getByRole('heading', { name: "C'est prêt, Steve\u00a0!" }).count()).toBe(1)
    await t.page.getByRole('button', { name: 'Commencer' }).click()
    await t.page.getByRole('navigation', { name: 'Sections' }).waitFor()
    expect(await t.count('finish_onboarding')).toBe(2)
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await t.page.close()
  })

  it('shows a failed sign-in and lets the player try again', async () => {
    const text = "Ce compte ne possède pas Minecraft: Java Edition. « Achète-le » puis réessaie\u00a0!"
    const t = await openPage(browser, {
      restore_session: { value: null },
      get_stored: { value: stored({ onboarded: false, accounts: [], activeAccount: null }) },
      login: { error: text },
    })
    await t.page.getByRole('button', { name: 'Se connecter avec Microsoft' }).click()
    const alert = t.page.getByRole('alert')
    await alert.waitFor()
    expect(await alert.textContent()).toBe(text)
    expect(await t.page.getByRole('button', { name: 'Se connecter avec Microsoft' }).isEnabled()).toBe(true)
    await t.page.close()
  })
})

describe('settings', () => {
  it('saves the whole settings object once, 300 ms after the last of quick changes', async () => {
    const t = await openPage(browser, { get_stored: { value: stored({ onboarded: false }) } }, { paused: true })
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    const sw = t.page.getByRole('switch')
    for (let i = 0; i < 3; i++) {
      await sw.click()
      await t.page.clock.runFor(100)
    }
    // The last change was 100 ms ago: nothing yet.
    await t.page.clock.runFor(199)
    expect(await t.count('save_settings')).toBe(0)
    await t.page.clock.runFor(1)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    const [save] = await t.calls('save_settings')
    expect(save.args).toEqual({ settings: { ...SETTINGS, crashReports: true } })
    expect(Object.keys(save.args.settings)).toHaveLength(17)
    await t.page.clock.runFor(5000)
    expect(await t.count('save_settings')).toBe(1)
    expect(await sw.getAttribute('aria-checked')).toBe('true')
    await t.page.close()
  })

  it('keeps a change waiting for its save when the stored state is read again meanwhile', async () => {
    const t = await openPage(browser, { get_stored: { value: stored({ onboarded: false }) } }, { paused: true })
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    const sw = t.page.getByRole('switch')
    await sw.click()
    // A game exit reads the stored state again: its settings predate the change.
    await t.emit('game-exited', 0)
    await expect.poll(() => t.count('get_stored')).toBe(2)
    await t.settleTasks()
    expect(await sw.getAttribute('aria-checked')).toBe('true')
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    expect((await t.calls('save_settings'))[0].args.settings.crashReports).toBe(true)
    await t.page.close()
  })

  it('keeps a change whose save is still running when the stored state is read again meanwhile', async () => {
    const t = await openPage(browser, { get_stored: { value: stored({ onboarded: false }) }, save_settings: { hold: true } }, { paused: true })
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    const sw = t.page.getByRole('switch')
    await sw.click()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    // Read while the launcher is still saving: the answer predates the change.
    await t.emit('game-exited', 0)
    await expect.poll(() => t.count('get_stored')).toBe(2)
    await t.settleTasks()
    expect(await sw.getAttribute('aria-checked')).toBe('true')
    await t.settle('save_settings', { value: null })
    await t.settleTasks()
    expect(await sw.getAttribute('aria-checked')).toBe('true')
    await t.page.close()
  })

  it('applies the zoom and the reduced-motion class from the settings', async () => {
    const t = await openPage(browser, {
      get_stored: { value: stored({ settings: { ...SETTINGS, scale: 125, animations: 'reduced' } }) },
    })
    await expect.poll(() => t.count('plugin:webview|set_webview_zoom')).toBe(1)
    const [zoom] = await t.calls('plugin:webview|set_webview_zoom')
    expect(zoom.args.value).toBe(1.25)
    expect(await t.page.evaluate(() => document.documentElement.classList.contains('reduce-motion'))).toBe(true)
    await t.page.close()
  })
})

describe('failure texts', () => {
  it('shows a rejection byte for byte, kept from onboarding until the main view', async () => {
    const text = "Impossible de récupérer « la configuration » du jeu\u00a0: réseau coupé.\u202fÉvite ça\u00a0!"
    const t = await openPage(browser, {
      get_stored: [{ value: stored({ onboarded: false }) }, { value: stored() }],
      get_catalogue: { error: text },
    })
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await t.page.getByRole('button', { name: 'Commencer' }).click()
    const toast = t.page.getByRole('alert')
    await toast.waitFor()
    expect(await toast.locator('p').textContent()).toBe(text)
    await toast.getByRole('button', { name: 'Fermer' }).click()
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await t.page.close()
  })
})

describe('accounts in the main view', () => {
  it('removing the last account leads to the sign-in view', async () => {
    const t = await openPage(browser, {
      remove_account: { value: null },
      get_stored: [{ value: stored() }, { value: stored({ accounts: [], activeAccount: null }) }],
    })
    await t.page.getByTitle('Comptes').click()
    await t.page.getByText('Actif').waitFor()
    await t.page.getByRole('button', { name: 'Retirer Steve' }).click()
    await t.page.getByRole('heading', { name: 'Connecte-toi pour jouer' }).waitFor()
    const [call] = await t.calls('remove_account')
    expect(call.args).toEqual({ uuid: 'u-steve' })
    await t.page.close()
  })

  it('switching accounts uses the uuid and reads the stored state again', async () => {
    const two = stored({
      accounts: [
        { uuid: 'u-steve', name: 'Steve', skinUrl: null },
        { uuid: 'u-alex', name: 'Alex', skinUrl: null },
      ],
    })
    const t = await openPage(browser, {
      get_stored: { value: two },
      use_account: { value: { ...PROFILE, uuid: 'u-alex', name: 'Alex' } },
    })
    await t.page.getByTitle('Comptes').click()
    await t.page.getByRole('button', { name: 'Alex', exact: true }).click()
    await expect.poll(() => t.count('get_stored')).toBe(2)
    expect((await t.calls('use_account'))[0].args).toEqual({ uuid: 'u-alex' })
    await t.page.getByTitle('Comptes').getByText('Alex').waitFor()
    await t.page.close()
  })
})

describe('adding an account in the main view', () => {
  const WAIT = "Termine la connexion dans l'onglet qui vient de s'ouvrir, puis reviens ici."
  // Where the button is, each time it is looked for: the account menu closes after a press.
  const places: [string, (t: PageUnderTest) => Promise<void>][] = [
    ['the account menu', (t) => t.page.getByTitle('Comptes').click()],
    ['the settings', async (t) => {
      if ((await t.page.getByRole('tablist', { name: 'Paramètres' }).count()) === 0)
        await t.page.getByRole('button', { name: 'Paramètres' }).click()
    }],
  ]

  it.each(places)('from %s shows the wait, keeps the button disabled, and shows a failure in the toast', async (_where, reach) => {
    const text = "Ce compte ne possède pas Minecraft: Java Edition. « Achète-le » puis réessaie\u00a0!"
    const t = await openPage(browser, { login: { hold: true } })
    await reach(t)
    await t.page.getByRole('button', { name: 'Ajouter un compte' }).click()
    await expect.poll(() => t.count('login')).toBe(1)
    await t.page.getByRole('status').getByText(WAIT).waitFor()
    await reach(t)
    const waiting = t.page.getByRole('button', { name: 'Connexion dans ton navigateur…' })
    expect(await waiting.isDisabled()).toBe(true)
    expect(await t.page.getByRole('button', { name: 'Ajouter un compte' }).count()).toBe(0)
    await t.page.keyboard.press('Escape')
    await t.settle('login', { error: text })
    const toast = t.page.getByRole('alert')
    await toast.waitFor()
    expect(await toast.locator('p').textContent()).toBe(text)
    expect(await t.page.getByText(WAIT).count()).toBe(0)
    await reach(t)
    expect(await t.page.getByRole('button', { name: 'Ajouter un compte' }).isEnabled()).toBe(true)
    expect(await t.count('login')).toBe(1)
    await t.page.close()
  })
})

describe('answers that meet the sign-in view\'s "Continuer"', () => {
  const text = 'Connexion refusée\u00a0: « réseau » coupé.'
  // Each answer comes in the same task as the profile that enters the main view, before it is drawn.
  const cases: [string, Record<string, any>, (t: PageUnderTest) => Promise<void>, [string, any], (t: PageUnderTest) => Promise<void>][] = [
    [
      'removing the last account answers null',
      { remove_account: { hold: true }, get_stored: [{ value: stored() }, { value: stored({ accounts: [], activeAccount: null }) }] },
      (t) => t.page.getByRole('button', { name: 'Retirer' }).click(),
      ['remove_account', { value: null }],
      async (t) => {
        await t.page.getByRole('heading', { name: 'Connecte-toi pour jouer' }).waitFor()
        expect(await t.page.getByRole('navigation', { name: 'Sections' }).count()).toBe(0)
      },
    ],
    [
      'a waiting sign-in fails',
      { login: { hold: true } },
      (t) => t.page.getByRole('button', { name: 'Ajouter un autre compte' }).click(),
      ['login', { error: text }],
      async (t) => {
        const toast = t.page.getByRole('alert')
        await toast.waitFor()
        expect(await toast.locator('p').textContent()).toBe(text)
        expect(await t.page.getByRole('navigation', { name: 'Sections' }).count()).toBe(1)
      },
    ],
  ]

  it.each(cases)('goes by the view just chosen when %s', async (_name, script, act, reply, check) => {
    const t = await openPage(browser, { restore_session: [{ value: null }, { hold: true }], ...script })
    await t.page.getByRole('button', { name: 'Continuer' }).waitFor()
    await act(t)
    await expect.poll(() => t.count(reply[0])).toBe(1)
    await t.page.getByRole('button', { name: 'Continuer' }).click()
    await expect.poll(() => t.count('restore_session')).toBe(2)
    await t.settleTogether([['restore_session', { value: PROFILE }], reply])
    await check(t)
    await t.page.close()
  })
})
