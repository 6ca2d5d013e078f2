import { GlobeIcon } from 'lucide-react'
import { Button } from '../../components/ui/button'
import { DISCORD_INVITE, SITE_BASE, SITE_NAME } from '../../config'
import { SettingsSection } from './controls'
import { DiscordLogo } from './DiscordLogo'
import type { SettingsScreenProps } from './props'

export function AboutPage({ about, onOpenLink }: SettingsScreenProps) {
  return (
    <>
      <SettingsSection title="Versions">
        <p className="text-sm">
          Tavrin Launcher <span className="font-pixel">{about.launcher}</span> · Minecraft{' '}
          <span className="font-pixel">{about.minecraft}</span> · Fabric <span className="font-pixel">{about.fabric}</span>
        </p>
      </SettingsSection>
      <SettingsSection title="Aide" hint="Une question, un plantage, une suggestion.">
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            onClick={() => onOpenLink(DISCORD_INVITE)}
            className="mc-bevel flex h-9 items-center gap-2 bg-[#5865F2] px-4 text-[13px] font-bold text-white"
          >
            <DiscordLogo className="h-3.5 w-[18px]" />
            Rejoindre le Discord
          </button>
          <Button variant="secondary" onClick={() => onOpenLink(SITE_BASE)}>
            <GlobeIcon aria-hidden className="size-4" />
            {SITE_NAME}
          </Button>
        </div>
      </SettingsSection>
    </>
  )
}
