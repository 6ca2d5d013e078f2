import { CopyIcon, FolderOpenIcon, RotateCcwIcon } from 'lucide-react'
import { Button } from '../ui/button'
import { Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog'

export interface CrashDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  exitCode: number | null
  logTail: string
  onCopyLog: () => void
  onOpenLogs: () => void
  onRelaunch: () => void
}

export function CrashDialog({ open, onOpenChange, exitCode, logTail, onCopyLog, onOpenLogs, onRelaunch }: CrashDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Minecraft s'est arrêté</DialogTitle>
          <DialogDescription>
            {'Le jeu s\'est fermé avec le code '}
            {exitCode === null ? 'inconnu' : exitCode}
            {'. Si ça recommence, copie le journal et envoie-le au support sur le Discord.'}
          </DialogDescription>
        </DialogHeader>
        <DialogBody>
          <pre className="max-h-[176px] overflow-auto rounded-md border-2 border-mc-outline bg-well p-3 font-mono text-[11px] leading-relaxed break-words whitespace-pre-wrap text-log-info select-text">
            {logTail}
          </pre>
        </DialogBody>
        <DialogFooter>
          <Button variant="secondary" onClick={onCopyLog}>
            <CopyIcon aria-hidden className="size-4" />
            Copier le journal
          </Button>
          <Button variant="secondary" onClick={onOpenLogs}>
            <FolderOpenIcon aria-hidden className="size-4" />
            Ouvrir les journaux
          </Button>
          <Button onClick={onRelaunch}>
            <RotateCcwIcon aria-hidden className="size-4" />
            Relancer
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
