import { PlayIcon } from 'lucide-react'
import monogram from '../../assets/monogram.webp'
import type { ModeCard } from '../../lib/derive'
import { formatCount } from '../../lib/format'
import { cn } from '../../lib/utils'

export interface GameModeGridProps {
  modes: ModeCard[]
  destination: string
  onPlay?: (mode?: string) => void
  busy: boolean
}

function statusPhrase(players: number | null | undefined): string | null {
  if (players === null) return 'hors ligne'
  if (players === undefined) return null
  return `${formatCount(players)} joueur${players === 1 ? '' : 's'}`
}

export function PlayVeil({ className }: { className?: string }) {
  return (
    <span
      aria-hidden
      className={cn(
        'absolute inset-0 grid place-items-center bg-black/55 opacity-0 transition-opacity group-hover:opacity-100 group-focus-visible:opacity-100 group-disabled:opacity-0',
        className,
      )}
    >
      <PlayIcon className="size-5 fill-white text-white" />
    </span>
  )
}

function ModeTile({ mode, offline, playable }: { mode: ModeCard; offline: boolean; playable: boolean }) {
  return (
    <span className="mc-slot relative grid size-12 shrink-0 place-items-center overflow-hidden">
      <img
        src={mode.icon ?? monogram}
        alt=""
        className={cn('pixelated size-9 object-contain', !mode.icon && 'opacity-40', offline && 'grayscale')}
      />
      {playable && <PlayVeil />}
    </span>
  )
}

function ModeStatusLine({ players }: { players: number | null | undefined }) {
  if (players === undefined) return null
  if (players === null)
    return (
      <span className="flex items-center gap-1.5 text-xs whitespace-nowrap text-muted-foreground">
        <span aria-hidden className="size-2 shrink-0 rounded-full bg-destructive" />
        Hors ligne
      </span>
    )
  return (
    <span className="flex items-center gap-1.5 text-xs whitespace-nowrap text-muted-foreground">
      <span aria-hidden className="size-2 shrink-0 rounded-full bg-primary" />
      <span>
        <span className="font-pixel text-foreground">{formatCount(players)}</span> en jeu
      </span>
    </span>
  )
}

// The network's modes: the destination of the play button and those that can be joined
// directly are buttons. A card stands its tile above its name and status, so that four fit
// a row of the default window with their status on one line.
export function GameModeGrid({ modes, destination, onPlay, busy }: GameModeGridProps) {
  return (
    <div className="grid grid-cols-[repeat(auto-fill,minmax(136px,1fr))] gap-3">
      {modes.map((mode) => {
        const offline = mode.players === null
        const isDestination = mode.id === destination
        const playable = !!onPlay && (isDestination || mode.quickPlay)
        const phrase = statusPhrase(mode.players)
        const card = cn(
          'flex min-w-0 flex-col items-center gap-1.5 rounded-lg border-2 p-2 text-center',
          isDestination ? 'border-white/30 bg-mc-slot' : 'border-mc-outline bg-card',
          offline && 'opacity-60',
        )
        const body = (
          <>
            <ModeTile mode={mode} offline={offline} playable={playable} />
            <span className="flex max-w-full min-w-0 flex-col items-center gap-1">
              <span className="max-w-full truncate text-sm font-bold">{mode.name}</span>
              <ModeStatusLine players={mode.players} />
            </span>
          </>
        )
        if (!playable)
          return (
            <div key={mode.id} role="group" aria-label={phrase ? `${mode.name}, ${phrase}` : mode.name} className={card}>
              {body}
            </div>
          )
        return (
          <button
            key={mode.id}
            type="button"
            disabled={busy || offline}
            aria-label={`Jouer à ${mode.name}${phrase ? `, ${phrase}` : ''}`}
            onClick={() => (isDestination ? onPlay?.() : onPlay?.(mode.id))}
            className={cn(card, 'group enabled:hover:bg-hover', isDestination && 'enabled:hover:bg-footer')}
          >
            {body}
          </button>
        )
      })}
    </div>
  )
}
