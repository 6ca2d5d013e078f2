// The root of the page: holds everything that comes from the launcher through one hook per
// concern, and chooses the view. Every other component only shows what it is handed.
import { useCallback, useMemo, useState } from 'react'
import { createLauncherApi, type LauncherApi } from '../api/launcherApi'
import { AccountsStep } from '../components/onboarding/AccountsStep'
import { OnboardingDone } from '../components/onboarding/OnboardingDone'
import { ErrorToast } from '../components/overlays/ErrorToast'
import type { Tab } from '../components/shell/SideNav'
import { StartFailure } from '../components/shell/StartFailure'
import { TitleBar } from '../components/shell/TitleBar'
import { accountItems, machineSummary } from '../lib/derive'
import { ignoreFailure } from '../lib/ignoreFailure'
import type { ModsView } from '../screens/ModsScreen'
import type { SettingsTab } from '../screens/settings/props'
import { MainView } from './MainView'
import { STEPS } from './state'
import { useConsole } from './useConsole'
import { useFeed, useLiveData } from './useLiveData'
import { usePersonalMods } from './usePersonalMods'
import { usePlay } from './usePlay'
import { useSession } from './useSession'
import { useSkins } from './useSkins'
import { useStored } from './useStored'
import { useUpdate } from './useUpdate'
import { useWindow } from './useWindow'

const defaultApi = createLauncherApi()

export function LauncherApp({ api = defaultApi }: { api?: LauncherApi }) {
  const [error, setError] = useState<string | null>(null)
  const [tab, setTab] = useState<Tab>('home')
  const [settingsTab, setSettingsTab] = useState<SettingsTab>('general')
  const [modsView, setModsView] = useState<ModsView>('catalogue')
  // Presses on the tab already shown in the side navigation.
  const [reselected, setReselected] = useState(0)
  const showError = useCallback((e: unknown) => setError(String(e)), [])

  // The hooks' order is the order of the start-up's first calls.
  const held = useStored(api, showError)
  const session = useSession(api, held, showError)
  const inApp = session.view === 'app'
  const live = useLiveData(api, held.stored, inApp && tab === 'settings' && settingsTab === 'storage', showError)
  const skins = useSkins(api, held)
  const frame = useWindow(api)
  const gameConsole = useConsole(api, inApp && tab === 'console')
  const play = usePlay(api, gameConsole.pollConsole, held.refreshStored)
  const feed = useFeed(api)
  const update = useUpdate(api, held.settings !== null, held.storedRef)
  const mods = usePersonalMods(api, inApp && tab === 'mods', showError)

  const accounts = useMemo(() => accountItems(held.stored), [held.stored])
  const openLink = useCallback((url: string) => ignoreFailure(api.openUrl(url)), [api])

  const { stored, settings } = held
  const { view, setView } = session
  if (view === 'loading' || !stored || !settings) {
    if (!session.startFailure) return <div className="h-full bg-background" />
    return (
      <div className="flex h-full flex-col">
        <TitleBar {...frame} />
        <StartFailure
          message={session.startFailure.message}
          retrying={session.startFailure.retrying}
          onRetry={session.retryStart}
        />
      </div>
    )
  }

  if (view !== 'app') {
    return (
      <div className="flex h-full flex-col">
        <TitleBar {...frame} />
        {view === 'onboarding-done' ? (
          <OnboardingDone
            steps={STEPS}
            accounts={accounts}
            machine={machineSummary(live.system, settings)}
            crashReports={settings.crashReports}
            onCrashReports={(on) => held.changeSettings({ crashReports: on })}
            onBack={() => setView('onboarding-accounts')}
            onStart={session.startApp}
          />
        ) : (
          <AccountsStep
            standalone={view === 'signin'}
            steps={STEPS}
            accounts={accounts}
            login={session.login}
            onAdd={session.addAccount}
            onMakeMain={session.useAccount}
            onRemove={session.removeAccount}
            onContinue={view === 'signin' ? session.continueSignin : () => setView('onboarding-done')}
          />
        )}
        {/* At the top: at the bottom it would cover the summary's buttons. */}
        {view === 'onboarding-done' && session.onboardingError && (
          <div className="fixed top-[68px] right-4 z-[60]">
            <ErrorToast message={session.onboardingError} onClose={() => session.setOnboardingError(null)} />
          </div>
        )}
      </div>
    )
  }

  return (
    <MainView
      api={api}
      held={held}
      stored={stored}
      settings={settings}
      accounts={accounts}
      session={session}
      live={live}
      feed={feed}
      skins={skins}
      gameConsole={gameConsole}
      play={play}
      update={update}
      mods={mods}
      frame={frame}
      error={error}
      onCloseError={() => setError(null)}
      openLink={openLink}
      tab={tab}
      onTab={setTab}
      settingsTab={settingsTab}
      onSettingsTab={setSettingsTab}
      modsView={modsView}
      onModsView={setModsView}
      reselected={reselected}
      onReselect={() => setReselected((n) => n + 1)}
    />
  )
}
