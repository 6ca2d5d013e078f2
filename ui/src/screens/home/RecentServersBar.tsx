import { PlayIcon } from 'lucide-react'
import type { OtherServer } from '../../lib/derive'
import { cn } from '../../lib/utils'
import { PlayVeil } from './GameModeGrid'

// Servers outside the network that the player joined lately, one click away.
export function RecentServersBar({
  servers,
  onPlay,
  busy,
}: {
  servers: OtherServer[]
  onPlay: (address: string) => void
  busy: boolean
}) {
  return (
    <div className="@container">
      <h3 className="mb-2 text-xs font-bold tracking-wide text-muted-foreground uppercase">Tes autres serveurs</h3>
      <div className="flex flex-wrap gap-2">
        {servers.map((s, i) => (
          <button
            key={s.address}
            type="button"
            title={s.address}
            aria-label={`Jouer sur ${s.name} (${s.address})`}
            disabled={busy}
            onClick={() => onPlay(s.address)}
            className={cn(
              'group mc-bevel flex h-9 items-center gap-2 bg-secondary px-2.5 text-[13px] font-semibold disabled:opacity-60',
              i === 2 && 'hidden @2xl:flex',
            )}
          >
            {s.icon ? (
              <span className="relative size-5 shrink-0 overflow-hidden rounded-[3px]">
                <img src={s.icon} alt="" className="pixelated size-5" />
                <PlayVeil />
              </span>
            ) : (
              <PlayIcon aria-hidden className="size-4 shrink-0 text-muted-foreground group-enabled:group-hover:text-accent" />
            )}
            <span className="max-w-[160px] truncate">{s.name}</span>
          </button>
        ))}
      </div>
    </div>
  )
}
