import { useEffect, useRef, useState } from 'react'
import type { SkinLook } from '../../lib/derive'
import { ignoreFailure } from '../../lib/ignoreFailure'

// three.js and skinview3d are half of the page's script: they run on the first 3D view, not
// while the window starts.
let scene: Promise<typeof import('./skinScene')> | null = null
const loadScene = () => (scene ??= import('./skinScene'))

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)'
function useSystemReducedMotion() {
  const [reduced, setReduced] = useState(() => window.matchMedia(REDUCED_MOTION).matches)
  useEffect(() => {
    const query = window.matchMedia(REDUCED_MOTION)
    const change = () => setReduced(query.matches)
    query.addEventListener('change', change)
    return () => query.removeEventListener('change', change)
  }, [])
  return reduced
}

// The player's skin in 3D: dragging turns it around its vertical axis, a click pokes it.
export function SkinViewer3D({
  look,
  width,
  height,
  animate = true,
}: {
  look: SkinLook
  width: number
  height: number
  animate?: boolean
}) {
  const canvas = useRef<HTMLCanvasElement>(null)
  const [grabbing, setGrabbing] = useState(false)
  const reduced = useSystemReducedMotion()
  const moving = animate && !reduced
  const cape = look.cape?.texture ?? null
  // A fresh canvas for every viewer: a disposed renderer leaves its context behind.
  const key = [look.texture, look.model, cape, width, height, moving].join('\n')

  useEffect(() => {
    const target = canvas.current
    if (!target || !look.texture) return
    let teardown: (() => void) | null = null
    let gone = false
    const options = { texture: look.texture, slim: look.model === 'slim', cape, width, height, moving }
    // Without WebGL the box stays empty.
    const build = () =>
      ignoreFailure(
        loadScene().then(({ createSkinScene }) => {
          if (!gone) teardown = createSkinScene(target, options)
        }),
      )
    // Built once the view around it has painted: the scene's first run (three.js, the WebGL
    // context, its shaders under software GL) takes about 0.1 s, which the window would
    // otherwise show blank. A timer set in a frame's callback runs after that frame.
    let timer: ReturnType<typeof setTimeout> | undefined
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(build, 0)
    })
    return () => {
      gone = true
      cancelAnimationFrame(frame)
      clearTimeout(timer)
      teardown?.()
    }
    // The key names every input of the viewer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key])

  if (!look.texture) return <div aria-hidden style={{ width, height }} />
  return (
    <canvas
      key={key}
      ref={canvas}
      aria-label="Aperçu 3D de ton skin"
      role="img"
      onPointerDown={() => setGrabbing(true)}
      onPointerUp={() => setGrabbing(false)}
      onPointerCancel={() => setGrabbing(false)}
      onPointerLeave={() => setGrabbing(false)}
      className={grabbing ? 'cursor-grabbing' : 'cursor-grab'}
      style={{ width, height }}
    />
  )
}
