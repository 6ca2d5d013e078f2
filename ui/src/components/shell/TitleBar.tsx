import { CopyIcon, MinusIcon, SettingsIcon, SquareIcon, XIcon } from 'lucide-react'
import type { ReactNode } from 'react'
import monogram from '../../assets/monogram.webp'
import { cn } from '../../lib/utils'
import type { Tab } from './SideNav'

export interface TitleBarProps {
  maximized: boolean
  onMinimize: () => void
  onToggleMaximize: () => void
  onClose: () => void
  session?: { tab: Tab; onTab: (tab: Tab) => void }
  account?: ReactNode
  activity?: ReactNode
  notifications?: ReactNode
}

const windowButton =
  'mc-bevel grid size-7 place-items-center bg-secondary text-foreground [--mc-radius:5px] [&_svg]:size-3.5'

export function TitleBar(props: TitleBarProps) {
  const { maximized, session } = props
  return (
    <header
      data-drag-region=""
      className="relative z-40 flex h-[52px] shrink-0 items-center gap-3 border-b-2 border-mc-outline bg-bar px-3"
    >
      <img data-drag-region="" src={monogram} alt="Tavrin Games" width={30} height={30} className="size-[30px]" draggable={false} />
      <div data-drag-region="" className="h-full flex-1" />
      {session && (
        <div className="flex items-center gap-2">
          {props.activity}
          {props.account}
          {props.notifications}
          <button
            type="button"
            aria-label="Paramètres"
            title="Paramètres"
            aria-current={session.tab === 'settings' ? 'page' : undefined}
            onClick={() => session.onTab('settings')}
            className={cn(
              'grid size-9 place-items-center rounded-md text-muted-foreground hover:bg-secondary hover:text-foreground',
              session.tab === 'settings' && 'bg-secondary text-accent',
            )}
          >
            <SettingsIcon className="size-[18px]" aria-hidden />
          </button>
        </div>
      )}
      <div className="flex items-center gap-1.5 pl-1">
        <button type="button" aria-label="Réduire" title="Réduire" className={windowButton} onClick={props.onMinimize}>
          <MinusIcon aria-hidden />
        </button>
        <button
          type="button"
          aria-label={maximized ? 'Restaurer' : 'Agrandir'}
          title={maximized ? 'Restaurer' : 'Agrandir'}
          className={windowButton}
          onClick={props.onToggleMaximize}
        >
          {maximized ? <CopyIcon aria-hidden className="-scale-x-100" /> : <SquareIcon aria-hidden />}
        </button>
        <button
          type="button"
          aria-label="Fermer"
          title="Fermer"
          className={cn(windowButton, 'hover:bg-[#c42b1c] hover:text-white')}
          onClick={props.onClose}
        >
          <XIcon aria-hidden />
        </button>
      </div>
    </header>
  )
}
