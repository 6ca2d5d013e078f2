// The little shove a skin gets when the player clicks it: timing and pose.

export const TINT_MS = 500
export const HOP_MS = 280
export const HOLD_END_MS = 420
export const POKE_MS = 740
export const PIVOT_DEPTH = 16
export const PUSH_DISTANCE = 4
export const CLICK_SLOP_PX = 4
export const TINT = { color: 0xff8f8f, emissive: 0x3a0000 }
export const NO_TINT = { color: 0xffffff, emissive: 0x000000 }

const bump = (x: number) => 4 * x * (1 - x)

export interface PokePose {
  hop: number
  push: number
  lean: number
}

// t in ms since the click: the hop height, how far along the push is (0 to 1) and the lean.
export function pokePose(t: number): PokePose {
  const hop = t < HOP_MS ? 3 * bump(t / HOP_MS) : t < HOLD_END_MS ? 0.75 * bump((t - HOP_MS) / (HOLD_END_MS - HOP_MS)) : 0
  const push =
    t < HOP_MS
      ? 1 - (1 - t / HOP_MS) ** 3
      : t < HOLD_END_MS
        ? 1
        : (1 + Math.cos((Math.PI * (t - HOLD_END_MS)) / (POKE_MS - HOLD_END_MS))) / 2
  const lean = 0.17 * Math.exp(-t / 150) * Math.sin((2 * Math.PI * t) / 360)
  return { hop, push, lean }
}

// Away from a camera at (x, z), bent away from the side that was hit; the lean axis lies
// flat, across the push.
export function pushDirection(camera: { x: number; z: number }, hit: { x: number; z: number }) {
  let len = Math.hypot(camera.x, camera.z) || 1
  let px = -camera.x / len
  let pz = -camera.z / len
  const sx = -pz
  const sz = px
  const steer = -0.8 * Math.max(-1, Math.min(1, (hit.x * sx + hit.z * sz) / 6))
  px += steer * sx
  pz += steer * sz
  len = Math.hypot(px, pz) || 1
  px /= len
  pz /= len
  return { push: { x: px, z: pz }, axis: { x: pz, z: -px } }
}
