import { Slider } from '../../components/ui/slider'
import { ChoiceGroup, SettingSwitch, SettingsSection } from './controls'
import type { SettingsScreenProps } from './props'

const ON_LAUNCH = [
  { value: 'keep', label: 'Laisser ouvert' },
  { value: 'minimize', label: 'Réduire' },
  { value: 'quit', label: 'Fermer' },
]
export const MEMORY_MIN = 2

export function memoryMax(totalMemoryGb: number) {
  return Math.max(4, totalMemoryGb - 2)
}

export function GamePage({ settings, system, onChange }: SettingsScreenProps) {
  const shown = settings.memoryAuto ? system.autoMemoryGb : settings.memoryGb
  const max = memoryMax(system.totalMemoryGb)
  // A stored value beyond the bounds puts the thumb at that end until it is moved.
  const position = Math.min(max, Math.max(MEMORY_MIN, shown))
  return (
    <>
      <SettingsSection
        title="Mémoire allouée"
        hint={`Ton ordinateur a ${system.totalMemoryGb} Go de mémoire. Trop en donner au jeu ralentit le reste du système.`}
      >
        <div className="flex items-center gap-3">
          <SettingSwitch label="Automatique" checked={settings.memoryAuto} onChange={(on) => onChange({ memoryAuto: on })} />
          <span className="ml-auto text-sm">
            <span className="font-pixel">{shown}</span> Go
          </span>
        </div>
        <Slider
          thumbLabel="Mémoire allouée"
          min={MEMORY_MIN}
          max={max}
          step={1}
          value={[position]}
          disabled={settings.memoryAuto}
          onValueChange={([gb]) => gb !== undefined && gb !== settings.memoryGb && onChange({ memoryGb: gb })}
        />
      </SettingsSection>
      <SettingsSection title="Au lancement du jeu">
        <ChoiceGroup
          label="Au lancement du jeu"
          value={settings.onLaunch}
          options={ON_LAUNCH}
          onChange={(onLaunch) => onChange({ onLaunch })}
        />
        <SettingSwitch
          label="Lancer en plein écran"
          hint="Minecraft démarre en plein écran. Touche F11 en jeu."
          checked={settings.fullscreen}
          onChange={(on) => onChange({ fullscreen: on })}
        />
      </SettingsSection>
      <SettingsSection title="Avancé" hint="À ne modifier que si l'équipe te le demande.">
        <p className="text-sm text-muted-foreground">
          {system.java !== null ? (
            <>
              Java <span className="font-pixel text-foreground">{system.java}</span>, installé et mis à jour par le launcher.
            </>
          ) : (
            'Java sera installé par le launcher au premier lancement du jeu.'
          )}
        </p>
        <label className="flex flex-col gap-1.5">
          <span className="text-sm font-semibold">Arguments Java</span>
          <input
            type="text"
            value={settings.javaArgs}
            placeholder="Aucun"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => onChange({ javaArgs: e.target.value })}
            className="h-9 rounded-md border-2 border-mc-outline bg-mc-slot px-3 font-mono text-[13px] outline-none select-text placeholder:text-muted-foreground focus:border-accent"
          />
        </label>
      </SettingsSection>
    </>
  )
}
