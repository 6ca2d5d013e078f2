import { useEffect, useRef } from 'react'
import { cn } from '../../lib/utils'
import { drawFrontView } from './frontView'

// The skin seen from the front, flat, drawn from its texture.
export function SkinPreview2D({
  texture,
  model,
  scale,
  className,
}: {
  texture: string
  model: string
  scale: number
  className?: string
}) {
  const canvas = useRef<HTMLCanvasElement>(null)
  useEffect(() => {
    const target = canvas.current
    if (!target || !texture) return
    let live = true
    const image = new Image()
    image.crossOrigin = 'anonymous'
    image.onload = () => {
      const ctx = live ? target.getContext('2d') : null
      if (ctx) drawFrontView(ctx, image, model, scale)
    }
    // A texture that cannot be loaded leaves nothing behind, not the previous skin.
    image.onerror = () => {
      if (live) target.getContext('2d')?.clearRect(0, 0, target.width, target.height)
    }
    image.src = texture
    return () => {
      live = false
      image.onload = null
      image.onerror = null
    }
  }, [texture, model, scale])
  return (
    <canvas
      ref={canvas}
      aria-hidden
      width={16 * scale}
      height={32 * scale}
      className={cn('pixelated', className)}
      style={{ width: 16 * scale, height: 32 * scale }}
    />
  )
}
