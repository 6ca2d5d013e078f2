import * as RadioGroup from '@radix-ui/react-radio-group'
import { MoveIcon, SaveIcon, UploadIcon, XIcon } from 'lucide-react'
import { useRef } from 'react'
import { CapePreview } from '../components/skin/CapePreview'
import { SkinViewer3D } from '../components/skin/SkinViewer3D'
import { Button } from '../components/ui/button'
import { choiceCard } from '../components/ui/segmented'
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog'
import type { SkinLook } from '../lib/derive'
import { cn } from '../lib/utils'

export interface SkinEditorDialogProps {
  open: boolean
  draft: SkinLook
  capes: { id: string; name: string; texture: string }[]
  saving: boolean
  // A failed save's text: the screen behind the dialog shows it too, out of the player's sight.
  error?: string | null
  onChange: (draft: SkinLook) => void
  onReplaceTexture: (file: File) => void
  onSave: () => void
  onOpenChange: (open: boolean) => void
}

const MODELS = [
  { id: 'classic', label: 'Classiques', hint: '4 pixels' },
  { id: 'slim', label: 'Fins', hint: '3 pixels' },
]

// The chosen slot's light outline is a ring of its own, so that the focus ring can show beside it.
const CHOSEN = 'data-[state=checked]:ring-3 data-[state=checked]:ring-chosen'
// The value of the slot without a cape; cape ids are the game's own and never take it.
const NO_CAPE = 'aucune'

function EditorSection({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-xs font-bold tracking-wide text-muted-foreground uppercase">{title}</h3>
      {children}
    </section>
  )
}

// Edits the texture, the arms and the cape of the current look before applying them.
export function SkinEditorDialog({ open, draft, capes, saving, error, onChange, onReplaceTexture, onSave, onOpenChange }: SkinEditorDialogProps) {
  const picker = useRef<HTMLInputElement>(null)
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[680px]">
        <DialogHeader>
          <DialogTitle>Modifier le skin</DialogTitle>
        </DialogHeader>
        <div className="flex min-h-0 gap-6 overflow-auto px-6 pb-5">
          <div className="flex w-[250px] shrink-0 flex-col items-center gap-2">
            <SkinViewer3D look={draft} width={210} height={320} />
            <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
              <MoveIcon aria-hidden className="size-3.5" />
              Glisse pour faire tourner
            </p>
          </div>
          <div className="flex min-w-0 flex-1 flex-col gap-5">
            <EditorSection title="Texture">
              <div>
                <Button variant="secondary" onClick={() => picker.current?.click()}>
                  <UploadIcon aria-hidden className="size-4" />
                  Remplacer la texture
                </Button>
              </div>
              <input
                ref={picker}
                type="file"
                accept="image/png"
                hidden
                onChange={(e) => {
                  const file = e.currentTarget.files?.[0]
                  e.currentTarget.value = ''
                  if (file) onReplaceTexture(file)
                }}
              />
              <p className="text-xs text-muted-foreground">Fichier .png de 64×64 pixels.</p>
            </EditorSection>

            <EditorSection title="Bras">
              <RadioGroup.Root
                aria-label="Bras"
                name="skin-model"
                value={draft.model === 'slim' ? 'slim' : 'classic'}
                onValueChange={(model) => onChange({ ...draft, model })}
                className="grid grid-cols-2 gap-2"
              >
                {MODELS.map((m) => (
                  <RadioGroup.Item
                    key={m.id}
                    value={m.id}
                    className={choiceCard}
                  >
                    <span className="text-sm font-bold">{m.label}</span>
                    <span className="text-xs text-muted-foreground">{m.hint}</span>
                  </RadioGroup.Item>
                ))}
              </RadioGroup.Root>
            </EditorSection>

            <EditorSection title="Cape">
              {capes.length === 0 ? (
                <p className="text-sm text-muted-foreground">Ce compte ne possède aucune cape.</p>
              ) : (
                <RadioGroup.Root
                  aria-label="Cape"
                  value={draft.cape?.id ?? NO_CAPE}
                  onValueChange={(id) => onChange({ ...draft, cape: capes.find((c) => c.id === id) ?? null })}
                  className="grid max-h-[208px] grid-cols-[repeat(auto-fill,minmax(58px,1fr))] gap-2 overflow-auto p-1"
                >
                  <RadioGroup.Item
                    value={NO_CAPE}
                    aria-label="Aucune"
                    title="Aucune"
                    className={cn('mc-slot flex h-[88px] flex-col items-center justify-center gap-1 text-[11px] text-muted-foreground', CHOSEN)}
                  >
                    <XIcon aria-hidden className="size-5" />
                    Aucune
                  </RadioGroup.Item>
                  {capes.map((c) => (
                    <RadioGroup.Item
                      key={c.id}
                      value={c.id}
                      aria-label={c.name}
                      title={c.name}
                      className={cn('mc-slot grid h-[88px] place-items-center', CHOSEN)}
                    >
                      <CapePreview texture={c.texture} scale={4.5} />
                    </RadioGroup.Item>
                  ))}
                </RadioGroup.Root>
              )}
            </EditorSection>
          </div>
        </div>
        <DialogFooter>
          {error && (
            <p role="alert" className="mr-auto min-w-0 flex-1 text-xs break-words whitespace-pre-wrap text-alert">
              {error}
            </p>
          )}
          <Button variant="secondary" onClick={() => onOpenChange(false)}>
            Annuler
          </Button>
          <Button onClick={onSave} disabled={saving}>
            <SaveIcon aria-hidden className="size-4" />
            {saving ? 'Enregistrement…' : 'Enregistrer le skin'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
