import { HouseIcon, PuzzleIcon, ShirtIcon, SquareTerminalIcon } from 'lucide-react'
import { cn } from '../../lib/utils'

export type Tab = 'home' | 'mods' | 'skins' | 'console' | 'settings'

export const NAV_TABS = [
  { id: 'home', label: 'Accueil', Icon: HouseIcon },
  { id: 'mods', label: 'Mods', Icon: PuzzleIcon },
  { id: 'skins', label: 'Skins', Icon: ShirtIcon },
  { id: 'console', label: 'Console', Icon: SquareTerminalIcon },
] as const

export function SideNav({ tab, onTab }: { tab: Tab; onTab: (tab: Tab) => void }) {
  return (
    <nav aria-label="Sections" className="flex w-[76px] shrink-0 flex-col items-center gap-3 border-r-2 border-mc-outline bg-panel py-4">
      {NAV_TABS.map(({ id, label, Icon }) => {
        const current = tab === id
        return (
          <button
            key={id}
            type="button"
            aria-current={current ? 'page' : undefined}
            onClick={() => onTab(id)}
            className={cn('group flex flex-col items-center gap-1 text-[11px] font-semibold', current ? 'text-foreground' : 'text-muted-foreground hover:text-foreground')}
          >
            <span
              className={cn(
                'mc-slot grid size-12 place-items-center transition-colors group-hover:bg-bar',
                current && 'ring-2 ring-white/25',
              )}
            >
              <Icon aria-hidden className={cn('size-5', current && 'text-accent')} />
            </span>
            {label}
          </button>
        )
      })}
    </nav>
  )
}
