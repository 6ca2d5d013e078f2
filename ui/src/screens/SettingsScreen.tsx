import { GamepadIcon, HardDriveIcon, InfoIcon, PaletteIcon, PlugIcon, SlidersHorizontalIcon } from 'lucide-react'
import type { Settings } from '../api/types'
import type { AccountItem } from '../lib/derive'
import { cn } from '../lib/utils'
import { AboutPage, AppearancePage, GamePage, GeneralPage, IntegrationsPage, StoragePage } from './settings/pages'

export type SettingsTab = 'general' | 'appearance' | 'game' | 'storage' | 'integrations' | 'about' | string

export interface SettingsScreenProps {
  tab: SettingsTab
  settings: Settings
  system: { totalMemoryGb: number; autoMemoryGb: number; java: string | null }
  accounts: AccountItem[]
  storage: {
    parts: { id: string; label: string; bytes: number; color: string }[]
    reclaimable: number
    gameDir: string
  }
  about: { launcher: string; minecraft: string; fabric: string }
  onTab: (tab: SettingsTab) => void
  onChange: (partial: Partial<Settings>) => void
  onUseAccount: (uuid: string) => void
  onRemoveAccount: (uuid: string) => void
  onAddAccount: () => void
  onOpenGameDir: () => void
  onCleanStorage: () => Promise<void>
  onOpenLink: (url: string) => void
}

export const SETTINGS_TABS = [
  { id: 'general', label: 'Générales', Icon: SlidersHorizontalIcon },
  { id: 'appearance', label: 'Apparence', Icon: PaletteIcon },
  { id: 'game', label: 'Jeu', Icon: GamepadIcon },
  { id: 'storage', label: 'Stockage', Icon: HardDriveIcon },
  { id: 'integrations', label: 'Intégrations', Icon: PlugIcon },
  { id: 'about', label: 'À propos', Icon: InfoIcon },
] as const

export function SettingsScreen(props: SettingsScreenProps) {
  const current = SETTINGS_TABS.find((t) => t.id === props.tab) ?? SETTINGS_TABS[0]
  let page
  switch (current.id) {
    case 'general':
      page = <GeneralPage {...props} />
      break
    case 'appearance':
      page = <AppearancePage settings={props.settings} onChange={props.onChange} />
      break
    case 'game':
      page = <GamePage {...props} />
      break
    case 'storage':
      page = <StoragePage {...props} />
      break
    case 'integrations':
      page = <IntegrationsPage settings={props.settings} onChange={props.onChange} />
      break
    default:
      page = <AboutPage {...props} />
  }
  return (
    <div className="flex min-h-0 flex-1">
      <aside className="flex w-[220px] shrink-0 flex-col gap-4 border-r-2 border-mc-outline bg-[#181510] p-5">
        <h1 className="font-display text-2xl">Paramètres</h1>
        <div role="tablist" aria-label="Paramètres" aria-orientation="vertical" className="flex flex-col gap-1">
          {SETTINGS_TABS.map(({ id, label, Icon }) => {
            const selected = id === current.id
            return (
              <button
                key={id}
                type="button"
                role="tab"
                id={`settings-tab-${id}`}
                aria-selected={selected}
                aria-controls="settings-page"
                onClick={() => props.onTab(id)}
                className={cn(
                  'flex h-9 items-center gap-2.5 rounded-md px-3 text-left text-sm font-semibold',
                  selected ? 'bg-secondary text-foreground' : 'text-muted-foreground hover:bg-secondary/60 hover:text-foreground',
                )}
              >
                <Icon aria-hidden className={cn('size-4', selected && 'text-accent')} />
                {label}
              </button>
            )
          })}
        </div>
      </aside>
      <div id="settings-page" role="tabpanel" aria-labelledby={`settings-tab-${current.id}`} className="min-w-0 flex-1 overflow-auto p-8">
        <div className="max-w-[780px]">
          <h2 className="mb-2 font-display text-3xl">{current.label}</h2>
          {page}
        </div>
      </div>
    </div>
  )
}
