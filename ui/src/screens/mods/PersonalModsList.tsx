import { FilePlusIcon, RefreshCwIcon, SearchIcon, ShieldAlertIcon, Trash2Icon } from 'lucide-react'
import { useId, useMemo, useRef, useState, type DragEvent } from 'react'
import type { ModrinthSearch, PersonalMod } from '../../api/types'
import { Button } from '../../components/ui/button'
import { Switch } from '../../components/ui/switch'
import { cn } from '../../lib/utils'
import { ModrinthSearchDialog } from './ModrinthSearchDialog'
import { droppedJars, loadable, modStatusText, personalSummary } from './modText'

export interface PersonalModsListProps {
  personal: PersonalMod[]
  minecraftVersion: string
  search: (query: string, offset: number) => Promise<ModrinthSearch>
  onInstall: (projectId: string) => Promise<void>
  onToggle: (id: string, enabled: boolean) => void
  onUpdate: (id: string) => void
  onRemove: (id: string) => void
  onAddFiles: (files: File[]) => void
  onOpen: (id: string) => void
}

export function PersonalModsList({
  personal,
  minecraftVersion,
  search,
  onInstall,
  onToggle,
  onUpdate,
  onRemove,
  onAddFiles,
  onOpen,
}: PersonalModsListProps) {
  const [dragOver, setDragOver] = useState(false)
  const [searching, setSearching] = useState(false)
  const picker = useRef<HTMLInputElement>(null)
  const installed = useMemo(() => new Set(personal.flatMap((m) => (m.projectId ? [m.projectId] : []))), [personal])

  const onDragOver = (e: DragEvent) => {
    e.preventDefault()
    setDragOver(true)
  }
  const onDragLeave = (e: DragEvent) => {
    // Moving onto a child is no leaving.
    if (e.currentTarget.contains(e.relatedTarget as Node | null)) return
    setDragOver(false)
  }
  const onDrop = (e: DragEvent) => {
    e.preventDefault()
    setDragOver(false)
    const jars = droppedJars(e.dataTransfer.files)
    if (jars.length > 0) onAddFiles(jars)
  }

  return (
    <div className="flex flex-col gap-4" onDragOver={onDragOver} onDragEnter={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      <div className="flex items-start gap-3 rounded-md border-2 border-accent/40 bg-accent/10 p-3 text-sm text-accent">
        <ShieldAlertIcon aria-hidden className="mt-0.5 size-4 shrink-0" />
        <p>
          Ces mods viennent de toi : ils ne sont pas vérifiés par l'équipe Tavrin Games. Les mods de triche sont interdits sur le
          serveur et repérés par l'anticheat.
        </p>
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <p className="min-w-0 flex-1 text-sm text-muted-foreground">{personalSummary(personal, minecraftVersion)}</p>
        <Button variant="secondary" onClick={() => setSearching(true)}>
          <SearchIcon aria-hidden className="size-4" />
          Rechercher un mod
        </Button>
        <Button variant="secondary" onClick={() => picker.current?.click()}>
          <FilePlusIcon aria-hidden className="size-4" />
          Ajouter des .jar
        </Button>
        <input
          ref={picker}
          type="file"
          multiple
          accept=".jar"
          hidden
          onChange={(e) => {
            const files = [...(e.target.files ?? [])]
            // The same file may be chosen again.
            e.target.value = ''
            if (files.length > 0) onAddFiles(files)
          }}
        />
      </div>

      {personal.length === 0 ? (
        <div
          className={cn(
            'flex flex-col items-center gap-1 rounded-lg border-2 border-dashed p-10 text-center',
            dragOver ? 'border-accent bg-accent/10 text-accent' : 'border-border text-muted-foreground',
          )}
        >
          <p className="font-semibold text-foreground">Aucun mod personnel</p>
          <p className="text-sm">Recherche-les, glisse des fichiers .jar ici, ou importe-les depuis un autre launcher dans les paramètres.</p>
        </div>
      ) : (
        <ul className={cn('flex flex-col gap-2 rounded-lg', dragOver && 'outline-2 outline-offset-4 outline-dashed outline-accent')}>
          {personal.map((mod) => (
            <PersonalRow
              key={mod.id}
              mod={mod}
              minecraftVersion={minecraftVersion}
              onToggle={onToggle}
              onUpdate={onUpdate}
              onRemove={onRemove}
              onOpen={onOpen}
            />
          ))}
        </ul>
      )}

      <ModrinthSearchDialog
        open={searching}
        onOpenChange={setSearching}
        minecraftVersion={minecraftVersion}
        installed={installed}
        search={search}
        onInstall={onInstall}
      />
    </div>
  )
}

function PersonalRow({
  mod,
  minecraftVersion,
  onToggle,
  onUpdate,
  onRemove,
  onOpen,
}: {
  mod: PersonalMod
  minecraftVersion: string
  onToggle: (id: string, enabled: boolean) => void
  onUpdate: (id: string) => void
  onRemove: (id: string) => void
  onOpen: (id: string) => void
}) {
  const switchId = useId()
  const ok = loadable(mod)
  const statusText = modStatusText(mod.status, minecraftVersion)
  const details = (
    <span className="flex min-w-0 flex-1 flex-col gap-0.5 text-left">
      <span className="flex items-baseline gap-2">
        {mod.projectId ? (
          <span className={cn('truncate text-sm font-bold', !ok && 'text-muted-foreground')}>{mod.name}</span>
        ) : (
          <label htmlFor={switchId} className={cn('truncate text-sm font-bold', !ok && 'text-muted-foreground')}>
            {mod.name}
          </label>
        )}
        {mod.version && <span className="shrink-0 font-pixel text-[11px] text-muted-foreground">{mod.version}</span>}
      </span>
      {statusText && (
        <span className={cn('text-xs', mod.status.kind === 'update' ? 'text-accent' : 'text-alert')}>{statusText}</span>
      )}
      <span className="truncate text-[11px] text-muted-foreground">{mod.source ?? mod.filename}</span>
    </span>
  )
  return (
    <li className={cn('mc-frame flex items-center gap-3 p-3', ok ? 'bg-card' : 'bg-footer')}>
      {/* Without a page, the name is the switch's label. */}
      <Switch
        id={switchId}
        aria-label={mod.projectId ? mod.name : undefined}
        checked={mod.enabled && ok}
        disabled={!ok}
        onCheckedChange={(on) => onToggle(mod.id, on)}
      />
      {mod.projectId ? (
        <button type="button" aria-label={`Ouvrir la page de ${mod.name}`} className="flex min-w-0 flex-1" onClick={() => onOpen(mod.id)}>
          {details}
        </button>
      ) : (
        details
      )}
      {mod.status.kind === 'update' && (
        <Button variant="secondary" onClick={() => onUpdate(mod.id)}>
          <RefreshCwIcon aria-hidden className="size-4" />
          Mettre à jour
        </Button>
      )}
      <Button variant="icon" title="Retirer" aria-label={`Retirer ${mod.name}`} onClick={() => onRemove(mod.id)}>
        <Trash2Icon aria-hidden className="size-4" />
      </Button>
    </li>
  )
}
