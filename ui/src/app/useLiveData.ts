// What the launcher measures and fetches: the machine, the catalogue, the servers' status,
// the site's feed and the disk usage.
import { useEffect, useMemo, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { Manifest, ServerStatus, StorageUsage, Stored, SystemInfo } from '../api/types'
import { EMPTY_FEED, mergeFeed, otherServers, type FeedState } from '../lib/derive'
import { ignoreFailure } from '../lib/ignoreFailure'
import { useNewestAnswer } from '../lib/useNewestCall'
import { CATALOGUE_RETRY_MS, FEED_MS, STATUS_OFFLINE_MS, STATUS_ONLINE_MS } from './state'

export function useLiveData(api: LauncherApi, stored: Stored | null, storageShown: boolean, showError: (e: unknown) => void) {
  const [system, setSystem] = useState<SystemInfo | null>(null)
  const [catalogue, setCatalogue] = useState<Manifest | null>(null)
  const [serverStatus, setServerStatus] = useState<ServerStatus | null>(null)
  const [favicons, setFavicons] = useState<Record<string, string>>({})
  const [storage, setStorage] = useState<StorageUsage | null>(null)
  const [storagePending, setStoragePending] = useState(false)
  const faviconKey = useRef('')
  // Only the newest measure is shown: one sent before a clean-up may answer after it.
  const measureStorage = useNewestAnswer(() => api.storageUsage(), setStorage)

  useEffect(() => {
    let alive = true
    ignoreFailure(api.systemInfo().then((v) => setSystem(v)))
    // Without the catalogue there is nothing to play: it is asked for again until it comes,
    // and its failure is told once.
    let catalogueTimer: ReturnType<typeof setTimeout> | undefined
    let catalogueFailed = false
    const askCatalogue = () =>
      api.getCatalogue().then(
        (v) => setCatalogue(v),
        (e) => {
          if (!alive) return
          if (!catalogueFailed) showError(e)
          catalogueFailed = true
          catalogueTimer = setTimeout(askCatalogue, CATALOGUE_RETRY_MS)
        },
      )
    askCatalogue()
    return () => {
      alive = false
      clearTimeout(catalogueTimer)
    }
  }, [api, showError])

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

  useEffect(() => {
    if (!storageShown) return
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the screen shows the measure it starts
    setStoragePending(true)
    ignoreFailure(measureStorage().finally(() => setStoragePending(false)))
  }, [measureStorage, storageShown])
  const cleanStorage = () =>
    api.cleanStorage().then(() => {
      ignoreFailure(measureStorage())
    })

  const others = useMemo(
    () => otherServers(catalogue, stored?.recentServers ?? [], favicons),
    [catalogue, stored, favicons],
  )
  // Favicons of the other servers, once per change of their addresses.
  const otherKey = others.map((s) => s.address).join(' ')
  useEffect(() => {
    faviconKey.current = otherKey
    if (!otherKey) return
    for (const address of otherKey.split(' ')) {
      ignoreFailure(
        api.serverStatus(address).then((s) => {
          if (faviconKey.current !== otherKey || !s?.favicon) return
          setFavicons((m) => ({ ...m, [address]: s.favicon as string }))
        }),
      )
    }
  }, [api, otherKey])

  return { system, catalogue, serverStatus, others, storage, storagePending, cleanStorage }
}

// The site's news, votes and modes, fetched again every minute.
export function useFeed(api: LauncherApi) {
  const [feed, setFeed] = useState<FeedState>(EMPTY_FEED)
  useEffect(() => {
    const fetchFeed = () => ignoreFailure(api.siteFeed().then((reply) => reply && setFeed((f) => mergeFeed(f, reply))))
    fetchFeed()
    const timer = setInterval(fetchFeed, FEED_MS)
    return () => clearInterval(timer)
  }, [api])
  return feed
}

export type LiveData = ReturnType<typeof useLiveData>
