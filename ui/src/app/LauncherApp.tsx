// The root of the page: holds everything that comes from the launcher, calls its commands,
// listens to its events, runs the timers and chooses the view. Every other component only
// shows what it is handed.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { createLauncherApi, type LauncherApi } from '../api/launcherApi'
import type {
  Manifest,
  PersonalMod,
  Profile,
  ServerStatus,
  Settings,
  SkinEntry,
  SkinLibrary,
  StorageUsage,
  Stored,
  SystemInfo,
} from '../api/types'
import type { LoginState } from '../components/onboarding/AccountsStep'
import { AccountsStep } from '../components/onboarding/AccountsStep'
import { OnboardingDone } from '../components/onboarding/OnboardingDone'
import { CrashDialog } from '../components/overlays/CrashDialog'
import { ErrorToast } from '../components/overlays/ErrorToast'
import { SignInWait } from '../components/overlays/SignInWait'
import { UpdateToast, type UpdateState } from '../components/overlays/UpdateToast'
import { AccountMenu } from '../components/shell/AccountMenu'
import { NotificationsPopover } from '../components/shell/NotificationsPopover'
import { SideNav, type Tab } from '../components/shell/SideNav'
import { StartFailure } from '../components/shell/StartFailure'
import { TitleBar } from '../components/shell/TitleBar'
import { VoteTicker } from '../components/shell/VoteTicker'
import { SITE_BASE } from '../config'
import { EMPTY_CONSOLE, formatConsoleLines, lastConsoleId, mergeConsole, type ConsoleState } from '../lib/console'
import {
  EMPTY_FEED,
  accountItems,
  catalogueItems,
  defaultMods,
  effectiveEnabled,
  machineSummary,
  mergeFeed,
  modeCards,
  otherServers,
  skinLook,
  storageView,
  systemView,
  versionEntries,
  type FeedState,
  type SkinLook,
} from '../lib/derive'
import { useLatest } from '../lib/useLatest'
import { ConsoleScreen } from '../screens/ConsoleScreen'
import { HomeScreen } from '../screens/HomeScreen'
import { ModsScreen, type ModsView } from '../screens/ModsScreen'
import { SettingsScreen } from '../screens/SettingsScreen'
import type { SettingsTab } from '../screens/settings/props'
import { SkinEditorDialog } from '../screens/SkinEditorDialog'
import { SkinsScreen } from '../screens/SkinsScreen'
import {
  CATALOGUE_RETRY_MS,
  CONSOLE_CATCH_UP_POLLS,
  CONSOLE_POLL_MS,
  CRASH_LOG_LINES,
  DESTINATION,
  FEED_MS,
  SAVE_DELAY_MS,
  STATUS_OFFLINE_MS,
  STATUS_ONLINE_MS,
  STEPS,
  type CrashState,
  type PlayState,
  type SkinEditorState,
  type SkinsStatus,
  type View,
} from './state'

const defaultApi = createLauncherApi()
const EMPTY_SKINS: SkinLibrary = { library: [], defaults: [] }

async function fileBytes(file: File): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer())
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(file)
  })
}

export function LauncherApp({ api = defaultApi }: { api?: LauncherApi }) {
  const [view, setView] = useState<View>('loading')
  const [stored, setStored] = useState<Stored | null>(null)
  const [profile, setProfile] = useState<Profile | null>(null)
  const [login, setLogin] = useState<LoginState>({ kind: 'idle' })
  const [error, setError] = useState<string | null>(null)
  const [tab, setTab] = useState<Tab>('home')
  const [settingsTab, setSettingsTab] = useState<SettingsTab>('general')
  const [modsView, setModsView] = useState<ModsView>('catalogue')
  const [catalogue, setCatalogue] = useState<Manifest | null>(null)
  const [serverStatus, setServerStatus] = useState<ServerStatus | null>(null)
  const [favicons, setFavicons] = useState<Record<string, string>>({})
  const [feed, setFeed] = useState<FeedState>(EMPTY_FEED)
  const [system, setSystem] = useState<SystemInfo | null>(null)
  const [storage, setStorage] = useState<StorageUsage | null>(null)
  const [personal, setPersonal] = useState<PersonalMod[]>([])
  const [play, setPlay] = useState<PlayState>({ kind: 'ready' })
  const [crash, setCrash] = useState<CrashState | null>(null)
  const [consoleState, setConsoleState] = useState<ConsoleState>(EMPTY_CONSOLE)
  const [skins, setSkins] = useState<SkinLibrary>(EMPTY_SKINS)
  const [selectedSkin, setSelectedSkin] = useState<string | null>(null)
  const [skinsStatus, setSkinsStatus] = useState<SkinsStatus | null>(null)
  const [skinEditor, setSkinEditor] = useState<SkinEditorState>({ open: false, draft: null, saving: false })
  const [update, setUpdate] = useState<UpdateState | null>(null)
  const [maximized, setMaximized] = useState(false)
  // A failed start-up, shown with a way to try again instead of a blank window.
  const [startFailure, setStartFailure] = useState<{ message: string; retrying: boolean } | null>(null)
  // A failed "Commencer": the summary stays, and says why.
  const [onboardingError, setOnboardingError] = useState<string | null>(null)
  const [storagePending, setStoragePending] = useState(false)
  // Presses on the tab already shown in the side navigation.
  const [reselected, setReselected] = useState(0)

  // Latest values for callbacks that outlive a render (events, timers, replies).
  const mounted = useRef(true)
  const storedRef = useRef<Stored | null>(null)
  const profileRef = useRef<Profile | null>(null)
  const viewRef = useLatest(view)
  const consoleRef = useRef<ConsoleState>(EMPTY_CONSOLE)
  const consoleInFlight = useRef<Promise<ConsoleState> | null>(null)
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const updateChecked = useRef(false)
  const faviconKey = useRef('')

  const holdStored = useCallback((s: Stored) => {
    storedRef.current = s
    setStored(s)
  }, [])
  const holdProfile = useCallback((p: Profile | null) => {
    profileRef.current = p
    setProfile(p)
  }, [])
  const showError = useCallback((e: unknown) => {
    if (mounted.current) setError(String(e))
  }, [])

  const refreshStored = useCallback(
    () =>
      api.getStored().then((s) => {
        if (!mounted.current) return
        // A change still waiting for its save stays on screen: the read-back predates it.
        const held = storedRef.current
        holdStored(saveTimer.current && held ? { ...s, settings: held.settings } : s)
      }),
    [api, holdStored],
  )

  const pollConsole = useCallback((): Promise<ConsoleState> => {
    if (consoleInFlight.current) return consoleInFlight.current
    const snapshot = consoleRef.current
    const request = api
      .gameConsole(lastConsoleId(snapshot))
      .then(
        (batch) => {
          // Cleared while the request ran: its entries are gone.
          if (consoleRef.current !== snapshot) return consoleRef.current
          const next = mergeConsole(snapshot, batch)
          if (next !== snapshot && mounted.current) {
            consoleRef.current = next
            setConsoleState(next)
          }
          return next
        },
        () => snapshot,
      )
      .finally(() => {
        consoleInFlight.current = null
      })
    consoleInFlight.current = request
    return request
  }, [api])

  const clearConsole = useCallback(
    () =>
      api.clearConsole().then(
        () => {
          const held = consoleRef.current
          const next = { session: held.session, running: held.running, entries: [] }
          consoleRef.current = next
          if (mounted.current) setConsoleState(next)
        },
        () => {},
      ),
    [api],
  )

  const installUpdate = useCallback(() => {
    setUpdate((u) => (u ? { ...u, installing: true, ratio: null, error: undefined } : u))
    api.installUpdate().catch((e: string) => {
      if (mounted.current) setUpdate((u) => (u ? { ...u, installing: false, error: e } : u))
    })
  }, [api])

  const onGameExited = useCallback(
    (code: number | null | undefined) => {
      setPlay({ kind: 'ready' })
      refreshStored().catch(() => {})
      if (code === 0) return
      // The crash log is the console's last lines: a page far behind asks until it has them all.
      const catchUp = async () => {
        let held = await pollConsole()
        for (let i = 1; i < CONSOLE_CATCH_UP_POLLS; i++) {
          const next = await pollConsole()
          if (next === held) break
          held = next
        }
        return held
      }
      catchUp().then((c) => {
        if (mounted.current)
          setCrash({ code: code ?? null, log: formatConsoleLines(c.entries.slice(-CRASH_LOG_LINES)) })
      })
    },
    [pollConsole, refreshStored],
  )
  const gameExitedRef = useLatest(onGameExited)

  // The start-up's session sequence: the stored state is read once the session has settled,
  // then the view is chosen. `alive` tells whether the answer is still wanted.
  const startSession = useCallback(
    (alive: () => boolean) => {
      let restored: Profile | null = null
      let restoreError: string | null = null
      return api
        .restoreSession()
        .then(
          (p) => {
            restored = p ?? null
          },
          (e: string) => {
            restoreError = e
          },
        )
        .then(() => api.getStored())
        .then(
          (s) => {
            if (!alive()) return
            setStartFailure(null)
            holdStored(s)
            holdProfile(restored)
            if (!s.onboarded) setView('onboarding-accounts')
            else if (restored) setView('app')
            else {
              setView('signin')
              if (restoreError !== null) setLogin({ kind: 'error', message: restoreError })
            }
          },
          (e) => {
            if (alive()) setStartFailure({ message: String(e), retrying: false })
          },
        )
    },
    [api, holdProfile, holdStored],
  )
  const retryStart = () => {
    setStartFailure((f) => f && { ...f, retrying: true })
    startSession(() => mounted.current)
  }

  // Start-up.
  useEffect(() => {
    mounted.current = true
    const run = { alive: true }
    const offs: (() => void)[] = []
    const keep = (p: Promise<() => void>) =>
      p.then(
        (off) => (run.alive ? offs.push(off) : off()),
        () => {},
      )

    startSession(() => run.alive)
    api.systemInfo().then(
      (v) => run.alive && setSystem(v),
      () => {},
    )
    // Without the catalogue there is nothing to play: it is asked for again until it comes,
    // and its failure is told once.
    let catalogueTimer: ReturnType<typeof setTimeout> | undefined
    let catalogueFailed = false
    const askCatalogue = () =>
      api.getCatalogue().then(
        (v) => run.alive && setCatalogue(v),
        (e) => {
          if (!run.alive) return
          if (!catalogueFailed) showError(e)
          catalogueFailed = true
          catalogueTimer = setTimeout(askCatalogue, CATALOGUE_RETRY_MS)
        },
      )
    askCatalogue()
    api.listSkins().then(
      (v) => run.alive && setSkins(v),
      () => {},
    )

    const askMaximized = () =>
      api.isMaximized().then(
        (m) => run.alive && setMaximized(!!m),
        () => {},
      )
    askMaximized()
    keep(api.onResized(askMaximized))

    keep(
      api.onInstallProgress((progress) => {
        if (run.alive) setPlay((p) => (p.kind === 'installing' ? { kind: 'installing', progress } : p))
      }),
    )
    keep(api.onGameExited((code) => run.alive && gameExitedRef.current(code)))

    const fetchFeed = () =>
      api.siteFeed().then(
        (reply) => run.alive && reply && setFeed((f) => mergeFeed(f, reply)),
        () => {},
      )
    fetchFeed()
    const feedTimer = setInterval(fetchFeed, FEED_MS)

    keep(
      api.onUpdateProgress(({ done, total }) => {
        if (run.alive) setUpdate((u) => (u ? { ...u, ratio: total ? done / total : null } : u))
      }),
    )

    return () => {
      run.alive = false
      mounted.current = false
      clearInterval(feedTimer)
      clearTimeout(catalogueTimer)
      if (saveTimer.current) clearTimeout(saveTimer.current)
      offs.forEach((off) => off())
    }
  }, [api, showError, startSession, gameExitedRef])

  const settings = stored?.settings ?? null

  // Zoom and reduced motion, from the first settings on.
  const scale = settings?.scale
  const animations = settings?.animations
  const haveSettings = settings !== null
  useEffect(() => {
    if (!haveSettings) return
    api.setZoom(Number(scale) / 100).catch(() => {})
    document.documentElement.classList.toggle('reduce-motion', animations === 'reduced')
  }, [api, haveSettings, scale, animations])

  // One update check per page life, once the settings are held.
  useEffect(() => {
    if (!haveSettings || updateChecked.current) return
    updateChecked.current = true
    const auto = !!storedRef.current?.settings.autoUpdate
    api.checkUpdate().then(
      (info) => {
        if (!mounted.current || !info) return
        setUpdate({ info, installing: false, ratio: null })
        if (auto) installUpdate()
      },
      () => {},
    )
  }, [api, haveSettings, installUpdate])

  // The network server's status: never two requests at once.
  useEffect(() => {
    if (!catalogue) return
    let stopped = false
    let timer: ReturnType<typeof setTimeout> | undefined
    const ask = () => {
      api.serverStatus(catalogue.server.host).then(
        (s) => {
          if (stopped) return
          setServerStatus(s)
          timer = setTimeout(ask, s && s.online ? STATUS_ONLINE_MS : STATUS_OFFLINE_MS)
        },
        () => {
          if (!stopped) timer = setTimeout(ask, STATUS_OFFLINE_MS)
        },
      )
    }
    ask()
    return () => {
      stopped = true
      clearTimeout(timer)
    }
  }, [api, catalogue])

  // The console, polled while its tab is shown.
  const consoleShown = view === 'app' && tab === 'console'
  useEffect(() => {
    if (!consoleShown) return
    pollConsole()
    const timer = setInterval(pollConsole, CONSOLE_POLL_MS)
    return () => clearInterval(timer)
  }, [consoleShown, pollConsole])

  const reloadPersonalMods = useCallback(
    () =>
      api.personalMods().then(
        // Anything but a list (a null answer) reads as no personal mods, not a blank page.
        (list) => mounted.current && setPersonal(Array.isArray(list) ? list : []),
        (e) => showError(e),
      ),
    [api, showError],
  )
  const modsShown = view === 'app' && tab === 'mods'
  useEffect(() => {
    if (modsShown) reloadPersonalMods()
  }, [modsShown, reloadPersonalMods])

  const storageShown = view === 'app' && tab === 'settings' && settingsTab === 'storage'
  useEffect(() => {
    if (!storageShown) return
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the screen shows the measure it starts
    setStoragePending(true)
    api
      .storageUsage()
      .then(
        (s) => mounted.current && setStorage(s),
        () => {},
      )
      .finally(() => mounted.current && setStoragePending(false))
  }, [api, storageShown])

  // Derived values.
  const accounts = useMemo(() => accountItems(stored), [stored])
  const look: SkinLook = useMemo(() => skinLook(profile, skins), [profile, skins])
  const defaults = useMemo(() => defaultMods(catalogue), [catalogue])
  const enabledIds = effectiveEnabled(settings, defaults)
  const items = useMemo(() => catalogueItems(catalogue, enabledIds), [catalogue, enabledIds])
  const versions = versionEntries(catalogue, system, items)
  const others = useMemo(
    () => otherServers(catalogue, stored?.recentServers ?? [], favicons),
    [catalogue, stored, favicons],
  )
  const modes = useMemo(() => modeCards(catalogue, feed), [catalogue, feed])

  // Favicons of the other servers, once per change of their addresses.
  const otherKey = others.map((s) => s.address).join(' ')
  useEffect(() => {
    faviconKey.current = otherKey
    if (!otherKey) return
    for (const address of otherKey.split(' ')) {
      api.serverStatus(address).then(
        (s) => {
          if (!mounted.current || faviconKey.current !== otherKey || !s?.favicon) return
          setFavicons((m) => ({ ...m, [address]: s.favicon as string }))
        },
        () => {},
      )
    }
  }, [api, otherKey])

  // Settings: shown at once, saved whole 300 ms after the last change.
  const changeSettings = useCallback(
    (partial: Partial<Settings>) => {
      const held = storedRef.current
      if (!held) return
      const next = { ...held, settings: { ...held.settings, ...partial } }
      holdStored(next)
      if (saveTimer.current) clearTimeout(saveTimer.current)
      saveTimer.current = setTimeout(() => {
        saveTimer.current = null
        api.saveSettings(next.settings).catch(showError)
      }, SAVE_DELAY_MS)
    },
    [api, holdStored, showError],
  )

  const openLink = useCallback(
    (url: string) => {
      api.openUrl(url).catch(() => {})
    },
    [api],
  )

  // Accounts.
  const addAccount = () => {
    setLogin({ kind: 'waiting' })
    api
      .login()
      .then((p) =>
        refreshStored().then(() => {
          if (!mounted.current) return
          if (!profileRef.current) holdProfile(p)
          setLogin({ kind: 'idle' })
        }),
      )
      .catch((e) => {
        if (!mounted.current) return
        // The main view has no sign-in screen to show it on: the toast tells it there.
        if (viewRef.current === 'app') {
          setLogin({ kind: 'idle' })
          showError(e)
        } else setLogin({ kind: 'error', message: String(e) })
      })
  }
  const useAccount = (uuid: string) => {
    api
      .useAccount(uuid)
      .then((p) => {
        holdProfile(p)
        return refreshStored()
      })
      .catch(showError)
  }
  const removeAccount = (uuid: string) => {
    api
      .removeAccount(uuid)
      .then((p) => {
        holdProfile(p ?? null)
        if (!p && viewRef.current === 'app') setView('signin')
        return refreshStored()
      })
      .catch(showError)
  }
  const continueSignin = () => {
    api.restoreSession().then(
      (p) => {
        if (!p || !mounted.current) return
        holdProfile(p)
        setView('app')
      },
      (e) => mounted.current && setLogin({ kind: 'error', message: String(e) }),
    )
  }
  const startApp = () => {
    setOnboardingError(null)
    api
      .finishOnboarding()
      .then(() => refreshStored())
      .then(() => mounted.current && setView('app'))
      .catch((e) => mounted.current && setOnboardingError(String(e)))
  }

  // Play.
  const runPlay = (call: () => Promise<unknown>) => {
    setPlay({ kind: 'installing' })
    call().then(
      () => mounted.current && setPlay({ kind: 'running' }),
      (e) => mounted.current && setPlay({ kind: 'ready', error: String(e) }),
    )
  }
  const playMode = (mode?: string | null) => runPlay(() => api.play(mode ?? null))
  const playServer = (address: string) => runPlay(() => api.playServer(address))

  // Skins.
  const activeCapeId = () => profileRef.current?.capes.find((c) => c.active)?.id ?? null
  const skinFailed = (e: unknown) => mounted.current && setSkinsStatus({ kind: 'error', message: String(e) })
  const reloadSkins = () => api.listSkins().then((s) => mounted.current && setSkins(s))
  const selectSkin = (skin: SkinEntry) => {
    setSelectedSkin(skin.id)
    setSkinsStatus({ kind: 'busy', message: `Application de « ${skin.name} » sur ton compte…` })
    api.applySkin(skin.texture, skin.model, activeCapeId()).then(
      (p) => {
        if (!mounted.current) return
        holdProfile(p)
        refreshStored().catch(() => {})
        setSkinsStatus(null)
      },
      (e) => {
        if (!mounted.current) return
        setSelectedSkin(null)
        skinFailed(e)
      },
    )
  }
  const addSkinFile = (file: File) => {
    fileBytes(file)
      .then((bytes) => api.addSkin(Array.from(bytes), file.name, 'classic'))
      .then(reloadSkins)
      .then(() => mounted.current && setSkinsStatus(null))
      .catch(skinFailed)
  }
  const renameSkin = (id: string, name: string) => {
    api
      .renameSkin(id, name)
      .then((saved) => {
        if (!mounted.current) return
        setSkins((s) => ({ ...s, library: s.library.map((e) => (e.id === id ? { ...e, name: saved } : e)) }))
        setSkinsStatus(null)
      })
      .catch(skinFailed)
  }
  const removeSkin = (id: string) => {
    api
      .removeSkin(id)
      .then(reloadSkins)
      .then(() => mounted.current && setSkinsStatus(null))
      .catch(skinFailed)
  }
  const saveSkinDraft = () => {
    const draft = skinEditor.draft
    if (!draft) return
    setSkinEditor((s) => ({ ...s, saving: true }))
    api.applySkin(draft.texture, draft.model, draft.cape?.id ?? null).then(
      (p) => {
        if (!mounted.current) return
        holdProfile(p)
        refreshStored().catch(() => {})
        setSkinEditor({ open: false, draft: null, saving: false })
        setSkinsStatus(null)
      },
      (e) => {
        if (!mounted.current) return
        setSkinEditor((s) => ({ ...s, saving: false }))
        skinFailed(e)
      },
    )
  }
  const replaceDraftTexture = (file: File) => {
    readDataUrl(file).then(
      (texture) => mounted.current && setSkinEditor((s) => (s.draft ? { ...s, draft: { ...s.draft, texture } } : s)),
      () => {},
    )
  }

  // Mods.
  const toggleCatalogueMod = (id: string, enabled: boolean) => {
    const current = effectiveEnabled(storedRef.current?.settings ?? null, defaults)
    const next = enabled ? (current.includes(id) ? current : [...current, id]) : current.filter((m) => m !== id)
    changeSettings({ enabledMods: next })
  }
  const togglePersonalMod = (id: string, enabled: boolean) => {
    setPersonal((list) => list.map((m) => (m.id === id ? { ...m, enabled } : m)))
    api.setPersonalModEnabled(id, enabled).catch(showError)
  }
  const addPersonalFiles = async (files: File[]) => {
    const failures: string[] = []
    for (const file of files) {
      try {
        await api.addPersonalMod(await fileBytes(file), file.name)
      } catch (e) {
        failures.push(String(e))
      }
    }
    if (failures.length) showError(failures.join(' '))
    reloadPersonalMods()
  }
  const updatePersonalMod = (id: string) => {
    api.updatePersonalMod(id).then(reloadPersonalMods).catch(showError)
  }
  const removePersonalMod = (id: string) => {
    api.removePersonalMod(id).then(reloadPersonalMods).catch(showError)
  }
  const modrinth = useMemo(
    () => ({
      search: (query: string, offset: number) => api.searchModrinth(query, offset),
      project: (project: string) => api.modrinthProject(project),
      onInstall: (projectId: string) => api.installModrinthMod(projectId).then(() => reloadPersonalMods()).then(() => {}),
    }),
    [api, reloadPersonalMods],
  )

  const cleanStorage = () =>
    api.cleanStorage().then(() => {
      api.storageUsage().then(
        (s) => mounted.current && setStorage(s),
        () => {},
      )
    })

  const titleBarBase = {
    maximized,
    onMinimize: () => void api.minimize().catch(() => {}),
    onToggleMaximize: () => void api.toggleMaximize().catch(() => {}),
    onClose: () => void api.close().catch(() => {}),
  }

  if (view === 'loading' || !stored || !settings) {
    if (!startFailure) return <div className="h-full bg-background" />
    return (
      <div className="flex h-full flex-col">
        <TitleBar {...titleBarBase} />
        <StartFailure message={startFailure.message} retrying={startFailure.retrying} onRetry={retryStart} />
      </div>
    )
  }

  const signingIn = login.kind === 'waiting'
  if (view !== 'app') {
    return (
      <div className="flex h-full flex-col">
        <TitleBar {...titleBarBase} />
        {view === 'onboarding-done' ? (
          <OnboardingDone
            steps={STEPS}
            accounts={accounts}
            machine={machineSummary(system, settings)}
            crashReports={settings.crashReports}
            onCrashReports={(on) => changeSettings({ crashReports: on })}
            onBack={() => setView('onboarding-accounts')}
            onStart={startApp}
          />
        ) : (
          <AccountsStep
            standalone={view === 'signin'}
            steps={STEPS}
            accounts={accounts}
            login={login}
            onAdd={addAccount}
            onMakeMain={useAccount}
            onRemove={removeAccount}
            onContinue={view === 'signin' ? continueSignin : () => setView('onboarding-done')}
          />
        )}
        {/* At the top: at the bottom it would cover the summary's buttons. */}
        {view === 'onboarding-done' && onboardingError && (
          <div className="fixed top-[68px] right-4 z-[60]">
            <ErrorToast message={onboardingError} onClose={() => setOnboardingError(null)} />
          </div>
        )}
      </div>
    )
  }

  const activeAccount = stored.accounts.find((a) => a.uuid === stored.activeAccount)
  const votes = feed.votes ?? []
  let screen = null
  if (tab === 'home')
    screen = (
      <HomeScreen
        look={look}
        animateSkin={settings.animatedSkin && settings.animations !== 'reduced'}
        enabledMods={items.filter((i) => i.enabled && i.available).map((i) => i.name)}
        play={play}
        versions={versions}
        selectedVersion={versions[0].id}
        server={serverStatus ? { online: serverStatus.online, players: serverStatus.players } : null}
        modes={modes}
        destination={DESTINATION}
        otherServers={others}
        news={feed.news ?? []}
        onManageMods={() => setTab('mods')}
        onOpenConsole={() => setTab('console')}
        onPlay={(mode) => playMode(mode)}
        onSelectVersion={() => {}}
        onPlayServer={playServer}
        onOpenLink={openLink}
      />
    )
  else if (tab === 'mods')
    screen = (
      <ModsScreen
        view={modsView}
        mods={items}
        minecraftVersion={catalogue?.minecraft.version ?? ''}
        personal={personal}
        modrinth={modrinth}
        onView={setModsView}
        onToggle={toggleCatalogueMod}
        onTogglePersonal={togglePersonalMod}
        onUpdatePersonal={updatePersonalMod}
        onRemovePersonal={removePersonalMod}
        onAddFiles={addPersonalFiles}
        onOpenLink={openLink}
        reselected={reselected}
      />
    )
  else if (tab === 'skins')
    screen = profile ? (
      <SkinsScreen
        playerName={profile.name}
        look={look}
        animateSkin={settings.animatedSkin && settings.animations !== 'reduced'}
        saved={skins.library}
        defaults={skins.defaults}
        activeId={selectedSkin}
        status={skinsStatus}
        onSelect={selectSkin}
        onAddFile={addSkinFile}
        onRename={renameSkin}
        onRemove={removeSkin}
        onEdit={() => setSkinEditor({ open: true, draft: look, saving: false })}
      />
    ) : null
  else if (tab === 'console')
    screen = (
      <ConsoleScreen
        entries={consoleState.entries}
        running={consoleState.running}
        onClear={clearConsole}
        onOpenLogs={() => void api.openLogsDir().catch(() => {})}
      />
    )
  else if (tab === 'settings')
    screen = (
      <SettingsScreen
        tab={settingsTab}
        settings={settings}
        system={systemView(system)}
        accounts={accounts}
        storage={{ ...storageView(storage), measuring: storage === null && storagePending }}
        about={{
          launcher: system?.launcher ?? '',
          minecraft: catalogue?.minecraft.version ?? '',
          fabric: catalogue?.fabric.loader ?? '',
        }}
        onTab={setSettingsTab}
        onChange={changeSettings}
        onUseAccount={useAccount}
        onRemoveAccount={removeAccount}
        onAddAccount={addAccount}
        addingAccount={signingIn}
        onOpenGameDir={() => void api.openGameDir().catch(() => {})}
        onCleanStorage={cleanStorage}
        onOpenLink={openLink}
      />
    )

  return (
    <div className="flex h-full flex-col">
      <TitleBar
        {...titleBarBase}
        {...(profile
          ? {
              session: { tab, onTab: setTab },
              account: (
                <AccountMenu
                  profile={profile}
                  skin={profile.skin?.url ?? activeAccount?.skinUrl ?? null}
                  accounts={accounts}
                  onUse={useAccount}
                  onRemove={removeAccount}
                  onAdd={addAccount}
                  adding={signingIn}
                  onManage={() => {
                    setTab('settings')
                    setSettingsTab('general')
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
            if (next === tab) setReselected((n) => n + 1)
            setTab(next)
          }}
        />
        <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden">{screen}</main>
      </div>
      {skinEditor.draft && (
        <SkinEditorDialog
          open={skinEditor.open}
          draft={skinEditor.draft}
          capes={(profile?.capes ?? []).map((c) => ({ id: c.id, name: c.name, texture: c.url }))}
          saving={skinEditor.saving}
          onChange={(draft) => setSkinEditor((s) => ({ ...s, draft }))}
          onReplaceTexture={replaceDraftTexture}
          onSave={saveSkinDraft}
          onOpenChange={(open) => setSkinEditor((s) => ({ ...s, open }))}
        />
      )}
      <CrashDialog
        open={crash !== null}
        onOpenChange={(open) => !open && setCrash(null)}
        exitCode={crash?.code ?? null}
        logTail={crash?.log ?? ''}
        onCopyLog={() => {
          if (crash) Promise.resolve().then(() => navigator.clipboard.writeText(crash.log)).catch(() => {})
        }}
        onOpenLogs={() => void api.openLogsDir().catch(() => {})}
        onRelaunch={() => {
          setCrash(null)
          playMode(null)
        }}
      />
      {(update || error || signingIn) && (
        <div className="fixed right-4 bottom-4 z-[60] flex flex-col items-end gap-3">
          {signingIn && <SignInWait />}
          {update && <UpdateToast update={update} onInstall={installUpdate} onDismiss={() => setUpdate(null)} />}
          {error && <ErrorToast message={error} onClose={() => setError(null)} />}
        </div>
      )}
    </div>
  )
}
