import { ArrowDownIcon, CheckIcon, CopyIcon, EraserIcon, FolderIcon, SearchIcon } from 'lucide-react'
import { memo, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import type { ConsoleEntry, ConsoleLevel } from '../api/types'
import { Button } from '../components/ui/button'
import { SegmentedToggles } from '../components/ui/segmented'
import { consolePrefix, countLevels, filterConsole, formatConsoleLines } from '../lib/console'

export interface ConsoleScreenProps {
  entries: ConsoleEntry[]
  running: boolean
  onClear: () => Promise<unknown>
  onOpenLogs: () => void
}

const LEVELS: { id: ConsoleLevel; label: string; color: string }[] = [
  { id: 'info', label: 'Infos', color: '#cfc8b8' },
  { id: 'warn', label: 'Avertissements', color: 'var(--accent)' },
  { id: 'error', label: 'Erreurs', color: '#f3a19e' },
]
const LEVEL_COLOR: Record<string, string> = Object.fromEntries(LEVELS.map((l) => [l.id, l.color]))
const STICK_DISTANCE = 24
// Lines out of view are neither laid out nor painted until they scroll in.
const OFFSCREEN = { contentVisibility: 'auto', containIntrinsicSize: 'auto 18px' } as const
const COPIED_MS = 1500
// Lines added to the output per frame: the newest first, the older ones after.
const CHUNK = 1000

const ConsoleLine = memo(function ConsoleLine({ entry }: { entry: ConsoleEntry }) {
  const prefix = consolePrefix(entry)
  return (
    <div className="break-words whitespace-pre-wrap" style={{ color: LEVEL_COLOR[entry.level] ?? '#cfc8b8', ...OFFSCREEN }}>
      {prefix && <span className="text-muted-foreground">{prefix} </span>}
      {entry.message}
      {entry.throwable && <div className="pl-4 text-[#f3a19e] opacity-85">{entry.throwable}</div>}
    </div>
  )
})

export function ConsoleScreen({ entries, running, onClear, onOpenLogs }: ConsoleScreenProps) {
  const [levels, setLevels] = useState<ReadonlySet<string>>(() => new Set(['info', 'warn', 'error']))
  const [search, setSearch] = useState('')
  const [stick, setStick] = useState(true)
  const [copied, setCopied] = useState(false)
  // Thousands of lines are drawn in the background, so that typing and clicking stay
  // responsive while they are.
  const deferredSearch = useDeferredValue(search)
  const deferredEntries = useDeferredValue(entries)
  const deferredLevels = useDeferredValue(levels)
  const area = useRef<HTMLDivElement>(null)
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined)

  const shown = useMemo(
    () => filterConsole(deferredEntries, deferredLevels, deferredSearch),
    [deferredEntries, deferredLevels, deferredSearch],
  )
  const counts = useMemo(() => countLevels(entries), [entries])
  const [limit, setLimit] = useState(CHUNK)
  useEffect(() => {
    if (limit >= shown.length) return
    const timer = setTimeout(() => setLimit((l) => l + CHUNK), 0)
    return () => clearTimeout(timer)
  }, [limit, shown.length])
  const visible = shown.length > limit ? shown.slice(shown.length - limit) : shown

  useLayoutEffect(() => {
    if (stick && area.current) area.current.scrollTop = area.current.scrollHeight
  }, [visible.length, stick])

  useEffect(() => () => clearTimeout(copiedTimer.current), [])

  const onScroll = () => {
    const el = area.current
    if (!el) return
    setStick(el.scrollHeight - el.scrollTop - el.clientHeight < STICK_DISTANCE)
  }

  const copy = () => {
    const text = formatConsoleLines(shown)
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(() => {
        setCopied(true)
        clearTimeout(copiedTimer.current)
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS)
      })
      .catch(() => {})
  }

  const clear = () => {
    setStick(true)
    onClear()
  }

  return (
    <section className="flex min-h-0 flex-1 flex-col gap-4 p-6">
      <div className="flex items-start gap-4">
        <div className="min-w-0 flex-1">
          <h1 className="font-display text-3xl">Console</h1>
          <p className="mt-1 flex items-center gap-2 text-sm text-muted-foreground">
            {running && <span aria-hidden className="size-2 rounded-full bg-primary" />}
            {running
              ? 'Minecraft est lancé : sortie du jeu en direct.'
              : entries.length
                ? 'Sortie de la dernière partie.'
                : "La sortie du jeu s'affichera ici pendant la partie."}
          </p>
        </div>
        <div className="flex gap-2">
          <Button variant="secondary" onClick={copy} disabled={shown.length === 0}>
            {copied ? <CheckIcon aria-hidden className="size-4" /> : <CopyIcon aria-hidden className="size-4" />}
            {copied ? 'Copié' : 'Copier'}
          </Button>
          <Button variant="secondary" onClick={clear} disabled={entries.length === 0}>
            <EraserIcon aria-hidden className="size-4" />
            Effacer
          </Button>
          <Button variant="secondary" onClick={onOpenLogs}>
            <FolderIcon aria-hidden className="size-4" />
            Ouvrir les journaux
          </Button>
        </div>
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <label className="relative min-w-[240px] flex-1">
          <span className="sr-only">Rechercher dans la console</span>
          <SearchIcon aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
          <input
            type="search"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Rechercher (mod, erreur, fil…)"
            className="h-9 w-full rounded-md border-2 border-mc-outline bg-[#100e0b] pr-3 pl-9 text-sm outline-none select-text placeholder:text-muted-foreground focus:border-accent"
          />
        </label>
        <SegmentedToggles
          label="Niveaux affichés"
          value={[...levels]}
          onChange={(on) => setLevels(new Set(on))}
          itemClassName="h-7 px-3 text-xs"
          options={LEVELS.map((l) => ({
            value: l.id,
            label: (
              <>
                {l.label}
                <span className="font-pixel" style={levels.has(l.id) ? { color: l.color } : undefined}>
                  {counts[l.id]}
                </span>
              </>
            ),
          }))}
        />
      </div>

      <div className="relative min-h-0 flex-1">
        <div
          ref={area}
          role="log"
          aria-label="Sortie du jeu"
          tabIndex={0}
          onScroll={onScroll}
          className="absolute inset-0 overflow-auto rounded-md border-2 border-mc-outline bg-[#0c0b09] p-3 font-mono text-[11.5px] leading-[1.55] select-text"
        >
          {shown.length === 0 ? (
            <p className="text-muted-foreground">{entries.length === 0 ? "Rien pour l'instant." : 'Aucune ligne ne correspond aux filtres.'}</p>
          ) : (
            visible.map((e) => <ConsoleLine key={e.id} entry={e} />)
          )}
        </div>
        {!stick && shown.length > 0 && (
          <Button variant="secondary" size="sm" className="absolute right-4 bottom-4 shadow-lg" onClick={() => setStick(true)}>
            <ArrowDownIcon aria-hidden className="size-4" />
            Dernières lignes
          </Button>
        )}
      </div>
    </section>
  )
}
