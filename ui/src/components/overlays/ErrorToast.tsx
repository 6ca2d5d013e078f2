import { Button } from '../ui/button'

export function ErrorToast({ message, onClose }: { message: string; onClose: () => void }) {
  return (
    <div data-toast="" role="alert" className="mc-frame flex max-w-[420px] items-start gap-3 bg-card p-4 shadow-[0_12px_32px_rgb(0_0_0/0.5)]">
      <p className="min-w-0 flex-1 text-sm break-words whitespace-pre-wrap text-alert">{message}</p>
      <Button variant="text" onClick={onClose}>
        Fermer
      </Button>
    </div>
  )
}
