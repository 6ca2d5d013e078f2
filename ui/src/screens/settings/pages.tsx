import { FolderOpenIcon, GlobeIcon, PlusIcon, Trash2Icon, XIcon } from 'lucide-react'
import type { Settings } from '../../api/types'
import { SIGN_IN_WAITING } from '../../components/onboarding/AccountsStep'
import { SkinHead } from '../../components/skin/SkinHead'
import { Button } from '../../components/ui/button'
import { Slider } from '../../components/ui/slider'
import { DISCORD_INVITE, SITE_BASE, SITE_NAME } from '../../config'
import type { AccountItem } from '../../lib/derive'
import { formatSize } from '../../lib/format'
import type { SettingsScreenProps } from '../SettingsScreen'
import { ChoiceGroup, SettingSwitch, SettingsSection } from './controls'
import { DiscordLogo } from './DiscordLogo'

type Change = (partial: Partial<Settings>) => void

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
            <button
              type="button"
              title="Retirer ce compte"
              aria-label={`Retirer ${a.profile.name}`}
              onClick={() => onRemove(a.profile.uuid)}
              className="grid size-7 shrink-0 place-items-center rounded-md text-muted-foreground hover:bg-secondary hover:text-destructive"
            >
              <XIcon aria-hidden className="size-4" />
            </button>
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
            className="h-9 rounded-md border-2 border-mc-outline bg-[#100e0b] px-3 font-mono text-[13px] outline-none select-text placeholder:text-muted-foreground focus:border-accent"
          />
        </label>
      </SettingsSection>
    </>
  )
}

export function StoragePage({ storage, onCleanStorage, onOpenGameDir }: SettingsScreenProps) {
  const total = storage.parts.reduce((sum, p) => sum + p.bytes, 0)
  const label = storage.parts.map((p) => `${p.label} ${formatSize(p.bytes)}`).join(', ')
  return (
    <>
      <SettingsSection title="Espace utilisé" hint="Tout ce que le launcher garde sur ton disque.">
        {storage.measuring ? (
          <p className="font-display text-3xl text-muted-foreground">Calcul en cours…</p>
        ) : (
          <p className="font-display text-3xl">{formatSize(total)}</p>
        )}
        <div role="img" aria-label={label} className="flex h-3 w-full gap-[2px] overflow-hidden rounded-full bg-muted">
          {storage.parts.map((p) => (
            <span
              key={p.id}
              className="h-full min-w-[4px]"
              style={{ flexGrow: total > 0 ? p.bytes / total : 0, flexBasis: 0, backgroundColor: p.color }}
            />
          ))}
        </div>
        <ul className="grid grid-cols-2 gap-x-6 gap-y-2">
          {storage.parts.map((p) => (
            <li key={p.id} className="flex items-center gap-2 text-sm">
              <span aria-hidden className="size-3 shrink-0 rounded-sm" style={{ backgroundColor: p.color }} />
              <span className="min-w-0 flex-1 truncate">{p.label}</span>
              <span className="font-pixel text-muted-foreground">{formatSize(p.bytes)}</span>
            </li>
          ))}
        </ul>
      </SettingsSection>
      <SettingsSection
        title="Libérer de l'espace"
        hint="Journaux anciens, versions de Minecraft et de Java qui ne servent plus. Tes mondes et tes captures ne sont jamais touchés."
      >
        <div>
          <Button variant="secondary" disabled={!(storage.reclaimable > 0)} onClick={() => onCleanStorage().catch(() => {})}>
            <Trash2Icon aria-hidden className="size-4" />
            {storage.reclaimable > 0 ? `Nettoyer (${formatSize(storage.reclaimable)})` : 'Rien à nettoyer'}
          </Button>
        </div>
      </SettingsSection>
      <SettingsSection title="Dossier du jeu" hint="Mondes, captures d'écran, options et journaux. Séparé de ton dossier .minecraft.">
        <p title={storage.gameDir} className="min-h-5 truncate font-mono text-[13px] select-text">
          {storage.gameDir}
        </p>
        <div>
          <Button variant="secondary" onClick={onOpenGameDir}>
            <FolderOpenIcon aria-hidden className="size-4" />
            Ouvrir le dossier
          </Button>
        </div>
      </SettingsSection>
    </>
  )
}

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

