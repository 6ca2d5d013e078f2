// The Mods tab: catalogue switches, personal mods, the mod page and the Modrinth search dialog.
import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { CATALOGUE, catalogueMod, launchChromium, openPage, personalMod, SETTINGS, stored, type Script } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

const MODS = [
  catalogueMod('sodium', { default: true }),
  catalogueMod('lithium', { default: true }),
  catalogueMod('iris', { category: 'visual', available: false }),
  catalogueMod('zoomify', { category: 'comfort' }),
  catalogueMod('secret', { hidden: true, default: true }),
  catalogueMod('nocat', { category: '' }),
  catalogueMod('other', { category: 'audio' }),
]

const withMods = (mods = MODS) => ({ get_catalogue: { value: { ...CATALOGUE, mods } } })

const hit = (n: number, over: object = {}) => ({
  projectId: `p${n}`,
  slug: `mod-${n}`,
  title: `Mod ${n}`,
  description: `Description ${n}`,
  author: `auteur${n}`,
  iconUrl: null,
  downloads: 1234,
  ...over,
})

const PROJECT = {
  id: 'AANobbMI',
  slug: 'sodium',
  title: 'Sodium',
  description: 'Un moteur de rendu moderne.',
  descriptionHtml:
    '<p>Voir <a href="https://github.com/sodium">le dépôt</a>, <a href="mailto:dev@example.org">écrire</a>, ' +
    '<a href="#install">installer</a>, <a href="/wiki">wiki</a> et <a href="https://example.org/x"><strong>gras</strong></a>.</p>',
  iconUrl: null,
  author: 'jellysquid3',
  downloads: 5600000,
  license: { id: 'LicenseRef-All-Rights-Reserved', name: '' },
  updated: '2026-12-01T10:00:00Z',
  sourceUrl: 'https://github.com/sodium',
  issuesUrl: null,
  wikiUrl: null,
  discordUrl: 'https://discord.gg/sodium',
  gallery: [
    { url: 'https://cdn.example/1.png', rawUrl: 'https://cdn.example/1-raw.png', title: 'Première' },
    { url: 'https://cdn.example/2.png', rawUrl: null, title: null },
  ],
}

async function openMods(script: Script = {}, options: { paused?: boolean } = {}) {
  const t = await openPage(browser, { ...withMods(), list_personal_mods: { value: [] }, ...script }, options)
  await nav(t, 'Mods').click()
  await t.page.getByRole('heading', { name: 'Mods', level: 1 }).waitFor()
  return t
}

const nav = (t: { page: any }, name: string) =>
  t.page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name, exact: true })
const back = (t: { page: any }) => t.page.getByRole('main').getByRole('button', { name: 'Mods', exact: true })
const tab = (t: { page: any }, name: string) => t.page.getByRole('tab', { name: new RegExp(`^${name}`) })
const openedUrls = async (t: { calls: (c: string) => Promise<{ args: any }[]> }) =>
  (await t.calls('plugin:opener|open_url')).map((c) => c.args.url)

describe('catalogue', () => {
  it('shows the sections in order and follows the defaults while enabledMods is null', async () => {
    const t = await openMods()
    const sections = t.page.getByRole('tabpanel').locator('section')
    expect(await sections.locator('h2').allTextContents()).toEqual(['Performance', 'Visuel', 'Confort'])
    // Hidden, category-less and unknown-category mods never show.
    for (const name of ['Secret', 'Nocat', 'Other']) expect(await t.page.getByRole('switch', { name }).count()).toBe(0)
    expect(await t.page.getByRole('switch', { name: 'Sodium' }).getAttribute('aria-checked')).toBe('true')
    expect(await t.page.getByRole('switch', { name: 'Zoomify' }).getAttribute('aria-checked')).toBe('false')
    const iris = t.page.getByRole('switch', { name: 'Iris' })
    expect(await iris.isDisabled()).toBe(true)
    await t.page.getByText('Pas encore disponible pour Minecraft 1.21.4.').waitFor()
    expect(await tab(t, 'Catalogue Tavrin').textContent()).toBe('Catalogue Tavrin2')
    await t.page.close()
  })

  it('stores the defaults minus a switched-off mod, then keeps the list explicit', async () => {
    const t = await openMods({}, { paused: true })
    await t.page.getByRole('switch', { name: 'Lithium' }).click()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    // The hidden default mod is no default: it is not part of the effective list.
    expect((await t.calls('save_settings'))[0].args.settings.enabledMods).toEqual(['sodium'])
    await t.page.getByRole('switch', { name: 'Zoomify' }).click()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(2)
    expect((await t.calls('save_settings'))[1].args.settings.enabledMods).toEqual(['sodium', 'zoomify'])
    expect(await tab(t, 'Catalogue Tavrin').textContent()).toBe('Catalogue Tavrin2')
    await t.page.close()
  })

  it('keeps an unavailable listed mod off, uncounted and in the list; a later default starts off', async () => {
    const settings = { ...SETTINGS, enabledMods: ['iris', 'sodium', 'gone'] }
    const mods = [...MODS, catalogueMod('newdefault', { default: true })]
    const t = await openMods({ ...withMods(mods), get_stored: { value: stored({ settings }) } }, { paused: true })
    expect(await t.page.getByRole('switch', { name: 'Iris' }).getAttribute('aria-checked')).toBe('false')
    expect(await t.page.getByRole('switch', { name: 'Newdefault' }).getAttribute('aria-checked')).toBe('false')
    expect(await tab(t, 'Catalogue Tavrin').textContent()).toBe('Catalogue Tavrin1')
    await t.page.getByRole('switch', { name: 'Sodium' }).click()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    expect((await t.calls('save_settings'))[0].args.settings.enabledMods).toEqual(['iris', 'gone'])
    await t.page.close()
  })

  it('opens a catalogue mod page whose switch is bound like the card', async () => {
    const t = await openMods({ modrinth_project: { value: PROJECT } }, { paused: true })
    await t.page.getByRole('button', { name: 'Ouvrir la page de Sodium' }).click()
    await t.page.getByRole('heading', { name: 'Sodium', level: 1 }).waitFor()
    expect((await t.calls('modrinth_project'))[0].args).toEqual({ project: 'sodium' })
    // The catalogue's own description is the summary, not Modrinth's.
    await t.page.getByText('Le mod sodium.').waitFor()
    expect(await t.page.getByText('Un moteur de rendu moderne.').count()).toBe(0)
    await t.page.getByText('Activé', { exact: true }).waitFor()
    await t.page.getByRole('switch').click()
    await t.page.getByText('Désactivé', { exact: true }).waitFor()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('save_settings')).toBe(1)
    expect((await t.calls('save_settings'))[0].args.settings.enabledMods).toEqual(['lithium'])
    await back(t).click()
    await t.page.getByRole('tablist', { name: 'Mods' }).waitFor()
    await t.page.close()
  })

  it('shows an unavailable mod page with its notice and no version', async () => {
    const t = await openMods({ modrinth_project: { hold: true } })
    await t.page.getByRole('button', { name: 'Ouvrir la page de Iris' }).click()
    await t.page.getByRole('heading', { name: 'Iris', level: 1 }).waitFor()
    await t.page.getByText('Pas encore disponible pour Minecraft 1.21.4.').waitFor()
    expect(await t.page.getByRole('switch').isDisabled()).toBe(true)
    expect(await t.page.getByText('1.0.0').count()).toBe(0)
    await t.page.close()
  })
})

describe('personal mods', () => {
  const LIST = [
    personalMod('fine.jar', { version: '2.1', source: 'Modrinth' }),
    personalMod('old.jar', { status: { kind: 'update', builtFor: '1.20.1', version: '3.0' }, projectId: 'p-old' }),
    personalMod('forge.jar', { status: { kind: 'loader', loader: 'Forge' } }),
  ]

  it('lists the mods with their status texts, summary and counts', async () => {
    const t = await openMods({ list_personal_mods: { value: LIST } })
    await tab(t, 'Mes mods').click()
    await t.page.getByText('3 mods · 2 ne peuvent pas être chargés en 1.21.4').waitFor()
    await t.page.getByText('Prévu pour Minecraft 1.20.1. Une version pour 1.21.4 existe : 3.0.').waitFor()
    await t.page.getByText('Mod Forge : le Tavrin Launcher utilise Fabric, il ne se chargera pas.').waitFor()
    expect(await tab(t, 'Mes mods').textContent()).toBe('Mes mods1')
    // A mod with an update offered does not load: its switch is off and disabled.
    const old = t.page.getByRole('switch', { name: 'old' })
    expect(await old.getAttribute('aria-checked')).toBe('false')
    expect(await old.isDisabled()).toBe(true)
    // The source, or the file name when there is none.
    await t.page.getByText('Modrinth', { exact: true }).waitFor()
    await t.page.getByText('forge.jar', { exact: true }).waitFor()
    // Only a mod with a project opens a page; a click on the name of another toggles it.
    expect(await t.page.getByRole('button', { name: 'Ouvrir la page de old' }).count()).toBe(1)
    expect(await t.page.getByRole('button', { name: 'Ouvrir la page de fine' }).count()).toBe(0)
    await t.page.getByText('fine', { exact: true }).click()
    await expect.poll(() => t.calls('set_personal_mod_enabled')).toMatchObject([{ args: { id: 'fine.jar', enabled: false } }])
    await t.page.close()
  })

  it('keeps a failed switch in its new place and shows the failure', async () => {
    const t = await openMods({
      list_personal_mods: { value: [personalMod('fine.jar')] },
      set_personal_mod_enabled: { error: 'Impossible d’enregistrer launcher.json.' },
    })
    await tab(t, 'Mes mods').click()
    await t.page.getByRole('switch', { name: 'fine' }).click()
    await t.page.getByRole('alert').getByText('Impossible d’enregistrer launcher.json.').waitFor()
    expect(await t.page.getByRole('switch', { name: 'fine' }).getAttribute('aria-checked')).toBe('false')
    expect(await t.count('list_personal_mods')).toBe(1)
    await t.page.close()
  })

  it('reads 0 mod and 1 mod in the singular', async () => {
    const t = await openMods({
      list_personal_mods: [{ value: [] }, { value: [personalMod('old.jar', { status: { kind: 'outdated', builtFor: '1.20' } })] }],
    })
    await tab(t, 'Mes mods').click()
    await t.page.getByText('0 mod', { exact: true }).waitFor()
    await t.page.getByText('Aucun mod personnel').waitFor()
    await nav(t, 'Accueil').click()
    await nav(t, 'Mods').click()
    await t.page.getByText('1 mod · 1 ne peut pas être chargé en 1.21.4').waitFor()
    await t.page.close()
  })

  it('adds picked files one after another, joins the failures, and reloads anyway', async () => {
    const t = await openMods({
      list_personal_mods: { value: [] },
      add_personal_mod: [{ hold: true }, { error: '« b.jar » n’est pas un mod Minecraft (.jar).' }],
    })
    await tab(t, 'Mes mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(1)
    await t.page.locator('input[type=file]').setInputFiles([
      { name: 'été à.jar', mimeType: 'application/java-archive', buffer: Buffer.from([1, 2, 3]) },
      { name: 'b.jar', mimeType: 'application/java-archive', buffer: Buffer.from([4]) },
    ])
    await expect.poll(() => t.count('add_personal_mod')).toBe(1)
    // The second waits for the first.
    await t.settleTasks()
    expect(await t.count('add_personal_mod')).toBe(1)
    await t.settle('add_personal_mod', { error: 'Erreur disque : plein.' })
    await t.page.getByRole('alert').getByText('Erreur disque : plein. « b.jar » n’est pas un mod Minecraft (.jar).', { exact: true }).waitFor()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    const calls = await t.calls('add_personal_mod')
    expect(calls.map((c) => [c.headers['x-filename'], c.args.bytes])).toEqual([
      [encodeURIComponent('été à.jar'), [1, 2, 3]],
      ['b.jar', [4]],
    ])
    // The same file can be chosen again.
    expect(await t.page.locator('input[type=file]').inputValue()).toBe('')
    await t.page.close()
  })

  it('adds only the dropped files whose names end in .jar', async () => {
    const t = await openMods({ list_personal_mods: { value: [] }, add_personal_mod: { value: null } })
    await tab(t, 'Mes mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(1)
    const drag = (type: 'dragover' | 'drop', names: string[]) =>
      t.page.evaluate(
        ([kind, list]) => {
          const zone = document.querySelector('[role=tabpanel] > div')!
          const data = new DataTransfer()
          for (const n of list as string[]) data.items.add(new File(['x'], n))
          zone.dispatchEvent(new DragEvent(kind as string, { bubbles: true, cancelable: true, dataTransfer: data }))
        },
        [type, names] as const,
      )
    const lit = t.page.locator('.border-dashed.border-accent')
    await drag('dragover', ['a.jar'])
    await lit.waitFor()
    await drag('drop', ['a.jar', 'B.JAR', 'c.jar'])
    await expect.poll(() => lit.count()).toBe(0)
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    expect((await t.calls('add_personal_mod')).map((c) => c.headers['x-filename'])).toEqual(['a.jar', 'c.jar'])
    // Nothing to add: no call and no reload.
    await drag('drop', ['notes.txt'])
    await t.settleTasks()
    expect(await t.count('add_personal_mod')).toBe(2)
    expect(await t.count('list_personal_mods')).toBe(2)
    await t.page.close()
  })

  it('reloads after an update or a removal that succeeds, not after one that fails', async () => {
    const t = await openMods({
      list_personal_mods: { value: LIST },
      update_personal_mod: [{ value: null }, { error: 'Aucune mise à jour disponible.' }],
      remove_personal_mod: [{ error: 'Suppression impossible.' }, { value: null }],
    })
    await tab(t, 'Mes mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(1)
    const update = t.page.getByRole('button', { name: 'Mettre à jour' })
    await update.click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    await update.click()
    await t.page.getByRole('alert').getByText('Aucune mise à jour disponible.').waitFor()
    await t.page.getByRole('button', { name: 'Retirer forge' }).click()
    await t.page.getByRole('alert').getByText('Suppression impossible.').waitFor()
    await t.page.getByRole('button', { name: 'Retirer forge' }).click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(3)
    expect((await t.calls('update_personal_mod')).map((c) => c.args)).toEqual([{ id: 'old.jar' }, { id: 'old.jar' }])
    expect((await t.calls('remove_personal_mod')).map((c) => c.args)).toEqual([{ id: 'forge.jar' }, { id: 'forge.jar' }])
    await t.page.close()
  })

  it('keeps a removed mod out when a listing sent before the removal answers last', async () => {
    const t = await openMods({
      list_personal_mods: [{ value: LIST }, { hold: true }, { value: LIST.slice(0, 2) }],
      remove_personal_mod: { value: null },
    })
    await tab(t, 'Mes mods').click()
    const remove = t.page.getByRole('button', { name: 'Retirer forge' })
    await remove.waitFor()
    // Coming back to the tab lists again; that listing is still running when forge is removed.
    await nav(t, 'Accueil').click()
    await nav(t, 'Mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    await remove.click()
    await expect.poll(() => remove.count()).toBe(0)
    await t.settle('list_personal_mods', { value: LIST })
    await t.settleTasks()
    expect(await remove.count()).toBe(0)
    expect(await t.page.getByText('2 mods · 1 ne peut pas être chargé en 1.21.4', { exact: true }).count()).toBe(1)
    await t.page.close()
  })

  it('keeps a switch in its new place when a listing sent before it answers last', async () => {
    const t = await openMods({
      list_personal_mods: [{ value: LIST }, { hold: true }, { value: LIST }],
      set_personal_mod_enabled: { value: null },
    })
    await tab(t, 'Mes mods').click()
    const fine = t.page.getByRole('switch', { name: 'fine' })
    await fine.waitFor()
    await nav(t, 'Accueil').click()
    await nav(t, 'Mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    // Switched off while the launcher still lists (from the state before the switch).
    await fine.click()
    expect(await fine.getAttribute('aria-checked')).toBe('false')
    await t.settle('list_personal_mods', { value: LIST })
    await t.settleTasks()
    expect(await fine.getAttribute('aria-checked')).toBe('false')
    expect(await tab(t, 'Mes mods').textContent()).toBe('Mes mods0')
    // A listing sent after the switch is taken as it comes.
    await nav(t, 'Accueil').click()
    await nav(t, 'Mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(3)
    await expect.poll(() => fine.getAttribute('aria-checked')).toBe('true')
    await t.page.close()
  })

  it('removing from the mod page closes it before the reload answers', async () => {
    const t = await openMods({
      list_personal_mods: [{ value: LIST }, { hold: true }],
      modrinth_project: { value: { ...PROJECT, id: 'p-old', slug: 'old' } },
      remove_personal_mod: { value: null },
    })
    await tab(t, 'Mes mods').click()
    await t.page.getByRole('button', { name: 'Ouvrir la page de old' }).click()
    await t.page.getByRole('heading', { name: 'old', level: 1 }).waitFor()
    expect((await t.calls('modrinth_project'))[0].args).toEqual({ project: 'p-old' })
    await t.page.getByText('Prévu pour Minecraft 1.20.1. Une version pour 1.21.4 existe : 3.0.').waitFor()
    expect(await t.page.getByRole('switch').isDisabled()).toBe(true)
    // Modrinth's description is the summary of a personal mod.
    await t.page.getByText('Un moteur de rendu moderne.').waitFor()
    await t.page.getByRole('button', { name: 'Retirer', exact: true }).click()
    await t.page.getByRole('tablist', { name: 'Mods' }).waitFor()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    expect((await t.calls('remove_personal_mod'))[0].args).toEqual({ id: 'old.jar' })
    await t.page.close()
  })

  // An update may give the file a new name: the open page follows the project to it; a mod
  // that the reload no longer lists closes its page back to the list it was opened from.
  it.each([
    ['follows a renamed mod to its new name', [personalMod('old-3.0.jar', { name: 'old', version: '3.0', projectId: 'p-old' })]],
    ['closes when the mod is gone', [personalMod('fine.jar')]],
  ])('after "Mettre à jour", the mod page %s', async (what, reloaded) => {
    const t = await openMods({
      list_personal_mods: [{ value: LIST }, { value: reloaded }],
      modrinth_project: { value: { ...PROJECT, id: 'p-old', slug: 'old' } },
      update_personal_mod: { value: null },
      set_personal_mod_enabled: { value: null },
    })
    await tab(t, 'Mes mods').click()
    await t.page.getByRole('button', { name: 'Ouvrir la page de old' }).click()
    await t.page.getByRole('heading', { name: 'old', level: 1 }).waitFor()
    await t.page.getByRole('button', { name: 'Mettre à jour' }).click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    if (what.startsWith('follows')) {
      await t.page.getByRole('complementary').getByText('3.0', { exact: true }).waitFor()
      expect(await t.page.getByRole('heading', { name: 'old', level: 1 }).count()).toBe(1)
      expect(await t.page.getByRole('button', { name: 'Mettre à jour' }).count()).toBe(0)
      // The same project: the page is not loaded again, and its switch acts on the new file.
      expect(await t.count('modrinth_project')).toBe(1)
      await t.page.getByRole('switch').click()
      await expect.poll(() => t.calls('set_personal_mod_enabled')).toMatchObject([{ args: { id: 'old-3.0.jar', enabled: false } }])
    } else {
      await t.page.getByRole('tablist', { name: 'Mods' }).waitFor()
      expect(await tab(t, 'Mes mods').getAttribute('aria-selected')).toBe('true')
      await t.page.getByText('1 mod', { exact: true }).waitFor()
    }
    await t.page.close()
  })

  it('pressing "Mods" in the side navigation closes an open page and shows the list', async () => {
    const t = await openMods({ list_personal_mods: { value: LIST }, modrinth_project: { hold: true } })
    await tab(t, 'Mes mods').click()
    await t.page.getByRole('button', { name: 'Ouvrir la page de old' }).click()
    await t.page.getByRole('heading', { name: 'old', level: 1 }).waitFor()
    await nav(t, 'Mods').click()
    await t.page.getByRole('tablist', { name: 'Mods' }).waitFor()
    expect(await tab(t, 'Mes mods').getAttribute('aria-selected')).toBe('true')
    expect(await t.page.getByRole('heading', { name: 'old', level: 1 }).count()).toBe(0)
    await t.page.close()
  })

  it('coming back to the tab reloads and shows the lists in the chosen view', async () => {
    const t = await openMods({ list_personal_mods: { value: LIST }, modrinth_project: { hold: true } })
    await tab(t, 'Mes mods').click()
    await t.page.getByRole('button', { name: 'Ouvrir la page de old' }).click()
    await t.page.getByText('Chargement de la page Modrinth…').waitFor()
    await nav(t, 'Accueil').click()
    await nav(t, 'Mods').click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    expect(await tab(t, 'Mes mods').getAttribute('aria-selected')).toBe('true')
    await t.page.getByText('3 mods · 2 ne peuvent pas être chargés en 1.21.4').waitFor()
    // The page that was left drops its late answer without a trace.
    await t.settle('modrinth_project', { value: PROJECT })
    await t.settleTasks()
    expect(await t.page.getByRole('heading', { name: 'Sodium' }).count()).toBe(0)
    await t.page.close()
  })
})

describe('mod page', () => {
  async function openProject(script: Script) {
    const t = await openMods(script)
    await t.page.getByRole('button', { name: 'Ouvrir la page de Sodium' }).click()
    await t.page.getByRole('heading', { name: 'Sodium', level: 1 }).waitFor()
    return t
  }

  it('shows the facts, licence, gallery and side links', async () => {
    const t = await openProject({ modrinth_project: { value: PROJECT } })
    await t.page.getByText('par jellysquid3').waitFor()
    await t.page.getByText('5,6\u00a0M téléchargements').waitFor()
    const facts = t.page.locator('dl')
    expect(await facts.locator('dt').allTextContents()).toEqual(['Version installée', 'Licence', 'Mis à jour'])
    expect(await facts.locator('dd').allTextContents()).toEqual(['1.0.0', 'All Rights Reserved', '1 décembre 2026'])
    // The gallery shows the raw image of the selected entry and its caption.
    const images = t.page.getByRole('region', { name: 'Images' })
    expect(await images.locator('figure img').getAttribute('src')).toBe('https://cdn.example/1-raw.png')
    await images.locator('figcaption').getByText('Première').waitFor()
    await images.getByRole('button', { name: 'Image 2' }).click()
    expect(await images.locator('figure img').getAttribute('src')).toBe('https://cdn.example/2.png')
    expect(await images.getByRole('button', { name: 'Image 2' }).getAttribute('aria-pressed')).toBe('true')
    expect(await images.locator('figcaption').count()).toBe(0)
    const links = t.page.locator('aside').getByRole('button')
    expect(await links.allTextContents()).toEqual(['Page Modrinth', 'Code source', 'Discord'])
    await links.first().click()
    await t.page.locator('aside').getByRole('button', { name: 'Discord' }).click()
    await expect.poll(() => openedUrls(t)).toEqual(['https://modrinth.com/mod/sodium', 'https://discord.gg/sodium'])
    await t.page.close()
  })

  it.each([
    [{ id: 'MIT', name: '' }, 'MIT'],
    [{ id: 'MIT', name: 'MIT License' }, 'MIT License'],
    [{ id: 'LicenseRef-', name: '' }, null],
    [null, null],
  ])('licence %j shows %s', async (license, text) => {
    const t = await openProject({ modrinth_project: { value: { ...PROJECT, license, gallery: [PROJECT.gallery[0]] } } })
    await t.page.getByText('Mis à jour').waitFor()
    const labels = await t.page.locator('dl dt').allTextContents()
    expect(labels.includes('Licence')).toBe(text !== null)
    if (text) await t.page.locator('dl dd').getByText(text, { exact: true }).waitFor()
    // A single image has no thumbnails.
    expect(await t.page.getByRole('region', { name: 'Images' }).getByRole('button').count()).toBe(0)
    await t.page.close()
  })

  it('opens only primary clicks on web links of the description, through the opener', async () => {
    const t = await openProject({ modrinth_project: { value: PROJECT } })
    const prose = t.page.locator('.prose')
    await prose.getByText('le dépôt').waitFor()
    const before = t.page.url()
    await prose.getByText('le dépôt').click({ button: 'middle' })
    await prose.getByText('écrire').click()
    await prose.getByText('installer').click()
    await prose.getByText('wiki').click()
    await t.settleTasks()
    expect(await openedUrls(t)).toEqual([])
    // A click on an element inside a link opens the link.
    await prose.getByText('gras').click()
    await prose.getByText('le dépôt').click()
    await expect.poll(() => openedUrls(t)).toEqual(['https://example.org/x', 'https://github.com/sodium'])
    expect(t.page.url()).toBe(before)
    expect(t.page.context().pages()).toHaveLength(1)
    await t.page.close()
  })

  it('shows a failed load with a retry, and ignores the answer of a replaced load', async () => {
    const t = await openProject({ modrinth_project: [{ error: 'Erreur réseau : 503' }, { hold: true }] })
    await t.page.getByText('Impossible de charger la page Modrinth de ce mod : Erreur réseau : 503').waitFor()
    // The caller's parts stay.
    await t.page.getByText('Le mod sodium.').waitFor()
    expect(await t.page.locator('aside').count()).toBe(0)
    await t.page.getByRole('button', { name: 'Réessayer' }).click()
    await t.page.getByText('Chargement de la page Modrinth…').waitFor()
    expect(await t.page.getByRole('region', { name: 'Images' }).getAttribute('aria-busy')).toBe('true')
    await t.settle('modrinth_project', { value: PROJECT })
    await t.page.getByText('par jellysquid3').waitFor()
    expect((await t.calls('modrinth_project')).map((c) => c.args.project)).toEqual(['sodium', 'sodium'])
    await t.page.close()
  })
})

describe('search dialog', () => {
  async function openDialog(script: Script, options: { paused?: boolean } = { paused: true }) {
    const t = await openMods({ list_personal_mods: { value: [] }, ...script }, options)
    await tab(t, 'Mes mods').click()
    await t.page.getByRole('button', { name: 'Rechercher un mod' }).click()
    const dialog = t.page.getByRole('dialog', { name: 'Rechercher un mod' })
    await dialog.waitFor()
    // The empty query's search waits for a 0 ms timer.
    if (options.paused) await t.page.clock.runFor(1)
    return { t, dialog }
  }
  const page = (from: number, count: number, total: number) => ({
    value: { hits: Array.from({ length: count }, (_, i) => hit(from + i)), totalHits: total },
  })

  it('searches at once when opened, then 300 ms after the last letter, and at once when cleared', async () => {
    const { t, dialog } = await openDialog({ search_modrinth: page(1, 2, 2) })
    await expect.poll(() => t.count('search_modrinth')).toBe(1)
    const field = dialog.getByRole('searchbox', { name: 'Rechercher un mod' })
    expect(await field.evaluate((e) => e === document.activeElement)).toBe(true)
    expect(await field.getAttribute('placeholder')).toBe('Minimap, zoom, HUD…')
    await dialog.getByText('Mod 2').waitFor()
    await field.pressSequentially('map')
    await t.page.clock.runFor(299)
    expect(await t.count('search_modrinth')).toBe(1)
    await t.page.clock.runFor(1)
    await expect.poll(() => t.count('search_modrinth')).toBe(2)
    await field.fill('')
    await t.page.clock.runFor(1)
    await expect.poll(() => t.count('search_modrinth')).toBe(3)
    const calls = await t.calls('search_modrinth')
    expect(calls.map((c) => c.args)).toEqual([
      { query: '', offset: 0 },
      { query: 'map', offset: 0 },
      { query: '', offset: 0 },
    ])
    expect(calls[1].at - calls[0].at).toBeGreaterThanOrEqual(300)
    await t.page.close()
  })

  it('drops an answer that a newer query overtook and stays busy for the newer one', async () => {
    const { t, dialog } = await openDialog({ search_modrinth: { hold: true } })
    await expect.poll(() => t.count('search_modrinth')).toBe(1)
    await dialog.getByRole('searchbox').fill('zoom')
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('search_modrinth')).toBe(2)
    await t.settle('search_modrinth', page(1, 1, 1))
    await t.settleTasks()
    expect(await dialog.getByText('Mod 1').count()).toBe(0)
    await dialog.getByText('Recherche…').waitFor()
    await t.settle('search_modrinth', { value: { hits: [hit(9, { title: 'Zoomify', downloads: 999 })], totalHits: 1 } })
    await dialog.getByText('Zoomify').waitFor()
    await dialog.getByText('999 téléchargements').waitFor()
    expect(await dialog.getByText('Recherche…').count()).toBe(0)
    await t.page.close()
  })

  it('pages through 45 hits with "Voir plus" twice', async () => {
    const { t, dialog } = await openDialog({ search_modrinth: [page(1, 20, 45), page(21, 20, 45), page(41, 5, 45)] })
    const more = dialog.getByRole('button', { name: 'Voir plus' })
    await more.click()
    await dialog.getByText('Mod 40', { exact: true }).waitFor()
    await more.click()
    await dialog.getByText('Mod 45', { exact: true }).waitFor()
    expect(await dialog.getByRole('button', { name: /^Installer / }).count()).toBe(45)
    expect(await more.count()).toBe(0)
    expect((await t.calls('search_modrinth')).map((c) => c.args.offset)).toEqual([0, 20, 40])
    await t.page.close()
  })

  it('replaces the list by the text of a failed "Voir plus", and shows an empty result', async () => {
    const { t, dialog } = await openDialog({
      search_modrinth: [page(1, 20, 45), { error: 'Erreur réseau : délai dépassé' }, { value: { hits: [], totalHits: 0 } }],
    })
    await dialog.getByRole('button', { name: 'Voir plus' }).click()
    await dialog.getByText('Erreur réseau : délai dépassé').waitFor()
    expect(await dialog.getByText('Mod 1', { exact: true }).count()).toBe(0)
    await dialog.getByRole('searchbox').fill('rien')
    await t.page.clock.runFor(300)
    await dialog.getByText('Aucun mod trouvé pour Minecraft 1.21.4.').waitFor()
    await t.page.close()
  })

  it('installs a hit, keeps the spinner until the reload answers, then shows "Installé"', async () => {
    const { t, dialog } = await openDialog(
      {
        list_personal_mods: [{ value: [personalMod('had.jar', { projectId: 'p2' })] }, { hold: true }],
        search_modrinth: page(1, 3, 3),
        install_modrinth_mod: [{ value: null }, { error: 'Aucune version compatible de « Mod 3 ».' }],
      },
      { paused: false },
    )
    // Already among the personal mods.
    await dialog.getByText('Installé').waitFor()
    expect(await dialog.getByRole('button', { name: 'Installer Mod 2' }).count()).toBe(0)
    await dialog.getByRole('button', { name: 'Installer Mod 1' }).click()
    await expect.poll(() => t.count('list_personal_mods')).toBe(2)
    const busy = dialog.getByRole('button', { name: 'Installer Mod 1' })
    expect(await busy.textContent()).toBe('Installation…')
    expect(await busy.isDisabled()).toBe(true)
    // Another hit can be installed meanwhile; its failure stays on its own row.
    await dialog.getByRole('button', { name: 'Installer Mod 3' }).click()
    await dialog.getByText('Aucune version compatible de « Mod 3 ».').waitFor()
    expect(await t.page.getByRole('alert').count()).toBe(0)
    expect(await dialog.getByRole('button', { name: 'Installer Mod 3' }).isEnabled()).toBe(true)
    await t.settle('list_personal_mods', {
      value: [personalMod('had.jar', { projectId: 'p2' }), personalMod('one.jar', { projectId: 'p1' })],
    })
    await expect.poll(() => dialog.getByText('Installé').count()).toBe(2)
    expect((await t.calls('install_modrinth_mod')).map((c) => c.args)).toEqual([{ project: 'p1' }, { project: 'p3' }])
    await t.page.close()
  })

  it('keeps its query and result when closed, and searches the kept query again on reopening', async () => {
    const { t, dialog } = await openDialog({ search_modrinth: { value: { hits: [hit(1)], totalHits: 1 } } })
    await dialog.getByRole('searchbox').fill('map')
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('search_modrinth')).toBe(2)
    await t.page.keyboard.press('Escape')
    await expect.poll(() => t.page.getByRole('dialog').count()).toBe(0)
    await t.page.getByRole('button', { name: 'Rechercher un mod' }).click()
    await dialog.waitFor()
    expect(await dialog.getByRole('searchbox').inputValue()).toBe('map')
    await dialog.getByText('Mod 1').waitFor()
    await t.page.clock.runFor(300)
    await expect.poll(() => t.count('search_modrinth')).toBe(3)
    expect((await t.calls('search_modrinth'))[2].args).toEqual({ query: 'map', offset: 0 })
    await dialog.getByRole('button', { name: 'Fermer' }).click()
    await expect.poll(() => t.page.getByRole('dialog').count()).toBe(0)
    await t.page.close()
  })
})
