import type { ReactNode } from 'react'
import type { PlayState } from '../../app/state'
import { formatCount } from '../../lib/format'

export const PHASE_TEXT: Record<string, string> = {
  java: 'Installation de Java',
  libraries: 'Téléchargement de Minecraft',
  assets: 'Téléchargement des ressources',
  mods: 'Installation des mods',
}

export function progressRatio(done: number, total: number): number {
  if (!(total > 0)) return 0
  return Math.min(1, Math.max(0, done / total))
}

export interface PlayPanelProps {
  play: PlayState
  onPlay: () => void
  onOpenConsole: () => void
  version: string
  picker: ReactNode
}

// The golden button, its progress and what it says under it.
export function PlayPanel({ play, onPlay, onOpenConsole, version, picker }: PlayPanelProps) {
  const progress = play.kind === 'installing' ? play.progress : undefined
  const ratio = progress ? progressRatio(progress.done, progress.total) : 0
  let label = 'Jouer'
  if (play.kind === 'installing') label = progress ? `${Math.floor(ratio * 100)} %` : 'Préparation'
  else if (play.kind === 'running') label = 'En jeu'

  return (
    <div className="flex w-[330px] flex-col gap-3">
      <div className="flex items-stretch gap-3">
        <button
          type="button"
          disabled={play.kind !== 'ready'}
          onClick={onPlay}
          className="play-slab flex h-[86px] min-w-0 flex-1 flex-col items-center justify-center overflow-hidden"
        >
          {play.kind === 'installing' && (
            <span aria-hidden className="play-slab-fill" style={{ transform: `scaleX(${ratio})` }} />
          )}
          <span className="relative font-display text-[34px] leading-none">{label}</span>
          <span className="relative mt-1 max-w-full truncate px-2 text-[11px] font-semibold opacity-80">{version}</span>
        </button>
        {picker}
      </div>
      <div aria-live="polite" className="min-h-[20px] text-[13px] text-white/90">
        {progress && (
          <>
            {PHASE_TEXT[progress.phase] ?? 'Installation'}
            {' · '}
            <span className="font-pixel">
              {formatCount(progress.done)}/{formatCount(progress.total)}
            </span>
          </>
        )}
        {play.kind === 'running' && (
          <>
            Minecraft est ouvert.{' '}
            <button type="button" onClick={onOpenConsole} className="font-semibold text-white underline underline-offset-2 hover:text-accent">
              Voir la console
            </button>
          </>
        )}
        {play.kind === 'ready' && play.error && <span className="text-alert">{play.error}</span>}
      </div>
    </div>
  )
}
