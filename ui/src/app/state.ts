// The frame's own records.
import type { InstallProgress } from '../api/types'
import type { SkinLook } from '../lib/derive'

export type View = 'loading' | 'onboarding-accounts' | 'onboarding-done' | 'signin' | 'app'

export type PlayState =
  | { kind: 'ready'; error?: string }
  | { kind: 'installing'; progress?: InstallProgress }
  | { kind: 'running' }

export interface CrashState {
  code: number | null
  log: string
}

export interface SkinsStatus {
  kind: 'busy' | 'error'
  message: string
}

export interface SkinEditorState {
  open: boolean
  draft: SkinLook | null
  saving: boolean
  // The last save's failure, told beside the editor's buttons until the next attempt.
  error: string | null
}

export const SAVE_DELAY_MS = 300
export const CRASH_LOG_LINES = 40
// The console's replies are bounded (4 MiB of its 64 MiB): enough polls to catch up after a crash.
export const CONSOLE_CATCH_UP_POLLS = 20
export const OTHER_SERVERS = 3
export const STEPS = ['Comptes', 'Terminé']
export const DESTINATION = 'lobby'
export const STATUS_ONLINE_MS = 60_000
export const STATUS_OFFLINE_MS = 8_000
export const CATALOGUE_RETRY_MS = 8_000
export const FEED_MS = 60_000
export const CONSOLE_POLL_MS = 500
