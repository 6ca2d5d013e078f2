import { CheckIcon, DownloadIcon, LoaderCircleIcon, SearchIcon } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import type { ModrinthSearch, ModrinthSearchHit } from '../../api/types'
import { ModIcon } from '../../components/mods/ModIcon'
import { Button } from '../../components/ui/button'
import { Dialog, DialogBody, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../components/ui/dialog'
import { useLatest } from '../../lib/useLatest'
import { formatDownloads } from './modText'

export const SEARCH_DEBOUNCE_MS = 300

export interface ModrinthSearchDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  minecraftVersion: string
  installed: ReadonlySet<string>
  search: (query: string, offset: number) => Promise<ModrinthSearch>
  // Settles once the installation and the reload of the personal list are done.
  onInstall: (projectId: string) => Promise<void>
}

type Result = { query: string; hits: ModrinthSearchHit[]; total: number } | { query: string; error: string }

export function ModrinthSearchDialog({ open, onOpenChange, minecraftVersion, installed, search, onInstall }: ModrinthSearchDialogProps) {
  const [query, setQuery] = useState('')
  const [result, setResult] = useState<Result | null>(null)
  const [busy, setBusy] = useState(false)
  const [installing, setInstalling] = useState<ReadonlySet<string>>(() => new Set())
  const [failures, setFailures] = useState<Record<string, string>>({})
  // Every request is numbered; an answer is used only while no later request was made.
  const latest = useRef(0)
  const input = useRef<HTMLInputElement>(null)
  const searchRef = useLatest(search)

  const request = (q: string, offset: number) => {
    const id = ++latest.current
    setBusy(true)
    searchRef.current(q, offset).then(
      (reply) => {
        if (id !== latest.current) return
        setResult((old) =>
          offset > 0 && old && 'hits' in old
            ? { query: q, hits: [...old.hits, ...reply.hits], total: reply.totalHits }
            : { query: q, hits: reply.hits, total: reply.totalHits },
        )
        setBusy(false)
      },
      (e: unknown) => {
        if (id !== latest.current) return
        setResult({ query: q, error: String(e) })
        setBusy(false)
      },
    )
  }
  const requestRef = useLatest(request)

  // A new search once typing pauses, at once for an empty field, and on each opening.
  useEffect(() => {
    if (!open) return
    const timer = setTimeout(() => requestRef.current(query, 0), query ? SEARCH_DEBOUNCE_MS : 0)
    return () => clearTimeout(timer)
  }, [open, query, requestRef])

  const install = (projectId: string) => {
    setInstalling((s) => new Set(s).add(projectId))
    setFailures(({ [projectId]: _, ...rest }) => rest)
    onInstall(projectId)
      .catch((e: unknown) => setFailures((f) => ({ ...f, [projectId]: String(e) })))
      .finally(() =>
        setInstalling((s) => {
          const next = new Set(s)
          next.delete(projectId)
          return next
        }),
      )
  }

  const hits = result && 'hits' in result ? result.hits : []
  const more = !busy && result && 'hits' in result && result.hits.length < result.total

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="max-h-[min(640px,calc(var(--dialog-room)-4rem))] max-w-[680px]"
        onOpenAutoFocus={(e) => {
          e.preventDefault()
          input.current?.focus()
        }}
      >
        <DialogHeader>
          <DialogTitle>Rechercher un mod</DialogTitle>
          <DialogDescription>
            Mods Fabric pour Minecraft {minecraftVersion}, non vérifiés par l'équipe Tavrin Games. Les mods de triche sont interdits
            sur le serveur.
          </DialogDescription>
          <label className="mt-2 flex h-10 items-center gap-2 rounded-md border-2 border-mc-outline bg-mc-slot px-3 focus-within:border-accent">
            <SearchIcon aria-hidden className="size-4 text-muted-foreground" />
            <span className="sr-only">Rechercher un mod</span>
            <input
              ref={input}
              type="search"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              placeholder="Minimap, zoom, HUD…"
              className="min-w-0 flex-1 bg-transparent text-sm outline-none select-text placeholder:text-muted-foreground"
            />
          </label>
        </DialogHeader>
        <DialogBody className="min-h-[240px]" aria-busy={busy}>
          {result && 'error' in result ? (
            <p className="text-sm break-words text-alert">{result.error}</p>
          ) : (
            <>
              {hits.length === 0 && !busy && (
                <p className="py-10 text-center text-sm text-muted-foreground">Aucun mod trouvé pour Minecraft {minecraftVersion}.</p>
              )}
              {hits.length > 0 && (
                <ul className="flex flex-col gap-2">
                  {hits.map((hit, i) => (
                    <HitRow
                      key={`${i}-${hit.projectId}`}
                      hit={hit}
                      installed={installed.has(hit.projectId)}
                      installing={installing.has(hit.projectId)}
                      failure={failures[hit.projectId]}
                      onInstall={() => install(hit.projectId)}
                    />
                  ))}
                </ul>
              )}
              {busy && (
                <p className="flex items-center justify-center gap-2 py-4 text-sm text-muted-foreground">
                  <LoaderCircleIcon aria-hidden className="size-4 animate-spin" />
                  Recherche…
                </p>
              )}
              {more && (
                <div className="flex justify-center pt-4">
                  <Button variant="secondary" onClick={() => request(result.query, result.hits.length)}>
                    Voir plus
                  </Button>
                </div>
              )}
            </>
          )}
        </DialogBody>
      </DialogContent>
    </Dialog>
  )
}

function HitRow({
  hit,
  installed,
  installing,
  failure,
  onInstall,
}: {
  hit: ModrinthSearchHit
  installed: boolean
  installing: boolean
  failure: string | undefined
  onInstall: () => void
}) {
  return (
    <li className="flex items-center gap-3 rounded-md bg-mc-slot/60 p-3">
      <ModIcon src={hit.iconUrl} />
      <div className="min-w-0 flex-1">
        <p className="flex items-baseline gap-2">
          <span className="truncate text-sm font-bold">{hit.title}</span>
          <span className="shrink-0 text-xs text-muted-foreground">par {hit.author}</span>
        </p>
        <p className="line-clamp-2 text-xs text-muted-foreground">{hit.description}</p>
        <p className="mt-1 inline-flex items-center gap-1 text-xs text-muted-foreground">
          <DownloadIcon aria-hidden className="size-3.5" />
          {formatDownloads(hit.downloads)} téléchargements
        </p>
        {failure && <p className="mt-1 text-xs break-words text-alert">{failure}</p>}
      </div>
      {installed ? (
        <span className="inline-flex shrink-0 items-center gap-1 text-sm font-semibold text-primary">
          <CheckIcon aria-hidden className="size-4" />
          Installé
        </span>
      ) : (
        <Button aria-label={`Installer ${hit.title}`} disabled={installing} onClick={onInstall}>
          {installing ? (
            <>
              <LoaderCircleIcon aria-hidden className="size-4 animate-spin" />
              Installation…
            </>
          ) : (
            'Installer'
          )}
        </Button>
      )}
    </li>
  )
}
