import { RotateCwIcon } from 'lucide-react'
import { Button } from '../ui/button'

// A start-up that could not read the launcher's state: its text, and the start-up once more.
export function StartFailure({ message, retrying, onRetry }: { message: string; retrying: boolean; onRetry: () => void }) {
  return (
    <div className="grid min-h-0 flex-1 place-items-center p-6">
      <div className="mc-frame flex max-w-[460px] flex-col items-center gap-4 bg-card p-6 text-center">
        <p role="alert" className="text-sm break-words whitespace-pre-wrap text-alert">
          {message}
        </p>
        <Button onClick={onRetry} disabled={retrying}>
          <RotateCwIcon aria-hidden className="size-4" />
          Réessayer
        </Button>
      </div>
    </div>
  )
}
