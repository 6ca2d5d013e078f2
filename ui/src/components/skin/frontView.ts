// Where each part of a skin texture lands in the flat front view (a 16 × 32 canvas).

export interface FrontRect {
  sx: number
  sy: number
  w: number
  h: number
  dx: number
  dy: number
  mirror: boolean
}

const rect = (sx: number, sy: number, w: number, h: number, dx: number, dy: number, mirror = false): FrontRect => ({
  sx,
  sy,
  w,
  h,
  dx,
  dy,
  mirror,
})

// The player's right arm and leg land on the viewer's left. A 64 × 32 texture has no left
// limbs of its own (they are the right ones, mirrored) and no outer layer but the hat.
export function frontViewRects(model: string, legacy: boolean): FrontRect[] {
  const w = model === 'slim' ? 3 : 4
  const base = [
    rect(8, 8, 8, 8, 4, 0),
    rect(20, 20, 8, 12, 4, 8),
    rect(44, 20, w, 12, 4 - w, 8),
    legacy ? rect(44, 20, w, 12, 12, 8, true) : rect(36, 52, w, 12, 12, 8),
    rect(4, 20, 4, 12, 4, 20),
    legacy ? rect(4, 20, 4, 12, 8, 20, true) : rect(20, 52, 4, 12, 8, 20),
  ]
  const hat = rect(40, 8, 8, 8, 4, 0)
  if (legacy) return [...base, hat]
  return [
    ...base,
    hat,
    rect(20, 36, 8, 12, 4, 8),
    rect(44, 36, w, 12, 4 - w, 8),
    rect(52, 52, w, 12, 12, 8),
    rect(4, 36, 4, 12, 4, 20),
    rect(4, 52, 4, 12, 8, 20),
  ]
}

export function drawFrontView(ctx: CanvasRenderingContext2D, image: HTMLImageElement, model: string, scale: number) {
  ctx.setTransform(1, 0, 0, 1, 0, 0)
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height)
  ctx.imageSmoothingEnabled = false
  ctx.scale(scale, scale)
  for (const r of frontViewRects(model, image.naturalHeight === 32)) {
    if (!r.mirror) {
      ctx.drawImage(image, r.sx, r.sy, r.w, r.h, r.dx, r.dy, r.w, r.h)
      continue
    }
    ctx.save()
    ctx.translate(r.dx + r.w, r.dy)
    ctx.scale(-1, 1)
    ctx.drawImage(image, r.sx, r.sy, r.w, r.h, 0, 0, r.w, r.h)
    ctx.restore()
  }
}
