// One method per launcher command, with the arguments exactly as the native side reads them,
// and the three native events. A failure rejects with the native text, unchanged.
import * as bridge from './bridge'
import type {
  ConsoleBatch,
  InstallProgress,
  Manifest,
  ModrinthProject,
  ModrinthSearch,
  PersonalMod,
  Profile,
  ServerStatus,
  Settings,
  SiteFeed,
  SkinLibrary,
  SkinEntry,
  StorageUsage,
  Stored,
  SystemInfo,
  UpdateInfo,
  UpdateProgress,
} from './types'

export interface Bridge {
  invoke: typeof bridge.invoke
  listen: typeof bridge.listen
  currentWindow: typeof bridge.currentWindow
  currentWebview: typeof bridge.currentWebview
  openUrl: typeof bridge.openUrl
}

// The rejection as a text, by plain conversion: the page never parses it.
export function rejectionText(e: unknown): string {
  return String(e)
}

export function createLauncherApi(b: Bridge = bridge) {
  const call = <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> =>
    b.invoke<T>(cmd, args).catch((e: unknown) => {
      throw rejectionText(e)
    })
  const on = <T>(event: string, handler: (payload: T) => void) =>
    b.listen<T>(event, (e) => handler(e.payload))

  return {
    getStored: () => call<Stored>('get_stored'),
    restoreSession: () => call<Profile | null>('restore_session'),
    login: () => call<Profile>('login'),
    useAccount: (uuid: string) => call<Profile>('use_account', { uuid }),
    removeAccount: (uuid: string) => call<Profile | null>('remove_account', { uuid }),
    saveSettings: (settings: Settings) => call<null>('save_settings', { settings }),
    finishOnboarding: () => call<null>('finish_onboarding'),
    getCatalogue: () => call<Manifest>('get_catalogue'),
    serverStatus: (host: string) => call<ServerStatus>('server_status', { host }),
    siteFeed: () => call<SiteFeed>('site_feed'),
    systemInfo: () => call<SystemInfo>('system_info'),
    storageUsage: () => call<StorageUsage>('storage_usage'),
    cleanStorage: () => call<null>('clean_storage'),
    openGameDir: () => call<null>('open_game_dir'),
    openLogsDir: () => call<null>('open_logs_dir'),
    gameConsole: (after: number) => call<ConsoleBatch>('game_console', { after }),
    clearConsole: () => call<null>('clear_game_console'),
    checkUpdate: () => call<UpdateInfo | null>('check_update'),
    installUpdate: () => call<null>('install_update'),
    listSkins: () => call<SkinLibrary>('list_skins'),
    addSkin: (bytes: number[], name: string, model = 'classic') =>
      call<SkinEntry>('add_skin', { bytes, name, model }),
    renameSkin: (id: string, name: string) => call<string>('rename_skin', { id, name }),
    removeSkin: (id: string) => call<null>('remove_skin', { id }),
    applySkin: (texture: string, model: string, cape: string | null) =>
      call<Profile>('apply_skin', { texture, model, cape }),
    personalMods: () => call<PersonalMod[]>('list_personal_mods'),
    // The file itself is the request body; its name travels only in `x-filename`.
    addPersonalMod: (bytes: Uint8Array, fileName: string) =>
      b
        .invoke<null>('add_personal_mod', bytes, {
          headers: { 'x-filename': encodeURIComponent(fileName) },
        })
        .catch((e: unknown) => {
          throw rejectionText(e)
        }),
    removePersonalMod: (id: string) => call<null>('remove_personal_mod', { id }),
    setPersonalModEnabled: (id: string, enabled: boolean) =>
      call<null>('set_personal_mod_enabled', { id, enabled }),
    updatePersonalMod: (id: string) => call<null>('update_personal_mod', { id }),
    searchModrinth: (query: string, offset: number) =>
      call<ModrinthSearch>('search_modrinth', { query, offset }),
    modrinthProject: (project: string) => call<ModrinthProject>('modrinth_project', { project }),
    installModrinthMod: (project: string) => call<null>('install_modrinth_mod', { project }),
    play: (mode: string | null = null) => call<null>('play', { mode: mode ?? null, server: null }),
    playServer: (server: string) => call<null>('play', { mode: null, server }),

    onInstallProgress: (handler: (p: InstallProgress) => void) => on('install-progress', handler),
    onUpdateProgress: (handler: (p: UpdateProgress) => void) => on('update-progress', handler),
    onGameExited: (handler: (code: number | null) => void) => on('game-exited', handler),

    // The window, the web view and the opener.
    isMaximized: () => b.currentWindow.isMaximized(),
    onResized: (handler: () => void) => b.currentWindow.onResized(() => handler()),
    minimize: () => b.currentWindow.minimize(),
    toggleMaximize: () => b.currentWindow.toggleMaximize(),
    close: () => b.currentWindow.close(),
    setZoom: (factor: number) => b.currentWebview.setZoom(factor),
    openUrl: (url: string) => b.openUrl(url),
  }
}

export type LauncherApi = ReturnType<typeof createLauncherApi>
