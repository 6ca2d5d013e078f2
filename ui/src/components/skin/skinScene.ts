// The WebGL side of the 3D skin: three.js and skinview3d. The page loads this module on the
// first 3D view, so their code is not run while the window starts.
import { IdleAnimation, SkinViewer } from 'skinview3d'
import { Mesh, MeshStandardMaterial, Quaternion, Raycaster, Vector2, Vector3 } from 'three'
import {
  CLICK_SLOP_PX,
  NO_TINT,
  PIVOT_DEPTH,
  POKE_MS,
  PUSH_DISTANCE,
  TINT,
  TINT_MS,
  pokePose,
  pushDirection,
} from './poke'
import { ignoreFailure } from '../../lib/ignoreFailure'
import { frameLoop } from './frames'

const START_TURN = -0.45

export interface SceneOptions {
  texture: string
  slim: boolean
  cape: string | null
  width: number
  height: number
  moving: boolean
}

// Clicking the model (not a drag, not the cape) tints it and, when animated, shoves it away
// from the viewer with a hop and a wobble about its feet. The poke moves the model in step(),
// called before each frame is drawn, which tells whether the poke needs the next frame.
function attachPoke(viewer: SkinViewer, animated: boolean, redraw: () => void) {
  const canvas = viewer.canvas
  const player = viewer.playerObject
  const raycaster = new Raycaster()
  const materials = new Set<MeshStandardMaterial>()
  player.skin.traverse((o) => {
    if (o instanceof Mesh && o.material instanceof MeshStandardMaterial) materials.add(o.material)
  })
  const tint = (on: boolean) => {
    const t = on ? TINT : NO_TINT
    for (const m of materials) {
      m.color.setHex(t.color)
      m.emissive.setHex(t.emissive)
    }
  }
  let down: { x: number; y: number } | null = null
  let poke: { start: number; saved: Quaternion; push: Vector3; axis: Vector3 } | null = null
  const pivot = new Vector3(0, -PIVOT_DEPTH, 0)

  const step = (): boolean => {
    if (!poke) return false
    const t = performance.now() - poke.start
    tint(t < TINT_MS)
    if (t >= (animated ? POKE_MS : TINT_MS)) {
      player.position.set(0, 0, 0)
      player.quaternion.copy(poke.saved)
      poke = null
      return false
    }
    if (animated) {
      const pose = pokePose(t)
      const lean = new Quaternion().setFromAxisAngle(poke.axis, pose.lean)
      player.quaternion.copy(poke.saved).premultiply(lean)
      const u = pivot.clone().applyQuaternion(lean).sub(pivot)
      player.position.copy(poke.push).multiplyScalar(PUSH_DISTANCE * pose.push).sub(u)
      player.position.y = pose.hop - u.y
    }
    // Without animation the frames only time the tint.
    return true
  }

  const onDown = (e: PointerEvent) => {
    down = { x: e.clientX, y: e.clientY }
  }
  const onClick = (e: MouseEvent) => {
    if (!down || Math.hypot(e.clientX - down.x, e.clientY - down.y) > CLICK_SLOP_PX || poke) return
    const box = canvas.getBoundingClientRect()
    if (!box.width || !box.height) return
    const at = new Vector2(((e.clientX - box.left) / box.width) * 2 - 1, -((e.clientY - box.top) / box.height) * 2 + 1)
    raycaster.setFromCamera(at, viewer.camera)
    const meshes: Mesh[] = []
    player.skin.traverse((o) => {
      if (o instanceof Mesh && o.visible) meshes.push(o)
    })
    const hit = raycaster.intersectObjects(meshes, false)[0]
    if (!hit) return
    const { push, axis } = pushDirection(viewer.camera.position, hit.point)
    poke = {
      start: performance.now(),
      saved: player.quaternion.clone(),
      push: new Vector3(push.x, 0, push.z),
      axis: new Vector3(axis.x, 0, axis.z),
    }
    tint(true)
    redraw()
  }
  canvas.addEventListener('pointerdown', onDown)
  canvas.addEventListener('click', onClick)
  const detach = () => {
    canvas.removeEventListener('pointerdown', onDown)
    canvas.removeEventListener('click', onClick)
  }
  return { step, detach }
}

// Draws the skin into the canvas; returns the teardown, or null without WebGL.
export function createSkinScene(canvas: HTMLCanvasElement, o: SceneOptions): (() => void) | null {
  let viewer: SkinViewer
  try {
    viewer = new SkinViewer({
      canvas,
      width: o.width,
      height: o.height,
      zoom: 0.82,
      fov: 40,
      // The frames are this module's (see frames.ts), not skinview3d's 60 a second.
      renderPaused: true,
    })
  } catch {
    return null
  }
  viewer.controls.enableZoom = false
  viewer.controls.enablePan = false
  viewer.controls.minPolarAngle = Math.PI / 2
  viewer.controls.maxPolarAngle = Math.PI / 2
  const sway = o.moving ? new IdleAnimation() : null
  viewer.animation = sway
  viewer.playerObject.rotation.y = START_TURN
  const loop = frameLoop((seconds) => {
    const poking = poke.step()
    sway?.update(viewer.playerObject, seconds)
    viewer.render()
    return poking
  }, o.moving)
  const poke = attachPoke(viewer, o.moving, loop.request)
  ignoreFailure(viewer.loadSkin(o.texture, { model: o.slim ? 'slim' : 'default' }).then(loop.request))
  if (o.cape) ignoreFailure(viewer.loadCape(o.cape).then(loop.request))
  viewer.controls.addEventListener('change', loop.request)
  const seen =
    typeof IntersectionObserver === 'undefined'
      ? null
      : new IntersectionObserver((entries) => loop.setInView(entries[entries.length - 1].isIntersecting))
  seen?.observe(canvas)
  return () => {
    seen?.disconnect()
    loop.stop()
    poke.detach()
    viewer.controls.removeEventListener('change', loop.request)
    viewer.dispose()
  }
}
