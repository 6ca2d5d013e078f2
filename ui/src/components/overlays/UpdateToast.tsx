import { Button } from '../ui/button'

export interface UpdateState {
  info: { version: string }
  installing: boolean
  ratio: number | null
  error?: string
}

export function UpdateToast({ update, onInstall, onDismiss }: { update: UpdateState; onInstall: () => void; onDismiss: () => void }) {
  const percent = update.ratio === null ? null : Math.round(update.ratio * 100)
  return (
    <div data-toast="" role="status" className="mc-frame w-[340px] bg-card p-4 shadow-[0_12px_32px_rgb(0_0_0/0.5)]">
      <p className="text-sm font-semibold">
        {'Tavrin Launcher '}
        <span className="font-pixel text-accent">{update.info.version}</span>
        {' est disponible'}
      </p>
      {update.installing ? (
        <div className="mt-3 flex flex-col gap-2">
          <div
            role="progressbar"
            aria-label="Téléchargement de la mise à jour"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent ?? undefined}
            className="h-2.5 overflow-hidden rounded-full border-2 border-mc-outline bg-mc-slot"
          >
            <div className="h-full bg-primary transition-[width] duration-300" style={{ width: `${percent ?? 8}%` }} />
          </div>
          <p className="text-xs text-muted-foreground">
            {percent === null ? 'Téléchargement…' : `Téléchargement · ${percent} %`}
            {' Le launcher redémarre tout seul.'}
          </p>
        </div>
      ) : (
        <div className="mt-3 flex flex-col gap-2">
          {update.error && <p className="text-xs whitespace-pre-wrap text-alert">{update.error}</p>}
          <div className="flex items-center justify-end gap-2">
            <Button variant="text" onClick={onDismiss}>
              Plus tard
            </Button>
            <Button onClick={onInstall}>
              Installer et redémarrer
            </Button>
          </div>
        </div>
      )}
    </div>
  )
}
