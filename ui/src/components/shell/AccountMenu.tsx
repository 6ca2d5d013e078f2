import * as Popover from '@radix-ui/react-popover'
import { ChevronDownIcon, UserCogIcon, UserPlusIcon } from 'lucide-react'
import { useRef, useState } from 'react'
import type { Profile } from '../../api/types'
import type { AccountItem } from '../../lib/derive'
import { usePopoverClearOfToasts } from '../overlays/toastRoom'
import { SIGN_IN_WAITING } from '../onboarding/AccountsStep'
import { SkinHead } from '../skin/SkinHead'
import { RemoveAccountButton } from './RemoveAccountButton'

export interface AccountMenuProps {
  profile: Profile
  skin: string | null
  accounts: AccountItem[]
  onUse: (uuid: string) => void
  onRemove: (uuid: string) => void
  onAdd: () => void
  onManage: () => void
  // A sign-in is under way: adding another waits for it.
  adding?: boolean
  defaultOpen?: boolean
}

// Never taller than the room on its side (the toasts' room taken off): it scrolls instead.
export const popoverPanel =
  'tv-popover mc-frame z-50 max-h-[var(--radix-popover-content-available-height)] overflow-y-auto bg-popover text-popover-foreground shadow-xl outline-none'

export function AccountMenu({ profile, skin, accounts, onUse, onRemove, onAdd, onManage, adding = false, defaultOpen }: AccountMenuProps) {
  const [open, setOpen] = useState(!!defaultOpen)
  const panel = useRef<HTMLDivElement>(null)
  const clearOfToasts = usePopoverClearOfToasts()
  const closeThen = (fn: () => void) => () => {
    setOpen(false)
    fn()
  }
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger
        title="Comptes"
        className="flex h-9 items-center gap-2 rounded-md px-2 text-sm font-semibold hover:bg-secondary data-[state=open]:bg-secondary"
      >
        <SkinHead skin={skin} size={24} />
        <span className="max-w-[140px] truncate">{profile.name}</span>
        <ChevronDownIcon aria-hidden className="size-4 text-muted-foreground" />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          ref={panel}
          tabIndex={-1}
          align="end"
          sideOffset={8}
          {...clearOfToasts}
          onOpenAutoFocus={(e) => {
            e.preventDefault()
            panel.current?.focus()
          }}
          className={`${popoverPanel} w-[260px] p-2`}
        >
          <ul className="flex flex-col gap-1">
            {accounts.map((a) => (
              <li key={a.profile.uuid} className="flex items-center gap-1">
                {a.active ? (
                  <div className="flex min-w-0 flex-1 items-center gap-2.5 rounded-md px-2 py-1.5">
                    <SkinHead skin={a.skin} size={28} />
                    <span className="truncate text-sm font-semibold">{a.profile.name}</span>
                    <span className="ml-auto rounded bg-primary/20 px-1.5 py-0.5 text-[10px] font-bold text-primary uppercase">Actif</span>
                  </div>
                ) : (
                  <button
                    type="button"
                    onClick={closeThen(() => onUse(a.profile.uuid))}
                    className="flex min-w-0 flex-1 items-center gap-2.5 rounded-md px-2 py-1.5 text-left hover:bg-secondary"
                  >
                    <SkinHead skin={a.skin} size={28} />
                    <span className="truncate text-sm font-semibold">{a.profile.name}</span>
                  </button>
                )}
                <RemoveAccountButton profile={a.profile} onRemove={onRemove} />
              </li>
            ))}
          </ul>
          <div className="my-2 h-0.5 bg-mc-outline" role="separator" />
          <button
            type="button"
            disabled={adding}
            onClick={closeThen(onAdd)}
            className="flex w-full items-center gap-2.5 rounded-md px-2 py-2 text-sm font-semibold enabled:hover:bg-secondary disabled:opacity-60"
          >
            <UserPlusIcon aria-hidden className="size-4 text-muted-foreground" />
            {adding ? SIGN_IN_WAITING : 'Ajouter un compte'}
          </button>
          <button type="button" onClick={closeThen(onManage)} className="flex w-full items-center gap-2.5 rounded-md px-2 py-2 text-sm font-semibold hover:bg-secondary">
            <UserCogIcon aria-hidden className="size-4 text-muted-foreground" />
            Gérer les comptes
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  )
}
