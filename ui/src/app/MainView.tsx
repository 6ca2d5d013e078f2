// The main view, once signed in: the title bar, the side navigation, the tab's screen and
// the dialogs and toasts above them.
import { useMemo, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { Settings, Stored } from '../api/types'
import { CrashDialog } from '../components/overlays/CrashDialog'
import { ErrorToast } from '../components/overlays/ErrorToast'
import { SignInWait } from '../components/overlays/SignInWait'
import { ToastStack } from '../components/overlays/ToastStack'
import { ToastRoom } from '../components/overlays/toastRoom'
import { UpdateToast } from '../components/overlays/UpdateToast'
import { AccountMenu } from '../components/shell/AccountMenu'
import { NotificationsPopover } from '../components/shell/NotificationsPopover'
import { SideNav, type Tab } from '../components/shell/SideNav'
import { TitleBar } from '../components/shell/TitleBar'
import { VoteTicker } from '../components/shell/VoteTicker'
import { SITE_BASE } from '../config'
import {
  catalogueItems,
  defaultMods,
  effectiveEnabled,
  modeCards,
  storageView,
  systemView,
  versionEntries,
  type AccountItem,
  type FeedState,
} from '../lib/derive'
import { ignoreFailure } from '../lib/ignoreFailure'
import { ConsoleScreen } from '../screens/ConsoleScreen'
import { HomeScreen } from '../screens/HomeScreen'
import { ModsScreen, type ModsView } from '../screens/ModsScreen'
import { SettingsScreen } from '../screens/SettingsScreen'
import type { SettingsTab } from '../screens/settings/props'
import { SkinEditorDialog } from '../screens/SkinEditorDialog'
import { SkinsScreen } from '../screens/SkinsScreen'
import { DESTINATION } from './state'
import type { GameConsole } from './useConsole'
import type { LiveData } from './useLiveData'
import type { PersonalMods } from './usePersonalMods'
import type { Play } from './usePlay'
import type { Session } from './useSession'
import type { Skins } from './useSkins'
import type { StoredState } from './useStored'
import type { Update } from './useUpdate'
import type { WindowFrame } from './useWindow'

export interface MainViewProps {
  api: LauncherApi
  held: StoredState
  stored: Stored
  settings: Settings
  accounts: AccountItem[]
  session: Session
  live: LiveData
  feed: FeedState
  skins: Skins
  gameConsole: GameConsole
  play: Play
  update: Update
  mods: PersonalMods
  frame: WindowFrame
  error: string | null
  onCloseError: () => void
  openLink: (url: string) => void
  tab: Tab
  onTab: (tab: Tab) => void
  settingsTab: SettingsTab
  onSettingsTab: (tab: SettingsTab) => void
  modsView: ModsView
  onModsView: (view: ModsView) => void
  reselected: number
  onReselect: () => void
}

export function MainView(props: MainViewProps) {
  const { api, held, stored, settings, accounts, session, live, feed, skins, play, mods } = props
  const { profile, changeSettings } = held
  const { tab, onTab, openLink } = props
  const { catalogue, system } = live
  const defaults = useMemo(() => defaultMods(catalogue), [catalogue])
  const enabledIds = effectiveEnabled(settings, defaults)
  const items = useMemo(() => catalogueItems(catalogue, enabledIds), [catalogue, enabledIds])
  const versions = versionEntries(catalogue, system, items)
  const modes = useMemo(() => modeCards(catalogue, feed), [catalogue, feed])
  const openLogs = () => ignoreFailure(api.openLogsDir())
  const [toastRoom, setToastRoom] = useState(0)

  const toggleCatalogueMod = (id: string, enabled: boolean) => {
    // The held state, not this render's: two presses may come before the next render.
    const current = effectiveEnabled(held.storedRef.current?.settings ?? null, defaults)
    const next = enabled ? (current.includes(id) ? current : [...current, id]) : current.filter((m) => m !== id)
    changeSettings({ enabledMods: next })
  }

  const signingIn = session.login.kind === 'waiting'
  const activeAccount = stored.accounts.find((a) => a.uuid === stored.activeAccount)
  const votes = feed.votes ?? []
  const animateSkin = settings.animatedSkin && settings.animations !== 'reduced'
  let screen = null
  if (tab === 'home')
    screen = (
      <HomeScreen
        look={skins.look}
        animateSkin={animateSkin}
        enabledMods={items.filter((i) => i.enabled && i.available).map((i) => i.name)}
        play={play.play}
        versions={versions}
        selectedVersion={versions[0].id}
        server={live.serverStatus ? { online: live.serverStatus.online, players: live.serverStatus.players } : null}
        modes={modes}
        destination={DESTINATION}
        otherServers={live.others}
        news={feed.news ?? []}
        onManageMods={() => onTab('mods')}
        onOpenConsole={() => onTab('console')}
        onPlay={(mode) => play.playMode(mode)}
        onSelectVersion={() => {}}
        onPlayServer={play.playServer}
        onOpenLink={openLink}
      />
    )
  else if (tab === 'mods')
    screen = (
      <ModsScreen
        view={props.modsView}
        mods={items}
        minecraftVersion={catalogue?.minecraft.version ?? ''}
        personal={mods.personal}
        modrinth={mods.modrinth}
        onView={props.onModsView}
        onToggle={toggleCatalogueMod}
        onTogglePersonal={mods.toggle}
        onUpdatePersonal={mods.updateMod}
        onRemovePersonal={mods.removeMod}
        onAddFiles={mods.addFiles}
        onOpenLink={openLink}
        reselected={props.reselected}
      />
    )
  else if (tab === 'skins')
    screen = profile ? (
      <SkinsScreen
        playerName={profile.name}
        look={skins.look}
        animateSkin={animateSkin}
        saved={skins.skins.library}
        defaults={skins.skins.defaults}
        activeId={skins.selectedSkin}
        status={skins.skinsStatus}
        onSelect={skins.selectSkin}
        onAddFile={skins.addSkinFile}
        onRename={skins.renameSkin}
        onRemove={skins.removeSkin}
        onEdit={skins.editSkin}
      />
    ) : null
  else if (tab === 'console')
    screen = (
      <ConsoleScreen
        entries={props.gameConsole.consoleState.entries}
        running={props.gameConsole.consoleState.running}
        onClear={props.gameConsole.clearConsole}
        onOpenLogs={openLogs}
      />
    )
  else if (tab === 'settings')
    screen = (
      <SettingsScreen
        tab={props.settingsTab}
        settings={settings}
        system={systemView(system)}
        accounts={accounts}
        storage={{ ...storageView(live.storage), measuring: live.storage === null && live.storagePending }}
        about={{
          launcher: system?.launcher ?? '',
          minecraft: catalogue?.minecraft.version ?? '',
          fabric: catalogue?.fabric.loader ?? '',
        }}
        onTab={props.onSettingsTab}
        onChange={changeSettings}
        onUseAccount={session.useAccount}
        onRemoveAccount={session.removeAccount}
        onAddAccount={session.addAccount}
        addingAccount={signingIn}
        onOpenGameDir={() => ignoreFailure(api.openGameDir())}
        onCleanStorage={live.cleanStorage}
        onOpenLink={openLink}
      />
    )

  const { crash, setCrash } = play
  const { update } = props.update
  const error = props.error
  const view = (
    <div className="flex h-full flex-col">
      <TitleBar
        {...props.frame}
        {...(profile
          ? {
              session: { tab, onTab },
              account: (
                <AccountMenu
                  profile={profile}
                  skin={profile.skin?.url ?? activeAccount?.skinUrl ?? null}
                  accounts={accounts}
                  onUse={session.useAccount}
                  onRemove={session.removeAccount}
                  onAdd={session.addAccount}
                  adding={signingIn}
                  onManage={() => {
                    onTab('settings')
                    props.onSettingsTab('general')
                  }}
                />
              ),
              activity: settings.showVotes && votes.length > 0 ? <VoteTicker votes={votes} onVote={() => openLink(`${SITE_BASE}/vote`)} /> : undefined,
              notifications: <NotificationsPopover items={[]} onOpen={() => {}} onReadAll={() => {}} />,
            }
          : {})}
      />
      <div className="flex min-h-0 flex-1">
        <SideNav
          tab={tab}
          onTab={(next) => {
            if (next === tab) props.onReselect()
            onTab(next)
          }}
        />
        <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden">{screen}</main>
      </div>
      {skins.skinEditor.draft && (
        <SkinEditorDialog
          open={skins.skinEditor.open}
          draft={skins.skinEditor.draft}
          capes={(profile?.capes ?? []).map((c) => ({ id: c.id, name: c.name, texture: c.url }))}
          saving={skins.skinEditor.saving}
          error={skins.skinEditor.error}
          onChange={(draft) => skins.setSkinEditor((s) => ({ ...s, draft }))}
          onReplaceTexture={skins.replaceDraftTexture}
          onSave={skins.saveSkinDraft}
          onOpenChange={(open) => skins.setSkinEditor((s) => ({ ...s, open }))}
        />
      )}
      <CrashDialog
        open={crash !== null}
        onOpenChange={(open) => !open && setCrash(null)}
        exitCode={crash?.code ?? null}
        logTail={crash?.log ?? ''}
        onCopyLog={() => {
          if (crash) ignoreFailure(Promise.resolve().then(() => navigator.clipboard.writeText(crash.log)))
        }}
        onOpenLogs={openLogs}
        onRelaunch={() => {
          setCrash(null)
          play.playMode(null)
        }}
      />
      {(update || error || signingIn) && (
        <ToastStack onRoom={setToastRoom}>
          {signingIn && <SignInWait />}
          {update && <UpdateToast update={update} onInstall={props.update.installUpdate} onDismiss={props.update.dismissUpdate} />}
          {error && <ErrorToast message={error} onClose={props.onCloseError} />}
        </ToastStack>
      )}
    </div>
  )
  return <ToastRoom value={toastRoom}>{view}</ToastRoom>
}
