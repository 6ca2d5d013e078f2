import { cn } from '../../lib/utils'

// The face and hat of a skin texture, each layer the whole texture drawn 8× the head size.
export function SkinHead({ skin, size, className }: { skin: string | null; size: number; className?: string }) {
  const box = { width: size, height: size }
  if (!skin) return <span aria-hidden className={cn('inline-block shrink-0 rounded-[3px] bg-secondary', className)} style={box} />
  const layer = (x: number) => ({
    backgroundImage: `url(${JSON.stringify(skin)})`,
    backgroundSize: `${8 * size}px ${8 * size}px`,
    backgroundPosition: `${-x * size}px ${-size}px`,
    backgroundRepeat: 'no-repeat',
  })
  return (
    <span aria-hidden className={cn('relative inline-block shrink-0 overflow-hidden rounded-[3px]', className)} style={box}>
      <span className="pixelated absolute inset-0" style={layer(1)} />
      <span className="pixelated absolute inset-0" style={layer(5)} />
    </span>
  )
}
