import { useEffect, useState } from 'react'
import type { RecentVote } from '../../api/types'
import { AVATAR_BASE } from '../../config'

const ROTATE_MS = 4000

function useSystemReducedMotion() {
  const query = '(prefers-reduced-motion: reduce)'
  const [reduced, setReduced] = useState(() => typeof matchMedia === 'function' && matchMedia(query).matches)
  useEffect(() => {
    if (typeof matchMedia !== 'function') return
    const mq = matchMedia(query)
    const on = () => setReduced(mq.matches)
    mq.addEventListener('change', on)
    return () => mq.removeEventListener('change', on)
  }, [])
  return reduced
}

export function avatarUrl(player: string) {
  return `${AVATAR_BASE}/helm/${encodeURIComponent(player)}/48.png`
}

export function VoteTicker({ votes, onVote }: { votes: RecentVote[]; onVote: () => void }) {
  const [index, setIndex] = useState(0)
  // Heads that the avatar service could not give are left out rather than shown broken.
  const [missing, setMissing] = useState<ReadonlySet<string>>(() => new Set())
  const reduced = useSystemReducedMotion()
  const count = votes.length
  useEffect(() => {
    if (count < 2 || reduced) return
    const timer = setInterval(() => setIndex((i) => (i + 1) % count), ROTATE_MS)
    return () => clearInterval(timer)
  }, [count, reduced])
  if (count === 0) return null
  const vote = votes[index % count]
  return (
    <button
      type="button"
      title="Voter pour Tavrin Games"
      onClick={onVote}
      className="flex h-9 max-w-[300px] items-center gap-2 rounded-full border-2 border-mc-outline bg-mc-slot py-1 pr-3.5 pl-1 text-xs hover:bg-bar"
    >
      {missing.has(vote.player) ? (
        <span key={`a-${vote.player}`} aria-hidden className="tv-fade-slide size-6 shrink-0 rounded-full bg-secondary" />
      ) : (
        <img
          key={`a-${vote.player}`}
          src={avatarUrl(vote.player)}
          alt=""
          width={24}
          height={24}
          onError={() => setMissing((m) => new Set(m).add(vote.player))}
          className="pixelated tv-fade-slide size-6 shrink-0 rounded-full"
        />
      )}
      <span key={`t-${vote.player}`} className="tv-fade-slide truncate">
        <b>{vote.player}</b> a voté pour le serveur
      </span>
    </button>
  )
}
