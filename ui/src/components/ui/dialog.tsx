import * as DialogPrimitive from '@radix-ui/react-dialog'
import { XIcon } from 'lucide-react'
import { useRef, type ComponentProps, type ReactNode } from 'react'
import { cn } from '../../lib/utils'
import { ignorePressOnToasts } from '../../lib/toasts'

export const Dialog = DialogPrimitive.Root
export const DialogTitle = ({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) => (
  <DialogPrimitive.Title className={cn('font-display text-xl leading-tight', className)} {...props} />
)
export const DialogDescription = ({
  className,
  ...props
}: ComponentProps<typeof DialogPrimitive.Description>) => (
  <DialogPrimitive.Description className={cn('text-sm text-muted-foreground', className)} {...props} />
)

// The launcher's dialog: the block frame on the card colour over a translucent backdrop, the
// close cross at the top right. The launcher's dialogs open from state, with no trigger for
// Radix to give the focus back to: it goes back to what held it when the dialog opened. A
// press on a toast is no press outside: it acts on the toast alone.
export function DialogContent({
  className,
  children,
  onOpenAutoFocus,
  onCloseAutoFocus,
  onPointerDownOutside,
  ...props
}: ComponentProps<typeof DialogPrimitive.Content> & { children?: ReactNode }) {
  const opener = useRef<Element | null>(null)
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="tv-overlay fixed inset-0 z-50 bg-black/10 backdrop-blur-[2px]" />
      <DialogPrimitive.Content
        className={cn(
          'tv-dialog mc-frame fixed left-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[560px] -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden bg-card text-card-foreground shadow-2xl',
          className,
        )}
        onOpenAutoFocus={(e) => {
          opener.current = document.activeElement
          onOpenAutoFocus?.(e)
        }}
        onCloseAutoFocus={(e) => {
          onCloseAutoFocus?.(e)
          const back = opener.current
          opener.current = null
          if (e.defaultPrevented || !(back instanceof HTMLElement) || !back.isConnected) return
          e.preventDefault()
          back.focus()
        }}
        onPointerDownOutside={(e) => {
          onPointerDownOutside?.(e)
          ignorePressOnToasts(e)
        }}
        {...props}
      >
        {children}
        <DialogPrimitive.Close
          className="absolute top-3 right-3 rounded-sm p-1 text-muted-foreground hover:text-foreground"
          aria-label="Fermer"
        >
          <XIcon className="size-4" aria-hidden />
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  )
}

export function DialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div className={cn('flex flex-col gap-2 p-6 pb-4 pr-12', className)} {...props} />
}

export function DialogBody({ className, ...props }: ComponentProps<'div'>) {
  return <div className={cn('min-h-0 overflow-auto px-6 pb-5', className)} {...props} />
}

export function DialogFooter({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      className={cn('flex flex-wrap items-center justify-end gap-2 border-t-2 border-mc-outline bg-footer px-6 py-3', className)}
      {...props}
    />
  )
}
