// The 3D skin on the skins screen, read back from screenshots of its canvas: it is drawn, a
// click on the model tints it for a while, a drag turns it and pokes nothing, and a click
// beside the model does nothing. On home, how often its sway draws, and that the view
// around it paints before its scene is built.
import type { Browser, Locator } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium, openPage, PROFILE, SETTINGS, stored, type PageUnderTest } from './harness'
import { dataUrl, encodePng, type Pixel } from './png'
import { SWAY_FRAME_MS } from '../../src/components/skin/frames'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(async () => {
  await browser?.close()
})

// A plain grey skin: lit, it stays grey; tinted, red wins.
const GREY = dataUrl(encodePng(64, 64, (): Pixel => [170, 170, 170, 255]))
const PALE = dataUrl(encodePng(64, 64, (): Pixel => [200, 200, 200, 255]))

interface Census {
  model: number // pixels of the lit model (grey or tinted)
  tinted: number // of which red wins clearly
  mask: string // where the model is, coarsely, to tell a turned model
}

// Counts the canvas's pixels from a screenshot, decoded in the page.
async function census(t: PageUnderTest, canvas: Locator): Promise<Census> {
  const shot = (await canvas.screenshot()).toString('base64')
  return t.page.evaluate(async (b64) => {
    const img = new Image()
    img.src = `data:image/png;base64,${b64}`
    await img.decode()
    const c = document.createElement('canvas')
    c.width = img.width
    c.height = img.height
    const ctx = c.getContext('2d')!
    ctx.drawImage(img, 0, 0)
    const data = ctx.getImageData(0, 0, c.width, c.height).data
    const background = [data[0], data[1], data[2]]
    let model = 0
    let tinted = 0
    let mask = ''
    for (let y = 0; y < c.height; y++)
      for (let x = 0; x < c.width; x++) {
        const i = (y * c.width + x) * 4
        const [r, g, b] = [data[i], data[i + 1], data[i + 2]]
        const on = Math.abs(r - background[0]) + Math.abs(g - background[1]) + Math.abs(b - background[2]) > 30
        if (on) {
          model++
          if (r > g + 40 && r > b + 40) tinted++
        }
        if (x % 10 === 0 && y % 10 === 0) mask += on ? '#' : '.'
      }
    return { model, tinted, mask }
  }, shot)
}

async function openStill(reducedMotion = false, animatedSkin = false) {
  const t = await openPage(
    browser,
    {
      list_skins: {
        value: {
          library: [{ id: 'a1b2c3d4e5f60718', name: 'Pâle', model: 'classic', texture: PALE }],
          defaults: [{ id: 'default-steve', name: 'Steve', model: 'classic', texture: GREY }],
        },
      },
      apply_skin: { value: { ...PROFILE, skin: { url: PALE, model: 'classic' } } },
      get_stored: { value: stored({ settings: { ...SETTINGS, animatedSkin } }) },
    },
    { reducedMotion, realClock: true },
  )
  await t.page.getByRole('button', { name: 'Skins' }).click()
  const canvas = t.page.locator('aside').getByRole('img', { name: 'Aperçu 3D de ton skin' })
  await canvas.waitFor()
  // Drawn once the texture has loaded.
  await expect.poll(async () => (await census(t, canvas)).model, { timeout: 30000 }).toBeGreaterThan(2000)
  return { t, canvas }
}

describe('the 3D skin', () => {
  it.each([
    ['with the animated skin off', false, false],
    ['under the system reduced motion', true, true],
  ])('is drawn with WebGL and, %s, only flashes red for 500 ms when clicked', async (_name, reduced, animated) => {
    const { t, canvas } = await openStill(reduced, animated)
    expect(await canvas.evaluate((c: HTMLCanvasElement) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height])).toEqual([230, 360])
    const before = await census(t, canvas)
    expect(before.tinted).toBe(0)
    // The page's clock stops here, so the tint stays on until the test moves it.
    await t.page.clock.install()
    await t.page.clock.pauseAt(Date.now() + 1000)
    await canvas.click({ position: { x: 115, y: 150 } })
    await t.page.clock.runFor(450)
    const during = await census(t, canvas)
    expect(during.tinted).toBeGreaterThan(before.model / 2)
    // No shove: the model stays where it was.
    expect(during.mask).toBe(before.mask)
    await t.page.clock.runFor(100)
    await expect.poll(async () => (await census(t, canvas)).tinted).toBe(0)
    expect((await census(t, canvas)).mask).toBe(before.mask)
    await t.page.close()
  })

  it('turns on a drag and pokes nothing; a click beside the model does nothing; a new skin starts turned as at first', async () => {
    const { t, canvas } = await openStill()
    const before = await census(t, canvas)
    const box = (await canvas.boundingBox())!
    await t.page.mouse.move(box.x + 115, box.y + 150)
    await t.page.mouse.down()
    for (let i = 1; i <= 8; i++) await t.page.mouse.move(box.x + 115 + i * 10, box.y + 150)
    await t.page.mouse.up()
    await expect.poll(async () => (await census(t, canvas)).mask).not.toBe(before.mask)
    expect((await census(t, canvas)).tinted).toBe(0)

    await canvas.click({ position: { x: 5, y: 5 } })
    expect((await census(t, canvas)).tinted).toBe(0)

    // Another skin builds the model again, turned as at the start.
    await t.page.getByRole('button', { name: 'Pâle', exact: true }).click()
    await expect.poll(async () => (await census(t, canvas)).mask).toBe(before.mask)
    await t.page.close()
  })
})

// Over `ms`, the display frames and those in which the 3D canvas was drawn (its last pass, the
// anti-aliasing's full-screen quad, is the frame's one drawArrays).
function frames(t: PageUnderTest, ms: number) {
  return t.page.evaluate(async (ms) => {
    const drawn = new Set<number>()
    let frame = 0
    let counting = true
    const tick = () => {
      frame++
      if (counting) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
    const proto = WebGL2RenderingContext.prototype
    const draw = proto.drawArrays
    proto.drawArrays = function (...args: Parameters<typeof draw>) {
      drawn.add(frame)
      return draw.apply(this, args)
    }
    await new Promise((r) => setTimeout(r, ms))
    counting = false
    proto.drawArrays = draw
    return { drawn: drawn.size, shown: frame }
  }, ms)
}

describe('the sway of the 3D skin on home', () => {
  it('draws about ten frames a second, none while the skin is scrolled out of view, and goes on after', async () => {
    const t = await openPage(
      browser,
      {
        list_skins: { value: { library: [], defaults: [{ id: 'default-steve', name: 'Steve', model: 'classic', texture: GREY }] } },
      },
      { realClock: true },
    )
    const canvas = t.page.getByRole('img', { name: 'Aperçu 3D de ton skin' })
    await canvas.waitFor()
    await expect.poll(async () => (await census(t, canvas)).model, { timeout: 30000 }).toBeGreaterThan(1000)

    const swaying = await frames(t, 2000)
    expect(swaying.shown).toBeGreaterThan(60)
    expect(swaying.drawn).toBeGreaterThanOrEqual(6)
    expect(swaying.drawn).toBeLessThanOrEqual((2 * 1000) / SWAY_FRAME_MS + 2)

    // A short window: the home screen scrolls until the hero has left it.
    await t.page.setViewportSize({ width: 1100, height: 260 })
    await canvas.evaluate((c) => {
      let box = c.parentElement
      while (box && getComputedStyle(box).overflowY !== 'auto') box = box.parentElement
      box!.scrollTop = box!.scrollHeight
    })
    await expect.poll(() => canvas.evaluate((c) => c.getBoundingClientRect().bottom)).toBeLessThan(0)
    await t.page.waitForTimeout(300)
    const away = await frames(t, 1000)
    expect(away.shown).toBeGreaterThan(30)
    expect(away.drawn).toBe(0)

    await canvas.evaluate((c) => c.scrollIntoView())
    expect((await frames(t, 1000)).drawn).toBeGreaterThanOrEqual(3)
    await t.page.close()
  })
})

describe('the 3D skin as home starts', () => {
  it('builds its scene only after a frame of home has been painted with the canvas in it', async () => {
    const t = await openPage(
      browser,
      {
        list_skins: { value: { library: [], defaults: [{ id: 'default-steve', name: 'Steve', model: 'classic', texture: GREY }] } },
      },
      {
        realClock: true,
        initScript: () => {
          // Frames whose callbacks found the skin's canvas in the page (each is painted after
          // its callbacks), and how many there were when its WebGL context was asked for.
          const probe = { frames: 0, atContext: null as number | null }
          Object.assign(window, { skinProbe: probe })
          const label = 'Aperçu 3D de ton skin'
          const tick = () => {
            if (document.querySelector(`canvas[aria-label="${label}"]`)) probe.frames++
            requestAnimationFrame(tick)
          }
          requestAnimationFrame(tick)
          const proto = HTMLCanvasElement.prototype as unknown as { getContext: (...args: unknown[]) => unknown }
          const getContext = proto.getContext
          proto.getContext = function (this: HTMLCanvasElement, ...args: unknown[]) {
            if (probe.atContext === null && this.getAttribute('aria-label') === label) probe.atContext = probe.frames
            return getContext.apply(this, args)
          }
        },
      },
    )
    const atContext = () =>
      t.page.evaluate(() => (window as unknown as { skinProbe: { atContext: number | null } }).skinProbe.atContext)
    await expect.poll(atContext, { timeout: 30000 }).not.toBeNull()
    expect(await atContext()).toBeGreaterThanOrEqual(1)
    await t.page.close()
  })
})
