
import { CheckIcon, CopyIcon, EraserIcon, FolderIcon, SearchIcon } from 'lucide-react'
import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react'
import type { ConsoleEntry, ConsoleLevel } from '../api/types'
import { Button } from '../components/ui/button'
import { SegmentedToggles } from '../components/ui/segmented'
import { consoleMatcher, countLevels, formatConsoleLines } from '../lib/console'
import { ignoreFailure } from '../lib/ignoreFailure'
import { ConsoleOutput } from './console/ConsoleOutput'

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
const COPIED_MS = 1500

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
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined)

  const filter = useMemo(() => consoleMatcher(deferredLevels, deferredSearch), [deferredLevels, deferredSearch])
  // Looked for from the newest entry: it is usually found at once.
  const anyShown = useMemo(() => deferredEntries.findLast(filter) !== undefined, [deferredEntries, filter])
  const counts = useMemo(() => countLevels(entries), [entries])

  useEffect(() => () => clearTimeout(copiedTimer.current), [])

  const copy = () => {
    const text = formatConsoleLines(deferredEntries.filter(filter))
    ignoreFailure(
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(text))
        .then(() => {
          setCopied(true)
          clearTimeout(copiedTimer.current)
          copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS)
        }),
    )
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
          <Button variant="secondary" onClick={copy} disabled={!anyShown}>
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
            className="h-9 w-full rounded-md border-2 border-mc-outline bg-mc-slot pr-3 pl-9 text-sm outline-none select-text placeholder:text-muted-foreground focus:border-accent"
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

      <ConsoleOutput
        entries={deferredEntries}
        filter={filter}
        empty={anyShown ? null : entries.length === 0 ? "Rien pour l'instant." : 'Aucune ligne ne correspond aux filtres.'}
        stick={stick}
        onStick={setStick}
      />
    </section>
  )
}
