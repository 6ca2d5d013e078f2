import * as Tabs from '@radix-ui/react-tabs'
import { GamepadIcon, HardDriveIcon, InfoIcon, PaletteIcon, PlugIcon, SlidersHorizontalIcon } from 'lucide-react'
import { TabPanel } from '../components/ui/tabPanel'
import { cn } from '../lib/utils'
import { AboutPage } from './settings/AboutPage'
import { AppearancePage } from './settings/AppearancePage'
import { GamePage } from './settings/GamePage'
import { GeneralPage } from './settings/GeneralPage'
import { IntegrationsPage } from './settings/IntegrationsPage'
import type { SettingsScreenProps } from './settings/props'
import { StoragePage } from './settings/StoragePage'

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
    <Tabs.Root value={current.id} onValueChange={props.onTab} orientation="vertical" className="flex min-h-0 flex-1">
      <aside className="flex w-[220px] shrink-0 flex-col gap-4 border-r-2 border-mc-outline bg-panel p-5">
        <h1 className="font-display text-2xl">Paramètres</h1>
        <Tabs.List aria-label="Paramètres" className="flex flex-col gap-1">
          {SETTINGS_TABS.map(({ id, label, Icon }) => (
            <Tabs.Trigger
              key={id}
              value={id}
              // A click that comes without a press (assistive technology) chooses it too.
              onClick={() => props.onTab(id)}
              className={cn(
                'group flex h-9 items-center gap-2.5 rounded-md px-3 text-left text-sm font-semibold',
                'text-muted-foreground hover:bg-secondary/60 hover:text-foreground',
                'data-[state=active]:bg-secondary data-[state=active]:text-foreground',
              )}
            >
              <Icon aria-hidden className="size-4 group-data-[state=active]:text-accent" />
              {label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
      </aside>
      <div className="min-w-0 flex-1 overflow-auto p-8 pb-[calc(2rem+var(--toast-room,0px))]">
        <TabPanel value={current.id} className="@container max-w-[780px]">
          <h2 className="mb-2 font-display text-3xl">{current.label}</h2>
          {page}
        </TabPanel>
      </div>
    </Tabs.Root>
  )
}
