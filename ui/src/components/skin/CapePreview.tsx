import { cn } from '../../lib/utils'

// The outer face of a cape: the 10 × 16 texture pixels from (1, 1).
export function CapePreview({ texture, scale, className }: { texture: string; scale: number; className?: string }) {
  return (
    <span
      aria-hidden
      className={cn('pixelated inline-block shrink-0', className)}
      style={{
        width: 10 * scale,
        height: 16 * scale,
        backgroundImage: `url(${JSON.stringify(texture)})`,
        backgroundSize: `${64 * scale}px ${32 * scale}px`,
        backgroundPosition: `${-scale}px ${-scale}px`,
        backgroundRepeat: 'no-repeat',
      }}
    />
  )
}
