import * as Popover from '@radix-ui/react-popover'
import { BellIcon } from 'lucide-react'
import { usePopoverClearOfToasts } from '../overlays/toastRoom'
import { popoverPanel } from './AccountMenu'

export interface NotificationItem {
  id: string
  text: string
}

// No command supplies notifications yet: the frame always passes an empty list.
export function NotificationsPopover({
  items,
}: {
  items: NotificationItem[]
  onOpen?: () => void
  onReadAll?: () => void
}) {
  const clearOfToasts = usePopoverClearOfToasts()
  return (
    <Popover.Root>
      <Popover.Trigger
        aria-label="Notifications"
        title="Notifications"
        className="grid size-9 place-items-center rounded-md text-muted-foreground hover:bg-secondary hover:text-foreground data-[state=open]:bg-secondary"
      >
        <BellIcon aria-hidden className="size-[18px]" />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={8}
          {...clearOfToasts}
          className={`${popoverPanel} w-[360px] p-4`}
        >
          <h2 className="font-display text-lg">Notifications</h2>
          {items.length === 0 ? (
            <p className="mt-2 text-sm text-muted-foreground">Aucune notification pour le moment.</p>
          ) : (
            <ul className="mt-2 flex flex-col gap-2 text-sm">
              {items.map((n) => (
                <li key={n.id}>{n.text}</li>
              ))}
            </ul>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  )
}
