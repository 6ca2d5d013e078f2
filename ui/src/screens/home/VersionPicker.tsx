import * as Popover from '@radix-ui/react-popover'
import * as RadioGroup from '@radix-ui/react-radio-group'
import { ArrowLeftRightIcon, TriangleAlertIcon } from 'lucide-react'
import { useState } from 'react'
import type { VersionEntry } from '../../lib/derive'
import { cn } from '../../lib/utils'
import { usePopoverClearOfToasts } from '../../components/overlays/toastRoom'
import { popoverPanel } from '../../components/shell/AccountMenu'
import { choiceCard } from '../../components/ui/segmented'

const NOT_JOINABLE = 'Ne peut pas rejoindre Tavrin Games'

export interface VersionPickerProps {
  versions: VersionEntry[]
  selected: string
  onSelect: (id: string) => void
  defaultOpen?: boolean
}

function installLine(v: VersionEntry) {
  let line = v.installed ? 'Installée' : 'À télécharger'
  if (!v.installed && v.sizeMb !== null) line += ` (${v.sizeMb} Mo)`
  if (v.mods > 0) line += ` · ${v.mods} mods du catalogue`
  return line
}

// Which game version the play button starts; the frame offers the server's alone.
export function VersionPicker({ versions, selected, onSelect, defaultOpen }: VersionPickerProps) {
  const [open, setOpen] = useState(!!defaultOpen)
  const clearOfToasts = usePopoverClearOfToasts()
  const current = versions.find((v) => v.id === selected) ?? versions[0]
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger
        aria-label={`Version de Minecraft : ${current?.id ?? ''}. Changer`}
        title="Changer de version"
        className="mc-bevel relative grid h-[86px] w-[72px] shrink-0 place-items-center bg-[linear-gradient(to_bottom,#6b6153,#463e33)] text-foreground [--mc-radius:12px]"
      >
        <ArrowLeftRightIcon aria-hidden className="size-6" />
        {current && !current.joinable && (
          <span
            role="img"
            aria-label={NOT_JOINABLE}
            className="absolute -top-2 -right-2 grid size-6 place-items-center rounded-full border-2 border-mc-outline bg-accent text-accent-foreground"
          >
            <TriangleAlertIcon aria-hidden className="size-3.5" />
          </span>
        )}
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={16}
          {...clearOfToasts}
          className={`${popoverPanel} w-[340px] p-4`}
        >
          <h2 className="font-display text-lg">Version de Minecraft</h2>
          <RadioGroup.Root
            aria-label="Version de Minecraft"
            value={current?.id ?? ''}
            onValueChange={onSelect}
            className="mt-3 flex max-h-[300px] flex-col gap-2 overflow-auto p-1"
          >
            {versions.map((v) => (
              <RadioGroup.Item
                key={v.id}
                value={v.id}
                className={cn(choiceCard, 'gap-1')}
              >
                <span className="flex w-full flex-wrap items-center gap-2">
                  <span className="font-pixel text-sm">{v.id}</span>
                  <span className="text-xs text-muted-foreground">{v.loader}</span>
                  {v.server && (
                    <span className="ml-auto rounded bg-primary/20 px-1.5 py-0.5 text-[10px] font-bold text-primary">Version du serveur</span>
                  )}
                </span>
                {!v.joinable && (
                  <span className="flex items-center gap-1 text-xs text-accent">
                    <TriangleAlertIcon aria-hidden className="size-3.5" />
                    {NOT_JOINABLE}
                  </span>
                )}
                <span className="text-xs text-muted-foreground">{installLine(v)}</span>
              </RadioGroup.Item>
            ))}
          </RadioGroup.Root>
          <p className="mt-3 text-xs leading-relaxed text-muted-foreground">
            Tavrin Games passe à la version suivante en une fois : le launcher te la propose alors d'office. Une autre version sert à
            jouer en solo ou sur d'autres serveurs.
          </p>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  )
}
