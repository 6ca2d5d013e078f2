import type { Settings } from '../../api/types'
import { ChoiceGroup, SettingSwitch, SettingsSection } from './controls'
import type { Change } from './props'

const SCALES = [90, 100, 110, 125].map((v) => ({ value: v, label: `${v} %` }))
const ANIMATIONS = [
  { value: 'system', label: 'Comme le système' },
  { value: 'reduced', label: 'Réduites' },
]

export function AppearancePage({ settings, onChange }: { settings: Settings; onChange: Change }) {
  return (
    <>
      <SettingsSection title="Taille de l'interface" hint="Agrandit ou réduit les textes et les boutons du launcher.">
        <ChoiceGroup label="Taille de l'interface" value={settings.scale} options={SCALES} onChange={(scale) => onChange({ scale })} />
      </SettingsSection>
      <SettingsSection title="Animations" hint="« Réduites » fige les effets de défilement, de fondu et le skin animé.">
        <ChoiceGroup
          label="Animations"
          value={settings.animations}
          options={ANIMATIONS}
          onChange={(animations) => onChange({ animations })}
        />
      </SettingsSection>
      <SettingsSection title="Accueil">
        <SettingSwitch
          label="Skin animé"
          hint="Ton skin respire et bouge légèrement à côté du bouton Jouer."
          checked={settings.animatedSkin}
          onChange={(on) => onChange({ animatedSkin: on })}
        />
        <SettingSwitch
          label="Afficher les derniers votes"
          hint="La pastille « Pseudo a voté pour le serveur » dans la barre du haut."
          checked={settings.showVotes}
          onChange={(on) => onChange({ showVotes: on })}
        />
      </SettingsSection>
    </>
  )
}
