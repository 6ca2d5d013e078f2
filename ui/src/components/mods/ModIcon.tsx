import { useState, type CSSProperties } from 'react'
import { cn } from '../../lib/utils'

// A mod's icon in an inventory slot. Once an image has failed, the slot stays empty for as
// long as it is shown, whatever image it is given next.
export function ModIcon({ src, size = 44, radius = 6, className }: { src: string | null | undefined; size?: number; radius?: number; className?: string }) {
  const [failed, setFailed] = useState(false)
  const style = { width: size, height: size, '--mc-radius': `${radius}px` } as CSSProperties
  return (
    <span aria-hidden className={cn('mc-slot block shrink-0 overflow-hidden', className)} style={style}>
      {src && !failed && (
        <img src={src} alt="" loading="lazy" draggable={false} className="size-full object-cover" onError={() => setFailed(true)} />
      )}
    </span>
  )
}
