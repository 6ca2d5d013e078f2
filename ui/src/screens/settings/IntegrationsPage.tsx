import type { Settings } from '../../api/types'
import { SettingSwitch, SettingsSection } from './controls'
import type { Change } from './props'

export function IntegrationsPage({ settings, onChange }: { settings: Settings; onChange: Change }) {
  return (
    <>
      <SettingsSection
        title="Discord"
        hint="Tes amis Discord voient que tu joues à Tavrin Games, depuis quand, et peuvent rejoindre le serveur Discord."
      >
        <SettingSwitch
          label="Afficher mon activité sur Discord"
          hint="Statut « Joue à Tavrin Games » avec la durée de la partie."
          checked={settings.discordPresence}
          onChange={(on) => onChange({ discordPresence: on })}
        />
      </SettingsSection>
      <SettingsSection
        title="Rapports de plantage"
        hint="Version du launcher, système et message d'erreur. Jamais ton mot de passe ni tes jetons de connexion."
      >
        <SettingSwitch
          label="Envoyer les rapports à l'équipe Tavrin Games"
          checked={settings.crashReports}
          onChange={(on) => onChange({ crashReports: on })}
        />
      </SettingsSection>
    </>
  )
}
