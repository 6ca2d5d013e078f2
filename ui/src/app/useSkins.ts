// The skin library, the skin worn and the editor's draft.
import { useEffect, useMemo, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { SkinEntry, SkinLibrary } from '../api/types'
import { skinLook, type SkinLook } from '../lib/derive'
import { fileBytes, readDataUrl } from '../lib/files'
import { ignoreFailure } from '../lib/ignoreFailure'
import { useNewestAnswer, useNewestCall } from '../lib/useNewestCall'
import type { SkinEditorState, SkinsStatus } from './state'
import type { StoredState } from './useStored'

const EMPTY_SKINS: SkinLibrary = { library: [], defaults: [] }

export function useSkins(api: LauncherApi, held: StoredState) {
  const { profile, profileRef, holdProfile, refreshStored } = held
  const [skins, setSkins] = useState<SkinLibrary>(EMPTY_SKINS)
  const [selectedSkin, setSelectedSkin] = useState<string | null>(null)
  const [skinsStatus, setSkinsStatus] = useState<SkinsStatus | null>(null)
  const [skinEditor, setSkinEditor] = useState<SkinEditorState>({ open: false, draft: null, saving: false, error: null })
  const look: SkinLook = useMemo(() => skinLook(profile, skins), [profile, skins])

  // Only the newest listing is shown: an older one may predate an addition or a removal.
  const reloadSkins = useNewestAnswer(() => api.listSkins(), setSkins)
  useEffect(() => {
    ignoreFailure(reloadSkins())
  }, [reloadSkins])

  const activeCapeId = () => profileRef.current?.capes.find((c) => c.active)?.id ?? null
  const skinFailed = (e: unknown) => setSkinsStatus({ kind: 'error', message: String(e) })
  // A skin chosen while another is being applied: the mark and the status follow the last
  // choice, which the launcher applies after the one already under way (calls waiting side by
  // side may run in either order; each successful reply still becomes the profile).
  const newestChoice = useNewestCall()
  const selectSkin = (skin: SkinEntry) => {
    const current = newestChoice()
    setSelectedSkin(skin.id)
    setSkinsStatus({ kind: 'busy', message: `Application de « ${skin.name} » sur ton compte…` })
    api.applySkin(skin.texture, skin.model, activeCapeId()).then(
      (p) => {
        holdProfile(p)
        ignoreFailure(refreshStored())
        if (current()) setSkinsStatus(null)
      },
      (e) => {
        if (!current()) return
        setSelectedSkin(null)
        skinFailed(e)
      },
    )
  }
  const addSkinFile = (file: File) => {
    fileBytes(file)
      .then((bytes) => api.addSkin(Array.from(bytes), file.name, 'classic'))
      .then(reloadSkins)
      .then(() => setSkinsStatus(null))
      .catch(skinFailed)
  }
  const renameSkin = (id: string, name: string) => {
    api
      .renameSkin(id, name)
      .then((saved) => {
        setSkins((s) => ({ ...s, library: s.library.map((e) => (e.id === id ? { ...e, name: saved } : e)) }))
        setSkinsStatus(null)
      })
      .catch(skinFailed)
  }
  const removeSkin = (id: string) => {
    api
      .removeSkin(id)
      .then(reloadSkins)
      .then(() => setSkinsStatus(null))
      .catch(skinFailed)
  }
  // Each opening of the editor is a new draft: a save made from an earlier one, answering
  // after the editor was opened again, leaves the new draft alone.
  const newestEdit = useNewestCall()
  const editing = useRef<() => boolean>(() => true)
  const editSkin = () => {
    editing.current = newestEdit()
    setSkinEditor({ open: true, draft: look, saving: false, error: null })
  }
  const saveSkinDraft = () => {
    const draft = skinEditor.draft
    if (!draft) return
    const sameDraft = editing.current
    setSkinEditor((s) => ({ ...s, saving: true, error: null }))
    api.applySkin(draft.texture, draft.model, draft.cape?.id ?? null).then(
      (p) => {
        holdProfile(p)
        ignoreFailure(refreshStored())
        if (sameDraft()) setSkinEditor({ open: false, draft: null, saving: false, error: null })
        setSkinsStatus(null)
      },
      (e) => {
        if (sameDraft()) setSkinEditor((s) => ({ ...s, saving: false, error: String(e) }))
        skinFailed(e)
      },
    )
  }
  const replaceDraftTexture = (file: File) => {
    ignoreFailure(
      readDataUrl(file).then((texture) => setSkinEditor((s) => (s.draft ? { ...s, draft: { ...s.draft, texture } } : s))),
    )
  }

  return {
    skins,
    look,
    selectedSkin,
    skinsStatus,
    skinEditor,
    setSkinEditor,
    selectSkin,
    addSkinFile,
    renameSkin,
    removeSkin,
    editSkin,
    saveSkinDraft,
    replaceDraftTexture,
  }
}

export type Skins = ReturnType<typeof useSkins>
