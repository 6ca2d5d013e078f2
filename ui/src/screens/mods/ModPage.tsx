import { ArrowLeftIcon, DownloadIcon, ExternalLinkIcon, LoaderCircleIcon, RotateCwIcon } from 'lucide-react'
import { useEffect, useState, type MouseEvent, type ReactNode } from 'react'
import type { ModrinthImage, ModrinthProject } from '../../api/types'
import { ModIcon } from '../../components/mods/ModIcon'
import { Button } from '../../components/ui/button'
import { MODRINTH_SITE } from '../../config'
import { useLatest } from '../../lib/useLatest'
import { cn } from '../../lib/utils'
import { descriptionLink, formatDownloads, formatUpdated, licenceText } from './modText'

export interface ModPageProps {
  project: string
  name: string
  icon: string | null
  version?: string | null
  // Given (even empty) it takes the place of the loaded description.
  summary?: string | null
  notice?: ReactNode
  actions?: ReactNode
  load: (project: string) => Promise<ModrinthProject>
  onBack: () => void
  onOpenLink: (url: string) => void
}

type PageState = { kind: 'loading' } | { kind: 'ready'; page: ModrinthProject } | { kind: 'error'; message: string }

export function ModPage({ project, name, icon, version, summary, notice, actions, load, onBack, onOpenLink }: ModPageProps) {
  const [state, setState] = useState<PageState>({ kind: 'loading' })
  const [retry, setRetry] = useState(0)
  const [selected, setSelected] = useState(0)
  const loadRef = useLatest(load)

  useEffect(() => {
    // A late answer (page left, another project, a retry started) is dropped.
    let current = true
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the page shows the load it starts
    setState({ kind: 'loading' })
    setSelected(0)
    loadRef.current(project).then(
      (page) => current && setState({ kind: 'ready', page }),
      (e: unknown) => current && setState({ kind: 'error', message: String(e) }),
    )
    return () => {
      current = false
    }
  }, [project, retry, loadRef])

  const page = state.kind === 'ready' ? state.page : null
  const summaryText = summary ?? page?.description ?? ''
  const licence = page ? licenceText(page.license) : ''

  // Links inside the description never navigate the page: a primary click on a web address
  // goes to the desktop's browser, every other click on a link does nothing.
  const onDescriptionClick = (e: MouseEvent<HTMLDivElement>) => {
    const link = (e.target as Element).closest?.('a')
    if (!link || !e.currentTarget.contains(link)) return
    e.preventDefault()
    const url = descriptionLink(link.getAttribute('href'), e.type === 'click' ? e.button : -1)
    if (url) onOpenLink(url)
  }

  const links: { label: string; url: string | null }[] = page
    ? [
        { label: 'Page Modrinth', url: page.slug ? `${MODRINTH_SITE}/mod/${encodeURIComponent(page.slug)}` : null },
        { label: 'Code source', url: page.sourceUrl },
        { label: 'Signaler un bug', url: page.issuesUrl },
        { label: 'Wiki', url: page.wikiUrl },
        { label: 'Discord', url: page.discordUrl },
      ]
    : []

  return (
    <div className="flex flex-col gap-5">
      <div>
        <Button variant="text" className="-ml-2" onClick={onBack}>
          <ArrowLeftIcon aria-hidden className="size-4" />
          Mods
        </Button>
      </div>

      <div className="flex items-center gap-4">
        <ModIcon src={page?.iconUrl ?? icon} size={64} radius={8} />
        <div className="min-w-0 flex-1">
          <h1 className="truncate font-display text-3xl leading-tight">{name}</h1>
          <p className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-muted-foreground">
            {page?.author && <span>par {page.author}</span>}
            {page && (
              <span className="inline-flex items-center gap-1">
                <DownloadIcon aria-hidden className="size-3.5" />
                {formatDownloads(page.downloads)} téléchargements
              </span>
            )}
            {version && <span className="font-pixel text-foreground">{version}</span>}
          </p>
        </div>
        {actions && <div className="flex shrink-0 items-center gap-3">{actions}</div>}
      </div>

      {notice}

      {summaryText && <p className="text-sm leading-relaxed text-foreground/90">{summaryText}</p>}

      <div className="grid grid-cols-[minmax(0,1fr)_220px] items-start gap-6">
        <div className="flex min-w-0 flex-col gap-6">
          <section aria-label="Images" aria-busy={state.kind === 'loading'}>
            {state.kind === 'loading' && (
              <div className="mc-slot flex aspect-video flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
                <LoaderCircleIcon aria-hidden className="size-6 animate-spin" />
                Chargement de la page Modrinth…
              </div>
            )}
            {state.kind === 'error' && (
              <div className="mc-slot flex aspect-video flex-col items-center justify-center gap-4 p-6 text-center">
                <p className="text-sm break-words text-alert">
                  Impossible de charger la page Modrinth de ce mod : {state.message}
                </p>
                <Button variant="secondary" onClick={() => setRetry((n) => n + 1)}>
                  <RotateCwIcon aria-hidden className="size-4" />
                  Réessayer
                </Button>
              </div>
            )}
            {page && page.gallery.length > 0 && <Gallery images={page.gallery} selected={selected} onSelect={setSelected} />}
          </section>

          {page && page.descriptionHtml && (
            <section className="flex flex-col gap-3">
              <h2 className="font-display text-xl">Description</h2>
              <div
                className="prose prose-sm prose-invert max-w-none select-text prose-headings:font-bold prose-a:text-primary prose-a:no-underline hover:prose-a:underline prose-code:rounded prose-code:bg-muted prose-code:px-1 prose-code:before:content-none prose-code:after:content-none prose-img:inline prose-img:rounded-xl"
                onClick={onDescriptionClick}
                onAuxClick={onDescriptionClick}
                dangerouslySetInnerHTML={{ __html: page.descriptionHtml }}
              />
            </section>
          )}
        </div>

        {page && (
          <aside className="flex flex-col gap-5">
            <dl className="flex flex-col gap-3">
              {version && <Fact label="Version installée" value={version} />}
              {licence && <Fact label="Licence" value={licence} />}
              <Fact label="Mis à jour" value={formatUpdated(page.updated)} />
            </dl>
            <div className="flex flex-col gap-2">
              {links.map(
                ({ label, url }) =>
                  url && (
                    <Button key={label} variant="secondary" className="w-full" onClick={() => onOpenLink(url)}>
                      <ExternalLinkIcon aria-hidden className="size-4" />
                      {label}
                    </Button>
                  ),
              )}
            </div>
          </aside>
        )}
      </div>
    </div>
  )
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex flex-col gap-0.5">
      <dt className="text-xs text-muted-foreground">{label}</dt>
      <dd className="text-sm font-bold break-words">{value}</dd>
    </div>
  )
}

function Gallery({ images, selected, onSelect }: { images: ModrinthImage[]; selected: number; onSelect: (i: number) => void }) {
  const index = Math.min(selected, images.length - 1)
  const shown = images[index]
  return (
    <div className="flex flex-col gap-3">
      <figure className="flex flex-col gap-2">
        <div className="mc-slot aspect-video overflow-hidden bg-well">
          <img src={shown.rawUrl ?? shown.url} alt={shown.title ?? ''} className="size-full object-contain" draggable={false} />
        </div>
        {shown.title && <figcaption className="text-xs text-muted-foreground">{shown.title}</figcaption>}
      </figure>
      {images.length > 1 && (
        <div className="flex flex-wrap gap-2">
          {images.map((image, i) => (
            <button
              key={`${i}-${image.url}`}
              type="button"
              aria-label={image.title ?? `Image ${i + 1}`}
              aria-pressed={i === index}
              onClick={() => onSelect(i)}
              className={cn(
                'aspect-video w-24 overflow-hidden rounded-md border-2 border-mc-outline transition-opacity',
                i === index ? 'ring-2 ring-chosen' : 'opacity-50 hover:opacity-80',
              )}
            >
              <img src={image.url} alt="" loading="lazy" className="size-full object-cover" draggable={false} />
            </button>
          ))}
        </div>
      )}
    </div>
  )
}
