// The settings screen: every control reaching one debounced save, the memory slider's
// bounds, the storage numbers and their refresh, accounts and links.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium, openPage, SETTINGS, stored, type PageUnderTest, type Script } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

async function openSettings(script: Script = {}, options: { paused?: boolean } = {}) {
  const t = await openPage(browser, script, options)
  await t.page.getByRole('button', { name: 'Paramètres' }).click()
  await t.page.getByRole('tablist', { name: 'Paramètres' }).waitFor()
  return t
}
const subTab = (t: PageUnderTest, name: string) => t.page.getByRole('tab', { name }).click()

describe('each control', () => {
  type Case = [tab: string, what: string, act: (t: PageUnderTest) => Promise<unknown>, change: Record<string, unknown>]
  const sw = (name: string) => (t: PageUnderTest) => t.page.getByRole('switch', { name }).click()
  const radio = (group: string, name: string) => (t: PageUnderTest) =>
    t.page.getByRole('radiogroup', { name: group }).getByRole('radio', { name }).click()
  const cases: Case[] = [
    ['Générales', 'autostart', sw("Démarrer avec l'ordinateur"), { startWithSystem: true }],
    ['Générales', 'tray', sw('Rester dans la zone de notification à la fermeture'), { keepInTray: false }],
    ['Générales', 'updates', sw('Mettre à jour le launcher automatiquement'), { autoUpdate: true }],
    ['Apparence', 'zoom', radio("Taille de l'interface", '110 %'), { scale: 110 }],
    ['Apparence', 'animations', radio('Animations', 'Réduites'), { animations: 'reduced' }],
    ['Apparence', 'animated skin', sw('Skin animé'), { animatedSkin: false }],
    ['Apparence', 'votes', sw('Afficher les derniers votes'), { showVotes: false }],
    ['Jeu', 'memory', sw('Automatique'), { memoryAuto: false }],
    ['Jeu', 'on launch', radio('Au lancement du jeu', 'Fermer'), { onLaunch: 'quit' }],
    ['Jeu', 'fullscreen', sw('Lancer en plein écran'), { fullscreen: true }],
    ['Intégrations', 'presence', sw('Afficher mon activité sur Discord'), { discordPresence: false }],
    ['Intégrations', 'crash reports', sw("Envoyer les rapports à l'équipe Tavrin Games"), { crashReports: true }],
  ]

  it.each(cases)('%s: the %s control saves the whole settings once, 300 ms later', async (tab, _what, act, change) => {
    const t = await openSettings({}, { paused: true })
    await subTab(t, tab)
    await act(t)
    await t.page.clock.runFor(299)
    expect(await t.count('save_settings')).toBe(0)
    await t.page.clock.runFor(1)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    expect((await t.calls('save_settings'))[0].args).toEqual({ settings: { ...SETTINGS, ...change } })
    await t.page.clock.runFor(2000)
    expect(await t.count('save_settings')).toBe(1)
    await t.page.close()
  })

  it('sends the Java arguments as typed, once after the last keystroke, and the slider every step', async () => {
    const t = await openSettings({ get_stored: { value: stored({ settings: { ...SETTINGS, memoryAuto: false } }) } }, { paused: true })
    await subTab(t, 'Jeu')
    const field = t.page.getByRole('textbox', { name: 'Arguments Java' })
    expect([await field.getAttribute('placeholder'), await field.getAttribute('spellcheck')]).toEqual(['Aucun', 'false'])
    await field.click()
    for (const key of '-XX:+UseZGC  é') {
      await t.page.keyboard.type(key)
      await t.page.clock.runFor(100)
    }
    await t.page.clock.runFor(200)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    expect((await t.calls('save_settings'))[0].args.settings).toEqual({ ...SETTINGS, memoryAuto: false, javaArgs: '-XX:+UseZGC  é' })

    const thumb = t.page.getByRole('slider', { name: 'Mémoire allouée' })
    await thumb.focus()
    await t.page.keyboard.press('ArrowRight')
    await t.page.keyboard.press('ArrowRight')
    expect(await t.page.getByText('6 Go', { exact: true }).count()).toBe(1)
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(2)
    expect((await t.calls('save_settings'))[1].args.settings.memoryGb).toBe(6)
    await t.page.close()
  })

  it('keeps the keys without a control and highlights no size for a stored 95', async () => {
    const kept = { ...SETTINGS, betaChannel: true, systemNotifications: false, scale: 95, enabledMods: ['sodium'] }
    const t = await openSettings({ get_stored: { value: stored({ settings: kept }) } }, { paused: true })
    await subTab(t, 'Apparence')
    const sizes = t.page.getByRole('radiogroup', { name: "Taille de l'interface" }).getByRole('radio')
    expect(await sizes.evaluateAll((r) => r.map((e) => e.getAttribute('aria-checked')))).toEqual(['false', 'false', 'false', 'false'])
    await t.page.getByRole('switch', { name: 'Skin animé' }).click()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    expect((await t.calls('save_settings'))[0].args.settings).toEqual({ ...kept, animatedSkin: false })
    await t.page.close()
  })
})

describe('memory', () => {
  it.each([
    ['no reply', { error: 'x' }, 8, 6],
    ['16 GB', { value: { totalMemoryGb: 16, autoMemoryGb: 4, java: null, launcher: '0.3.0', store: false } }, 16, 14],
    ['5 GB', { value: { totalMemoryGb: 5, autoMemoryGb: 2, java: null, launcher: '0.3.0', store: false } }, 5, 4],
  ] as const)('with %s the slider goes from 2 to the bound', async (_name, reply, total, max) => {
    const t = await openSettings({ system_info: reply })
    await subTab(t, 'Jeu')
    await t.page.getByText(`Ton ordinateur a ${total} Go de mémoire. Trop en donner au jeu ralentit le reste du système.`).waitFor()
    const thumb = t.page.getByRole('slider', { name: 'Mémoire allouée' })
    expect([await thumb.getAttribute('aria-valuemin'), await thumb.getAttribute('aria-valuemax')]).toEqual(['2', String(max)])
    // Automatic: the automatic size, and the slider is off.
    const auto = 'autoMemoryGb' in (('value' in reply && reply.value) || {}) ? (reply as any).value.autoMemoryGb : 4
    expect(await thumb.getAttribute('aria-valuenow')).toBe(String(auto))
    expect(await thumb.getAttribute('data-disabled')).not.toBeNull()
    await t.page.close()
  })

  it('shows a stored 12 GB beyond the bound with the thumb at its end, and the Java line', async () => {
    const t = await openSettings({
      system_info: { error: 'x' },
      get_stored: { value: stored({ settings: { ...SETTINGS, memoryAuto: false, memoryGb: 12 } }) },
    })
    await subTab(t, 'Jeu')
    await t.page.getByText('12', { exact: true }).waitFor()
    const thumb = t.page.getByRole('slider', { name: 'Mémoire allouée' })
    expect(await thumb.getAttribute('aria-valuenow')).toBe('6')
    await t.page.getByText('Java sera installé par le launcher au premier lancement du jeu.').waitFor()
    await t.page.close()

    const java = await openSettings({
      system_info: { value: { totalMemoryGb: 16, autoMemoryGb: 4, java: '21.0.5', launcher: '0.3.0', store: false } },
    })
    await subTab(java, 'Jeu')
    await java.page.getByText('Java 21.0.5, installé et mis à jour par le launcher.').waitFor()
    await java.page.close()
  })
})

const USAGE = {
  parts: [
    { id: 'assets', label: 'Ressources du jeu', bytes: 1_610_612_736 },
    { id: 'java', label: 'Java', bytes: 0 },
    { id: 'minecraft', label: 'Minecraft et bibliothèques', bytes: 536_870_912 },
    { id: 'mods', label: 'Mods', bytes: 1023 },
    { id: 'worlds', label: 'Mondes solo', bytes: 0 },
    { id: 'screenshots', label: "Captures d'écran", bytes: 512 },
    { id: 'other', label: 'Autre', bytes: 1_048_575 },
  ],
  reclaimable: 1_073_741_823,
  gameDir: '/home/steve/.tavrinlauncher/game',
}

describe('storage', () => {
  it('asks for the usage each time the sub-tab shows, and draws the parts with bytes', async () => {
    const t = await openSettings({ storage_usage: { value: USAGE } })
    expect(await t.count('storage_usage')).toBe(0)
    await subTab(t, 'Stockage')
    await expect.poll(() => t.count('storage_usage')).toBe(1)
    const bar = t.page.getByRole('img', {
      name: "Ressources du jeu 1,5 Go, Minecraft et bibliothèques 512 Mo, Mods 1 Ko, Captures d'écran 0,5 Ko, Autre 1\u202f024 Ko",
    })
    await bar.waitFor()
    const colours = await bar.locator('span').evaluateAll((s) => s.map((e) => getComputedStyle(e).backgroundColor))
    expect(colours).toEqual(['rgb(82, 169, 108)', 'rgb(90, 175, 214)', 'rgb(165, 123, 201)', 'rgb(138, 132, 119)', 'rgb(138, 132, 119)'])
    await t.page.getByText('2 Go', { exact: true }).waitFor()
    expect(await t.page.getByText('Java', { exact: true }).count()).toBe(0)
    await t.page.getByText('/home/steve/.tavrinlauncher/game').waitFor()

    await subTab(t, 'Jeu')
    await subTab(t, 'Stockage')
    await expect.poll(() => t.count('storage_usage')).toBe(2)
    // Leaving the settings on this sub-tab and coming back asks again.
    await t.page.getByRole('button', { name: 'Accueil' }).click()
    await t.page.getByRole('button', { name: 'Paramètres' }).click()
    await expect.poll(() => t.count('storage_usage')).toBe(3)
    await t.page.getByRole('button', { name: 'Ouvrir le dossier' }).click()
    await expect.poll(() => t.count('open_game_dir')).toBe(1)
    await t.page.close()
  })

  it('cleans up then measures again; a failed clean-up refreshes nothing; nothing to clean is disabled', async () => {
    const t = await openSettings({
      storage_usage: [{ value: USAGE }, { value: { ...USAGE, reclaimable: 0 } }],
      clean_storage: [{ error: 'Erreur disque : occupé' }, { value: 1_073_741_823 }],
    })
    await subTab(t, 'Stockage')
    const clean = t.page.getByRole('button', { name: 'Nettoyer (1\u202f024 Mo)' })
    await clean.click()
    await expect.poll(() => t.count('clean_storage')).toBe(1)
    await t.settleTasks()
    expect(await t.count('storage_usage')).toBe(1)
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await clean.click()
    const nothing = t.page.getByRole('button', { name: 'Rien à nettoyer' })
    await nothing.waitFor()
    expect(await nothing.isDisabled()).toBe(true)
    expect(await t.count('storage_usage')).toBe(2)
    await t.page.close()
  })

  it('keeps the numbers after a clean-up when a measure sent before it answers last', async () => {
    const t = await openSettings({
      storage_usage: [{ value: USAGE }, { hold: true }, { value: { ...USAGE, reclaimable: 0 } }],
      clean_storage: { value: 1_073_741_823 },
    })
    await subTab(t, 'Stockage')
    const clean = t.page.getByRole('button', { name: 'Nettoyer (1\u202f024 Mo)' })
    await clean.waitFor()
    // Shown again: this measure is still running when the clean-up starts.
    await subTab(t, 'Jeu')
    await subTab(t, 'Stockage')
    await expect.poll(() => t.count('storage_usage')).toBe(2)
    await clean.click()
    const nothing = t.page.getByRole('button', { name: 'Rien à nettoyer' })
    await nothing.waitFor()
    await t.settle('storage_usage', { value: USAGE })
    await t.settleTasks()
    expect(await nothing.count()).toBe(1)
    expect(await clean.count()).toBe(0)
    await t.page.close()
  })

  it('says "Calcul en cours…" until the first answer comes', async () => {
    const t = await openSettings({ storage_usage: { hold: true } })
    await subTab(t, 'Stockage')
    await expect.poll(() => t.count('storage_usage')).toBe(1)
    await t.page.getByText('Calcul en cours…', { exact: true }).waitFor()
    expect(await t.page.getByText('0 Ko', { exact: true }).count()).toBe(0)
    await t.settle('storage_usage', { value: USAGE })
    await t.page.getByText('2 Go', { exact: true }).waitFor()
    expect(await t.page.getByText('Calcul en cours…').count()).toBe(0)
    await t.page.close()
  })

  it('shows nothing but 0 Ko before the first answer, and keeps the last numbers after a failure', async () => {
    const t = await openSettings({ storage_usage: [{ error: 'x' }, { value: USAGE }, { error: 'x' }] })
    await subTab(t, 'Stockage')
    await expect.poll(() => t.count('storage_usage')).toBe(1)
    await t.page.getByText('0 Ko', { exact: true }).waitFor()
    expect(await t.page.getByRole('img').locator('span').count()).toBe(0)
    await subTab(t, 'Jeu')
    await subTab(t, 'Stockage')
    await t.page.getByText('2 Go', { exact: true }).waitFor()
    await subTab(t, 'Jeu')
    await subTab(t, 'Stockage')
    await expect.poll(() => t.count('storage_usage')).toBe(3)
    await t.settleTasks()
    expect(await t.page.getByText('2 Go', { exact: true }).count()).toBe(1)
    await t.page.close()
  })
})

describe('accounts, versions and help', () => {
  it('lists the accounts, uses, removes and adds one', async () => {
    const two = stored({
      accounts: [
        { uuid: 'u-steve', name: 'Steve', skinUrl: null },
        { uuid: 'u-alex', name: 'Alex', skinUrl: null },
      ],
    })
    const t = await openSettings({
      get_stored: { value: two },
      use_account: { error: 'Ce compte doit se reconnecter.' },
      remove_account: { value: { uuid: 'u-steve', name: 'Steve', skin: null, capes: [] } },
      login: { hold: true },
    })
    await t.page.getByText('Compte actif').waitFor()
    await t.page.getByRole('button', { name: 'Utiliser' }).click()
    await t.page.getByRole('alert').getByText('Ce compte doit se reconnecter.').waitFor()
    expect((await t.calls('use_account'))[0].args).toEqual({ uuid: 'u-alex' })
    const remove = t.page.getByRole('button', { name: 'Retirer Alex' })
    expect(await remove.getAttribute('title')).toBe('Retirer ce compte')
    await remove.click()
    await expect.poll(() => t.count('remove_account')).toBe(1)
    expect((await t.calls('remove_account'))[0].args).toEqual({ uuid: 'u-alex' })
    await t.page.getByRole('button', { name: 'Ajouter un compte' }).click()
    await expect.poll(() => t.count('login')).toBe(1)
    await t.page.close()
  })

  it('shows the versions and opens the Discord invitation and the site', async () => {
    const t = await openSettings()
    await subTab(t, 'À propos')
    await t.page.getByText('Tavrin Launcher 0.3.0 · Minecraft 1.21.4 · Fabric 0.16.10').waitFor()
    await t.page.getByRole('button', { name: 'Rejoindre le Discord' }).click()
    await t.page.getByRole('button', { name: 'tavringames.fr' }).click()
    await expect.poll(async () => (await t.calls('plugin:opener|open_url')).map((c) => c.args.url)).toEqual([
      'https://discord.gg/tavringames',
      'https://tavringames.fr',
    ])
    await t.page.close()
  })
})
