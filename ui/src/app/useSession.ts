// The session: the start-up sequence, the view it chooses, the sign-in and the accounts.
import { useCallback, useEffect, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { Profile } from '../api/types'
import type { LoginState } from '../components/onboarding/AccountsStep'
import type { View } from './state'
import type { StoredState } from './useStored'

export function useSession(api: LauncherApi, held: StoredState, showError: (e: unknown) => void) {
  const { holdStored, holdProfile, refreshStored, profileRef } = held
  const [view, setViewState] = useState<View>('loading')
  const [login, setLogin] = useState<LoginState>({ kind: 'idle' })
  // A failed start-up, shown with a way to try again instead of a blank window.
  const [startFailure, setStartFailure] = useState<{ message: string; retrying: boolean } | null>(null)
  // A failed "Commencer": the summary stays, and says why.
  const [onboardingError, setOnboardingError] = useState<string | null>(null)
  // The view last chosen, for replies that come before it is drawn: one reply may choose the
  // view just before another asks which view is shown.
  const viewRef = useRef<View>('loading')
  const setView = useCallback((v: View) => {
    viewRef.current = v
    setViewState(v)
  }, [])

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
    [api, holdProfile, holdStored, setView],
  )
  const retryStart = () => {
    setStartFailure((f) => f && { ...f, retrying: true })
    startSession(() => true)
  }
  useEffect(() => {
    const run = { alive: true }
    startSession(() => run.alive)
    return () => {
      run.alive = false
    }
  }, [startSession])

  const addAccount = () => {
    setLogin({ kind: 'waiting' })
    api
      .login()
      .then((p) =>
        refreshStored().then(() => {
          if (!profileRef.current) holdProfile(p)
          setLogin({ kind: 'idle' })
        }),
      )
      .catch((e) => {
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
        if (!p) return
        holdProfile(p)
        setView('app')
      },
      (e) => setLogin({ kind: 'error', message: String(e) }),
    )
  }
  const startApp = () => {
    setOnboardingError(null)
    api
      .finishOnboarding()
      .then(() => refreshStored())
      .then(() => setView('app'))
      .catch((e) => setOnboardingError(String(e)))
  }

  return {
    view,
    setView,
    login,
    startFailure,
    retryStart,
    onboardingError,
    setOnboardingError,
    addAccount,
    useAccount,
    removeAccount,
    continueSignin,
    startApp,
  }
}

export type Session = ReturnType<typeof useSession>
