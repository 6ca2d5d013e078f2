import { CheckIcon } from 'lucide-react'
import type { SkinEntry } from '../../api/types'
import { SkinPreview2D } from '../../components/skin/SkinPreview2D'
import { Button } from '../../components/ui/button'
import { Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/dialog'

// Asks before a default skin replaces the player's own.
export function WearSkinDialog({
  skin,
  open,
  onCancel,
  onConfirm,
}: {
  skin: SkinEntry | null
  open: boolean
  onCancel: () => void
  onConfirm: () => void
}) {
  return (
    <Dialog open={open && !!skin} onOpenChange={(o) => !o && onCancel()}>
      {skin && (
        <DialogContent className="max-w-[560px]">
          <DialogHeader>
            <DialogTitle>Porter « {skin.name} » ?</DialogTitle>
            <DialogDescription>
              Ton skin actuel sera remplacé sur ton compte Minecraft, sur Tavrin Games comme sur tous les serveurs.
            </DialogDescription>
          </DialogHeader>
          <DialogBody className="flex justify-center py-2">
            <SkinPreview2D texture={skin.texture} model={skin.model} scale={5} />
          </DialogBody>
          <DialogFooter>
            <Button variant="secondary" onClick={onCancel}>
              Annuler
            </Button>
            <Button onClick={onConfirm}>
              <CheckIcon aria-hidden className="size-4" />
              Porter ce skin
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  )
}
