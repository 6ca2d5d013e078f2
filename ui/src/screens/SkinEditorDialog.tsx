import type { SkinLook } from '../lib/derive'

export interface SkinEditorDialogProps {
  open: boolean
  draft: SkinLook
  capes: { id: string; name: string; texture: string }[]
  saving: boolean
  onChange: (draft: SkinLook) => void
  onReplaceTexture: (file: File) => void
  onSave: () => void
  onOpenChange: (open: boolean) => void
}

// The editor comes with the skins screen; until then it shows nothing.
export function SkinEditorDialog(_props: SkinEditorDialogProps) {
  return null
}
