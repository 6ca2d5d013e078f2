import * as Tabs from '@radix-ui/react-tabs'
import { RefreshCwIcon, Trash2Icon } from 'lucide-react'
import { useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react'
import type { ModrinthProject, ModrinthSearch, PersonalMod } from '../api/types'
import { Button } from '../components/ui/button'
import { SegmentedTabs } from '../components/ui/segmented'
import { Switch } from '../components/ui/switch'
import { TabPanel } from '../components/ui/tabPanel'
import type { CatalogueItem } from '../lib/derive'
import { cn } from '../lib/utils'
import { CatalogueList } from './mods/CatalogueList'
import { ModPage } from './mods/ModPage'
import { catalogueCount, loadable, modStatusText, personalCount, unavailableText } from './mods/modText'
import { PersonalModsList } from './mods/PersonalModsList'

export type ModsView = 'catalogue' | 'personal'

export interface ModsScreenProps {
  view: ModsView
  mods: CatalogueItem[]
  minecraftVersion: string
  personal: PersonalMod[]
  modrinth: {
    search: (query: string, offset: number) => Promise<ModrinthSearch>
    onInstall: (projectId: string) => Promise<void>
    project: (project: string) => Promise<ModrinthProject>
  }
  onView: (view: ModsView) => void
  onToggle: (id: string, enabled: boolean) => void
  onTogglePersonal: (id: string, enabled: boolean) => void
  onUpdatePersonal: (id: string) => void
  onRemovePersonal: (id: string) => void
  onAddFiles: (files: File[]) => void
  onOpenLink: (url: string) => void
  // Counts the presses on the Mods tab of the side navigation while it is shown: each one
  // closes the open page.
  reselected?: number
}

// The open mod page lives here only: leaving the tab closes it. A personal mod's page also
// knows its project, so that it can follow the mod when an update renames its file.
type OpenPage = { list: ModsView; id: string; projectId?: string | null }

// The open page as the current lists have it: the same, moved to the new name of its mod, or
// none when the mod is gone.
function currentPage(open: OpenPage, mods: CatalogueItem[], personal: PersonalMod[]): OpenPage | null {
  if (open.list === 'catalogue') return mods.some((m) => m.id === open.id) ? open : null
  const mod = personal.find((m) => m.id === open.id && m.projectId) ?? personal.find((m) => m.projectId && m.projectId === open.projectId)
  if (!mod) return null
  return mod.id === open.id ? open : { ...open, id: mod.id }
}

export function ModsScreen(props: ModsScreenProps) {
  const { view, mods, minecraftVersion, personal, modrinth, onView, reselected = 0 } = props
  const [open, setOpen] = useState<OpenPage | null>(null)
  const [closedAt, setClosedAt] = useState(reselected)
  const area = useRef<HTMLElement>(null)

  // Adjusted while rendering, so that a page whose mod is gone is never drawn empty.
  if (closedAt !== reselected) {
    setClosedAt(reselected)
    setOpen(null)
  } else if (open) {
    const page = currentPage(open, mods, personal)
    if (page !== open) setOpen(page)
  }

  const isOpen = open !== null
  useLayoutEffect(() => {
    if (area.current) area.current.scrollTop = 0
  }, [isOpen])

  const tabs: { id: ModsView; label: string; count: number }[] = [
    { id: 'catalogue', label: 'Catalogue Tavrin', count: catalogueCount(mods) },
    { id: 'personal', label: 'Mes mods', count: personalCount(personal) },
  ]

  return (
    <section ref={area} className="flex min-h-0 flex-1 flex-col gap-5 overflow-auto p-6 pb-[calc(1.5rem+var(--toast-room,0px))]">
      {open ? (
        <OpenModPage {...props} open={open} onClose={() => setOpen(null)} />
      ) : (
        <>
          <div>
            <h1 className="font-display text-3xl">Mods</h1>
            <p className="mt-1 text-sm text-muted-foreground">Ils s'appliquent au prochain lancement.</p>
          </div>
          <Tabs.Root value={view} onValueChange={(v) => onView(v as ModsView)} className="flex flex-col gap-5">
            <SegmentedTabs
              label="Mods"
              options={tabs.map((tab) => ({
                value: tab.id,
                label: (
                  <>
                    {tab.label}
                    <span
                      className={cn(
                        'min-w-5 rounded px-1.5 font-pixel text-[11px] leading-5',
                        'bg-secondary text-muted-foreground group-data-[state=active]:bg-accent group-data-[state=active]:text-accent-foreground',
                      )}
                    >
                      {tab.count}
                    </span>
                  </>
                ),
              }))}
              onChange={onView}
              className="gap-1 rounded-lg p-1"
              itemClassName="group rounded-md px-3 py-1.5 text-sm"
            />
            <TabPanel value={view}>
              {view === 'catalogue' ? (
                <CatalogueList
                  mods={mods}
                  minecraftVersion={minecraftVersion}
                  onToggle={props.onToggle}
                  onOpen={(id) => setOpen({ list: 'catalogue', id })}
                />
              ) : (
                <PersonalModsList
                  personal={personal}
                  minecraftVersion={minecraftVersion}
                  search={modrinth.search}
                  onInstall={modrinth.onInstall}
                  onToggle={props.onTogglePersonal}
                  onUpdate={props.onUpdatePersonal}
                  onRemove={props.onRemovePersonal}
                  onAddFiles={props.onAddFiles}
                  onOpen={(id) => setOpen({ list: 'personal', id, projectId: personal.find((m) => m.id === id)?.projectId })}
                />
              )}
            </TabPanel>
          </Tabs.Root>
        </>
      )}
    </section>
  )
}

// The page of the opened entry (the screen closes a page whose entry is gone).
function OpenModPage({ open, onClose, ...props }: ModsScreenProps & { open: OpenPage; onClose: () => void }) {
  const { minecraftVersion, modrinth, onOpenLink } = props
  const common = { load: modrinth.project, onBack: onClose, onOpenLink }

  if (open.list === 'catalogue') {
    const mod = props.mods.find((m) => m.id === open.id)
    if (!mod) return null
    return (
      <ModPage
        {...common}
        project={mod.id}
        name={mod.name}
        icon={mod.icon}
        version={mod.available ? mod.version : null}
        summary={mod.description}
        notice={mod.available ? null : <Notice tone="error">{unavailableText(minecraftVersion)}</Notice>}
        actions={
          <PageSwitch checked={mod.available && mod.enabled} disabled={!mod.available} onChange={(on) => props.onToggle(mod.id, on)} />
        }
      />
    )
  }

  const mod = props.personal.find((m) => m.id === open.id && m.projectId)
  if (!mod || !mod.projectId) return null
  const ok = loadable(mod)
  const statusText = modStatusText(mod.status, minecraftVersion)
  return (
    <ModPage
      {...common}
      project={mod.projectId}
      name={mod.name}
      icon={null}
      version={mod.version}
      notice={statusText && <Notice tone={mod.status.kind === 'update' ? 'accent' : 'error'}>{statusText}</Notice>}
      actions={
        <>
          {mod.status.kind === 'update' && (
            <Button variant="secondary" onClick={() => props.onUpdatePersonal(mod.id)}>
              <RefreshCwIcon aria-hidden className="size-4" />
              Mettre à jour
            </Button>
          )}
          <Button
            variant="secondary"
            className="hover:bg-destructive hover:text-white"
            onClick={() => {
              props.onRemovePersonal(mod.id)
              onClose()
            }}
          >
            <Trash2Icon aria-hidden className="size-4" />
            Retirer
          </Button>
          <PageSwitch checked={mod.enabled && ok} disabled={!ok} onChange={(on) => props.onTogglePersonal(mod.id, on)} />
        </>
      }
    />
  )
}

function PageSwitch({ checked, disabled, onChange }: { checked: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  const id = useId()
  return (
    <span className="flex items-center gap-2">
      <label htmlFor={id} className="text-sm font-semibold text-muted-foreground">
        {checked ? 'Activé' : 'Désactivé'}
      </label>
      <Switch id={id} checked={checked} disabled={disabled} onCheckedChange={onChange} />
    </span>
  )
}

function Notice({ tone, children }: { tone: 'accent' | 'error'; children: ReactNode }) {
  return (
    <p
      className={cn(
        'rounded-md border-2 p-3 text-sm',
        tone === 'accent' ? 'border-accent/50 bg-accent/10 text-accent' : 'border-alert/40 bg-alert/10 text-alert',
      )}
    >
      {children}
    </p>
  )
}
