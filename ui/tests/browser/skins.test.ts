// The skins screen: the flat front view drawn pixel by pixel, the library (add, rename,
// remove), wearing a skin and the editor, on the built page with the mock bridge.
import type { Browser, Locator } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium, openPage, PROFILE, SETTINGS, stored, type PageUnderTest, type Script } from './harness'
import { dataUrl, encodePng, type Pixel } from './png'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

// Every texture pixel says where it comes from: red = 4x, green = 4y. The front faces of
// the outer layer are see-through but for their top-left pixel, so both layers show.
const OUTER_FRONTS = [
  [40, 8, 8, 8],
  [20, 36, 8, 12],
  [44, 36, 4, 12],
  [52, 52, 4, 12],
  [4, 36, 4, 12],
  [4, 52, 4, 12],
]
function codedTexture(height: 32 | 64) {
  return encodePng(64, height, (x, y): Pixel => {
    const outer = OUTER_FRONTS.find(([sx, sy, w, h]) => x >= sx && x < sx + w && y >= sy && y < sy + h)
    if (outer && (x !== outer[0] || y !== outer[1])) return [0, 0, 0, 0]
    return [x * 4, y * 4, 255, 255]
  })
}
const CLASSIC = dataUrl(codedTexture(64))
const LEGACY = dataUrl(codedTexture(32))

const entry = (id: string, name: string, texture: string, model = 'classic') => ({ id, name, model, texture })
const LIBRARY = [
  entry('a1b2c3d4e5f60718', 'Classique', CLASSIC),
  entry('b1b2c3d4e5f60718', 'Fin', CLASSIC, 'slim'),
  entry('c1b2c3d4e5f60718', 'Ancien', LEGACY),
]
const DEFAULTS = [entry('default-steve', 'Steve', CLASSIC), entry('default-alex', 'Alex', CLASSIC, 'slim')]
const CAPE = dataUrl(encodePng(64, 32, (x, y): Pixel => [x * 4, y * 8, 0, 255]))
const CAPED = {
  ...PROFILE,
  skin: { url: CLASSIC, model: 'classic' },
  capes: [
    { id: 'cape-migrator', name: 'Migrateur', url: CAPE, active: true },
    { id: 'cape-vanilla', name: 'Vanilla', url: CAPE, active: false },
  ],
}

// A still 3D model: these tests are about the library, and a software renderer painting
// every frame would only slow them down.
async function openSkins(script: Script = {}) {
  const t = await openPage(browser, {
    list_skins: { value: { library: LIBRARY, defaults: DEFAULTS } },
    get_stored: { value: stored({ settings: { ...SETTINGS, animatedSkin: false } }) },
    ...script,
  })
  await t.page.getByRole('button', { name: 'Skins' }).click()
  await t.page.getByRole('heading', { name: 'Mes skins' }).waitFor()
  return t
}

// The source pixel (x, y) of the texture shown at canvas pixel (cx, cy), or null where the
// canvas is see-through.
async function frontPixels(canvas: Locator, scale: number, points: [number, number][]) {
  await expect
    .poll(() => canvas.evaluate((c: HTMLCanvasElement) => c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0)))
    .toBe(true)
  return canvas.evaluate(
    (c: HTMLCanvasElement, [s, pts]) => {
      const ctx = c.getContext('2d')!
      return (pts as [number, number][]).map(([x, y]) => {
        const [r, g, b, a] = ctx.getImageData(x * (s as number) + 1, y * (s as number) + 1, 1, 1).data
        if (a === 0) return null
        return b === 255 && a === 255 ? [r / 4, g / 4] : ['odd', r, g, b, a]
      })
    },
    [scale, points] as const,
  )
}

type Expect = [cx: number, cy: number, source: [number, number] | null]
async function checkFront(canvas: Locator, scale: number, table: Expect[]) {
  const got = await frontPixels(canvas, scale, table.map(([x, y]) => [x, y]))
  expect(got).toEqual(table.map(([, , source]) => source))
}

describe('flat front view', () => {
  it('draws the classic, slim and 64×32 layouts from the texture, layer over layer', async () => {
    const t = await openSkins()
    const card = (name: string) => t.page.getByRole('button', { name, exact: true }).locator('canvas')
    expect(await card('Classique').evaluate((c: HTMLCanvasElement) => [c.width, c.height, c.style.width])).toEqual([64, 128, '64px'])

    await checkFront(card('Classique'), 4, [
      [4, 0, [40, 8]], // hat over the head
      [5, 0, [9, 8]],
      [11, 7, [15, 15]],
      [4, 8, [20, 36]], // jacket over the body
      [5, 9, [21, 21]],
      [0, 8, [44, 36]], // right sleeve over the right arm, on the viewer's left
      [1, 9, [45, 21]],
      [3, 19, [47, 31]],
      [12, 8, [52, 52]], // left sleeve over the left arm
      [13, 9, [37, 53]],
      [15, 19, [39, 63]],
      [4, 20, [4, 36]], // trouser legs over the legs
      [5, 21, [5, 21]],
      [8, 20, [4, 52]],
      [9, 21, [21, 53]],
      [11, 31, [23, 63]],
      [0, 0, null],
      [15, 7, null],
      [0, 20, null],
    ])

    await checkFront(card('Fin'), 4, [
      [0, 8, null], // three-pixel arms
      [1, 8, [44, 36]],
      [2, 9, [45, 21]],
      [3, 19, [46, 31]],
      [12, 8, [52, 52]],
      [14, 19, [38, 63]],
      [15, 8, null],
      [5, 9, [21, 21]],
    ])

    await checkFront(card('Ancien'), 4, [
      [4, 0, [40, 8]], // the hat is still drawn
      [5, 0, [9, 8]],
      [4, 8, [20, 20]], // no jacket
      [0, 8, [44, 20]], // no sleeve
      [3, 8, [47, 20]],
      [12, 8, [47, 20]], // the left arm is the right one mirrored
      [15, 8, [44, 20]],
      [13, 9, [46, 21]],
      [4, 20, [4, 20]],
      [8, 20, [7, 20]], // and so is the left leg
      [11, 31, [4, 31]],
    ])
    await t.page.close()
  })
})

async function statusLine(t: PageUnderTest) {
  return t.page.locator('[role="alert"], [role="status"]').first()
}

describe('the library', () => {
  it('adds a picked file as classic under its name, then lists again; a dropped file too', async () => {
    const png = codedTexture(64)
    const added = entry('d1b2c3d4e5f60718', 'Mon skin', dataUrl(png))
    const t = await openSkins({
      add_skin: { value: added },
      list_skins: [
        { value: { library: LIBRARY, defaults: DEFAULTS } },
        { value: { library: [...LIBRARY, added], defaults: DEFAULTS } },
      ],
    })
    await t.page.locator('input[type="file"]').setInputFiles({ name: 'Mon skin.png', mimeType: 'image/png', buffer: png })
    await t.page.getByRole('button', { name: 'Mon skin', exact: true }).waitFor()
    const [call] = await t.calls('add_skin')
    expect(call.args.name).toBe('Mon skin.png')
    expect(call.args.model).toBe('classic')
    expect(call.args.bytes).toEqual([...png])
    expect(await t.count('list_skins')).toBe(2)
    expect(await t.page.locator('input[type="file"]').inputValue()).toBe('')

    // Dropping takes the first file, whatever its type.
    const tile = t.page.getByRole('button', { name: /Ajouter un skin/ })
    const transfer = await t.page.evaluateHandle(() => {
      const dt = new DataTransfer()
      dt.items.add(new File([new Uint8Array([1, 2, 3])], 'glissé.txt', { type: 'text/plain' }))
      dt.items.add(new File([new Uint8Array([4])], 'second.png', { type: 'image/png' }))
      return dt
    })
    await tile.dispatchEvent('dragover', { dataTransfer: transfer })
    await expect.poll(() => tile.getAttribute('class')).toContain('border-accent')
    await tile.dispatchEvent('drop', { dataTransfer: transfer })
    await expect.poll(() => t.count('add_skin')).toBe(2)
    const dropped = (await t.calls('add_skin'))[1].args
    expect([dropped.name, dropped.bytes]).toEqual(['glissé.txt', [1, 2, 3]])
    await t.page.close()
  })

  it('keeps an added skin when the start-up listing, sent before it, answers last', async () => {
    const png = codedTexture(64)
    const added = entry('d1b2c3d4e5f60718', 'Mon skin', dataUrl(png))
    const t = await openSkins({
      add_skin: { value: added },
      list_skins: [{ hold: true }, { value: { library: [...LIBRARY, added], defaults: DEFAULTS } }],
    })
    await t.page.locator('input[type="file"]').setInputFiles({ name: 'Mon skin.png', mimeType: 'image/png', buffer: png })
    const mine = t.page.getByRole('button', { name: 'Mon skin', exact: true })
    await mine.waitFor()
    await t.settle('list_skins', { value: { library: LIBRARY, defaults: DEFAULTS } })
    await t.settleTasks()
    expect(await mine.count()).toBe(1)
    await t.page.close()
  })

  it('shows a refused image in the error line byte for byte, and a later success clears it', async () => {
    const text = "L'image doit être un PNG de 64\u00d764 ou 64\u00d732 pixels\u00a0: « Mon skin » refusé."
    const t = await openSkins({ add_skin: [{ error: text }, { value: LIBRARY[0] }] })
    const file = t.page.locator('input[type="file"]')
    await file.setInputFiles({ name: 'Mon skin.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') })
    const alert = t.page.getByRole('alert')
    await alert.waitFor()
    expect(await alert.textContent()).toBe(text)
    expect(await alert.evaluate((e) => getComputedStyle(e).color)).toBe('rgb(255, 179, 176)')
    // Nothing in the toast.
    expect(await t.page.getByRole('alert').count()).toBe(1)
    await file.setInputFiles({ name: 'Autre.png', mimeType: 'image/png', buffer: codedTexture(64) })
    await expect.poll(() => t.page.getByRole('alert').count()).toBe(0)
    await t.page.close()
  })

  it('renames in place, and sends nothing for blanks, the same name or Escape', async () => {
    const t = await openSkins({ rename_skin: { value: 'Nouveau' } })
    const rename = () => t.page.getByRole('button', { name: 'Renommer Classique' }).click()
    const field = t.page.getByRole('textbox', { name: 'Nouveau nom pour Classique' })

    await rename()
    expect(await field.evaluate((e: HTMLInputElement) => [e.selectionStart, e.selectionEnd, document.activeElement === e])).toEqual([0, 9, true])
    expect(await field.getAttribute('maxlength')).toBe('32')
    expect(await t.page.getByRole('button', { name: 'Retirer Classique' }).count()).toBe(0)
    await field.fill('   ')
    await field.press('Enter')
    await rename()
    await field.fill('Classique')
    await field.press('Enter')
    await rename()
    await field.fill('Autre chose')
    await field.press('Escape')
    await t.page.getByRole('button', { name: 'Classique', exact: true }).waitFor()
    expect(await t.count('rename_skin')).toBe(0)

    await rename()
    await field.fill('  Nouveau.png ')
    await field.press('Enter')
    await t.page.getByRole('button', { name: 'Nouveau', exact: true }).waitFor()
    expect((await t.calls('rename_skin'))[0].args).toEqual({ id: 'a1b2c3d4e5f60718', name: 'Nouveau.png' })
    expect(await t.count('list_skins')).toBe(1)

    // Leaving the field commits.
    await t.script('rename_skin', { value: 'Fin bis' })
    await t.page.getByRole('button', { name: 'Renommer Fin' }).click()
    await t.page.getByRole('textbox', { name: 'Nouveau nom pour Fin' }).fill('Fin bis')
    await t.page.getByRole('heading', { name: 'Mes skins' }).click()
    await t.page.getByRole('button', { name: 'Fin bis', exact: true }).waitFor()
    expect(await t.count('rename_skin')).toBe(2)
    await t.page.close()
  })

  it('removes without asking, then lists again', async () => {
    const t = await openSkins({
      list_skins: [{ value: { library: LIBRARY, defaults: DEFAULTS } }, { value: { library: LIBRARY.slice(1), defaults: DEFAULTS } }],
    })
    await t.page.getByRole('button', { name: 'Retirer Classique' }).click()
    await expect.poll(() => t.page.getByRole('button', { name: 'Classique', exact: true }).count()).toBe(0)
    expect((await t.calls('remove_skin'))[0].args).toEqual({ id: 'a1b2c3d4e5f60718' })
    expect(await t.count('apply_skin')).toBe(0)
    await t.page.close()
  })
})

describe('wearing a skin', () => {
  it('applies a library skin at once, keeping the active cape, and marks it worn', async () => {
    const t = await openSkins({ restore_session: { value: CAPED }, apply_skin: { hold: true } })
    const card = t.page.getByRole('button', { name: 'Fin', exact: true })
    await card.click()
    const status = await statusLine(t)
    await status.waitFor()
    expect([await status.getAttribute('role'), await status.textContent()]).toEqual(['status', 'Application de « Fin » sur ton compte…'])
    expect((await t.calls('apply_skin'))[0].args).toEqual({ texture: CLASSIC, model: 'slim', cape: 'cape-migrator' })
    expect(await card.getAttribute('aria-pressed')).toBe('true')
    const reads = await t.count('get_stored')
    await t.settle('apply_skin', { value: { ...CAPED, skin: { url: CLASSIC, model: 'slim' } } })
    await expect.poll(() => t.count('get_stored')).toBe(reads + 1)
    await expect.poll(() => t.page.locator('[role="status"]').count()).toBe(0)
    expect(await card.getAttribute('aria-pressed')).toBe('true')
    await t.page.close()
  })

  it('a failed application clears the mark and shows the text', async () => {
    const text = 'Trop de changements de skin\u00a0: réessaie dans une minute.'
    const t = await openSkins({ apply_skin: { error: text } })
    const card = t.page.getByRole('button', { name: 'Classique', exact: true })
    await card.click()
    await t.page.getByRole('alert').getByText(text, { exact: true }).waitFor()
    expect(await card.getAttribute('aria-pressed')).toBe('false')
    expect((await t.calls('apply_skin'))[0].args.cape).toBeNull()
    await t.page.close()
  })

  it('a second skin chosen while the first is applied keeps its mark and status, whatever the first did', async () => {
    const text = 'Trop de changements de skin\u00a0: réessaie dans une minute.'
    for (const first of [{ error: text }, { value: { ...PROFILE, skin: { url: CLASSIC, model: 'classic' } } }]) {
      const t = await openSkins({ apply_skin: { hold: true } })
      const classique = t.page.getByRole('button', { name: 'Classique', exact: true })
      const fin = t.page.getByRole('button', { name: 'Fin', exact: true })
      await classique.click()
      await fin.click()
      await expect.poll(() => t.count('apply_skin')).toBe(2)
      await t.settle('apply_skin', first)
      await t.settleTasks()
      const lines = t.page.locator('[role="alert"], [role="status"]')
      expect(await lines.evaluateAll((es) => es.map((e) => [e.getAttribute('role'), e.textContent]))).toEqual([
        ['status', 'Application de « Fin » sur ton compte…'],
      ])
      expect(await fin.getAttribute('aria-pressed')).toBe('true')
      await t.settle('apply_skin', { value: { ...PROFILE, skin: { url: CLASSIC, model: 'slim' } } })
      await expect.poll(() => t.page.locator('[role="status"], [role="alert"]').count()).toBe(0)
      expect([await classique.getAttribute('aria-pressed'), await fin.getAttribute('aria-pressed')]).toEqual(['false', 'true'])
      await t.page.close()
    }
  })

  it('asks before a default skin, and re-applies the worn one without asking', async () => {
    const t = await openSkins({ apply_skin: { value: { ...PROFILE, skin: { url: CLASSIC, model: 'slim' } } } })
    const alex = t.page.getByRole('button', { name: 'Alex', exact: true })
    await alex.click()
    const dialog = t.page.getByRole('dialog', { name: 'Porter « Alex » ?' })
    await dialog.waitFor()
    await dialog.getByText('Ton skin actuel sera remplacé sur ton compte Minecraft, sur Tavrin Games comme sur tous les serveurs.').waitFor()
    expect(await dialog.locator('canvas').evaluate((c: HTMLCanvasElement) => [c.width, c.height])).toEqual([80, 160])
    await dialog.getByRole('button', { name: 'Annuler' }).click()
    await expect.poll(() => dialog.count()).toBe(0)
    expect(await t.count('apply_skin')).toBe(0)

    await alex.click()
    await dialog.getByRole('button', { name: 'Porter ce skin' }).click()
    await expect.poll(() => t.count('apply_skin')).toBe(1)
    expect((await t.calls('apply_skin'))[0].args).toEqual({ texture: CLASSIC, model: 'slim', cape: null })
    await expect.poll(() => alex.getAttribute('aria-pressed')).toBe('true')
    await alex.click()
    await expect.poll(() => t.count('apply_skin')).toBe(2)
    expect(await dialog.count()).toBe(0)
    await t.page.close()
  })

  it('shows an empty box where the 3D view would be with no skin at all', async () => {
    const t = await openPage(browser, { list_skins: { value: { library: [], defaults: [] } } })
    await t.page.getByRole('button', { name: 'Skins' }).click()
    await t.page.getByRole('heading', { name: 'Mes skins' }).waitFor()
    expect(await t.page.getByRole('img', { name: 'Aperçu 3D de ton skin' }).count()).toBe(0)
    const box = t.page.locator('aside div[aria-hidden="true"]').first()
    expect(await box.evaluate((e) => [e.getBoundingClientRect().width, e.getBoundingClientRect().height])).toEqual([230, 360])
    expect(await t.page.getByRole('heading', { name: 'Skins par défaut' }).count()).toBe(0)
    await t.page.close()
  })
})

describe('the editor', () => {
  it('edits the arms and the cape of the current look and applies them; a failure keeps it open', async () => {
    const text = 'Le serveur de skins a refusé la demande (statut 400).'
    const t = await openSkins({ restore_session: { value: CAPED }, apply_skin: [{ error: text }, { hold: true }] })
    await t.page.getByRole('button', { name: 'Modifier le skin' }).click()
    const dialog = t.page.getByRole('dialog', { name: 'Modifier le skin' })
    await dialog.waitFor()
    const migrator = dialog.getByRole('radio', { name: 'Migrateur' })
    expect(await migrator.getAttribute('aria-checked')).toBe('true')
    expect(await dialog.getByRole('radio', { name: 'Classiques' }).isChecked()).toBe(true)
    const capeFace = await dialog.locator('[title="Migrateur"] span').evaluate((e) => {
      const s = (e as HTMLElement).style
      return [s.width, s.height, s.backgroundSize, s.backgroundPosition]
    })
    expect(capeFace).toEqual(['45px', '72px', '288px 144px', '-4.5px -4.5px'])

    await dialog.getByText('Fins').click()
    await dialog.getByRole('radio', { name: 'Aucune' }).click()
    await dialog.getByRole('button', { name: 'Enregistrer le skin' }).click()
    // The line is on the screen behind the modal editor, hidden from assistive technology
    // meanwhile, and in the editor beside its buttons.
    await t.page.locator('#root').getByRole('alert', { includeHidden: true }).getByText(text).waitFor()
    await dialog.getByRole('alert').getByText(text).waitFor()
    expect((await t.calls('apply_skin'))[0].args).toEqual({ texture: CLASSIC, model: 'slim', cape: null })
    expect(await dialog.isVisible()).toBe(true)
    expect(await dialog.getByRole('radio', { name: 'Fins' }).isChecked()).toBe(true)

    await dialog.getByRole('radio', { name: 'Vanilla' }).click()
    await dialog.getByRole('button', { name: 'Enregistrer le skin' }).click()
    const saving = dialog.getByRole('button', { name: 'Enregistrement…' })
    await saving.waitFor()
    expect(await saving.isDisabled()).toBe(true)
    expect((await t.calls('apply_skin'))[1].args).toEqual({ texture: CLASSIC, model: 'slim', cape: 'cape-vanilla' })
    await t.settle('apply_skin', { value: { ...CAPED, skin: { url: CLASSIC, model: 'slim' } } })
    await expect.poll(() => dialog.count()).toBe(0)
    expect(await t.page.getByRole('alert').count()).toBe(0)
    await t.page.close()
  })

  it.each([
    ['succeeds', { value: { ...CAPED, skin: { url: CLASSIC, model: 'slim' } } }],
    ['fails', { error: 'Le serveur de skins ne répond pas.' }],
  ] as const)('leaves the editor opened again alone when the save made before it %s', async (_what, reply) => {
    const t = await openSkins({ restore_session: { value: CAPED }, apply_skin: { hold: true } })
    const edit = t.page.getByRole('button', { name: 'Modifier le skin' })
    const dialog = t.page.getByRole('dialog', { name: 'Modifier le skin' })
    await edit.click()
    await dialog.getByText('Fins').click()
    await dialog.getByRole('button', { name: 'Enregistrer le skin' }).click()
    await dialog.getByRole('button', { name: 'Enregistrement…' }).waitFor()
    await dialog.getByRole('button', { name: 'Annuler' }).click()
    await expect.poll(() => dialog.count()).toBe(0)
    // A new draft, begun while the first save still runs.
    await edit.click()
    await dialog.getByRole('radio', { name: 'Vanilla' }).click()
    await t.settle('apply_skin', reply)
    await t.settleTasks()
    expect(await dialog.isVisible()).toBe(true)
    expect(await dialog.getByRole('radio', { name: 'Vanilla' }).getAttribute('aria-checked')).toBe('true')
    expect(await dialog.getByRole('alert').count()).toBe(0)
    expect(await dialog.getByRole('button', { name: 'Enregistrer le skin' }).isEnabled()).toBe(true)
    await t.page.close()
  })

  it('replaces the texture with a chosen file, and says when the account has no cape', async () => {
    const png = codedTexture(32)
    const t = await openSkins()
    await t.page.getByRole('button', { name: 'Modifier le skin' }).click()
    const dialog = t.page.getByRole('dialog', { name: 'Modifier le skin' })
    await dialog.getByText('Ce compte ne possède aucune cape.').waitFor()
    await dialog.getByText('Fichier .png de 64×64 pixels.').waitFor()
    await dialog.locator('input[type="file"]').setInputFiles({ name: 'neuf.png', mimeType: 'image/png', buffer: png })
    await dialog.getByRole('button', { name: 'Enregistrer le skin' }).click()
    await expect.poll(() => t.count('apply_skin')).toBe(1)
    expect((await t.calls('apply_skin'))[0].args).toEqual({ texture: dataUrl(png), model: 'classic', cape: null })
    await t.page.close()
  })
})
