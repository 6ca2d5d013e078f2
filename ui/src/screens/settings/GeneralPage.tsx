import { PlusIcon } from 'lucide-react'
import { SIGN_IN_WAITING } from '../../components/onboarding/AccountsStep'
import { RemoveAccountButton } from '../../components/shell/RemoveAccountButton'
import { SkinHead } from '../../components/skin/SkinHead'
import { Button } from '../../components/ui/button'
import type { AccountItem } from '../../lib/derive'
import { SettingSwitch, SettingsSection } from './controls'
import type { SettingsScreenProps } from './props'

function AccountRows({
  accounts,
  adding,
  onUse,
  onRemove,
  onAdd,
}: {
  accounts: AccountItem[]
  adding: boolean
  onUse: (uuid: string) => void
  onRemove: (uuid: string) => void
  onAdd: () => void
}) {
  return (
    <>
      <ul className="flex flex-col gap-2">
        {accounts.map((a) => (
          <li key={a.profile.uuid} className="flex items-center gap-3 rounded-md border-2 border-mc-outline bg-card px-3 py-2">
            <SkinHead skin={a.skin} size={28} />
            <span className="min-w-0 flex-1 truncate text-sm font-semibold">{a.profile.name}</span>
            {a.active ? (
              <span className="rounded-full bg-primary/20 px-2 py-0.5 text-[11px] font-bold text-primary">Compte actif</span>
            ) : (
              <Button variant="text" onClick={() => onUse(a.profile.uuid)}>
                Utiliser
              </Button>
            )}
            <RemoveAccountButton profile={a.profile} onRemove={onRemove} />
          </li>
        ))}
      </ul>
      <div>
        <Button variant="secondary" onClick={onAdd} disabled={adding}>
          <PlusIcon aria-hidden className="size-4" />
          {adding ? SIGN_IN_WAITING : 'Ajouter un compte'}
        </Button>
      </div>
    </>
  )
}

export function GeneralPage(props: SettingsScreenProps) {
  const { settings, accounts, onChange, onUseAccount, onRemoveAccount, onAddAccount } = props
  return (
    <>
      <SettingsSection title="Comptes" hint="Chaque compte Microsoft doit posséder Minecraft: Java Edition.">
        <AccountRows
          accounts={accounts}
          adding={!!props.addingAccount}
          onUse={onUseAccount}
          onRemove={onRemoveAccount}
          onAdd={onAddAccount}
        />
      </SettingsSection>
      <SettingsSection
        title="Démarrage et fermeture"
        hint="Le launcher reste disponible pour les notifications et les mises à jour, sans fenêtre ouverte."
      >
        <SettingSwitch
          label="Démarrer avec l'ordinateur"
          hint="Réduit dans la zone de notification."
          checked={settings.startWithSystem}
          onChange={(on) => onChange({ startWithSystem: on })}
        />
        <SettingSwitch
          label="Rester dans la zone de notification à la fermeture"
          hint="« Quitter » se trouve dans le menu de l'icône."
          checked={settings.keepInTray}
          onChange={(on) => onChange({ keepInTray: on })}
        />
      </SettingsSection>
      <SettingsSection title="Mises à jour" hint="Le launcher, Minecraft, Fabric et les mods suivent le serveur.">
        <SettingSwitch
          label="Mettre à jour le launcher automatiquement"
          hint="Vérifiées et installées au démarrage du launcher. Sinon, la mise à jour t'est proposée."
          checked={settings.autoUpdate}
          onChange={(on) => onChange({ autoUpdate: on })}
        />
      </SettingsSection>
    </>
  )
}
