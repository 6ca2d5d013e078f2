import { describe, expect, it } from 'vitest'
import { pokePose, pushDirection } from './poke'

describe('pokePose', () => {
  it.each([
    // t, hop, push, lean
    [0, 0, 0, 0],
    [140, 3, 1 - 0.5 ** 3, 0.17 * Math.exp(-140 / 150) * Math.sin((2 * Math.PI * 140) / 360)],
    [280, 0, 1, 0.17 * Math.exp(-280 / 150) * Math.sin((2 * Math.PI * 280) / 360)],
    [350, 0.75, 1, 0.17 * Math.exp(-350 / 150) * Math.sin((2 * Math.PI * 350) / 360)],
    [420, 0, 1, 0.17 * Math.exp(-420 / 150) * Math.sin((2 * Math.PI * 420) / 360)],
    [580, 0, 0.5, 0.17 * Math.exp(-580 / 150) * Math.sin((2 * Math.PI * 580) / 360)],
    [740, 0, 0, 0.17 * Math.exp(-740 / 150) * Math.sin((2 * Math.PI * 740) / 360)],
  ])('at %d ms', (t, hop, push, lean) => {
    const pose = pokePose(t)
    expect(pose.hop).toBeCloseTo(hop, 9)
    expect(pose.push).toBeCloseTo(push, 9)
    expect(pose.lean).toBeCloseTo(lean, 9)
  })
})

describe('pushDirection', () => {
  it('pushes straight away from the camera for a hit in the middle, the lean axis across it', () => {
    const { push, axis } = pushDirection({ x: 0, z: 60 }, { x: 0, z: 0 })
    for (const [got, want] of [
      [push.x, 0],
      [push.z, -1],
      [axis.x, -1],
      [axis.z, 0],
    ])
      expect(got).toBeCloseTo(want, 9)
  })

  it('bends away from the side that was hit, at most 0.8 of a side step', () => {
    // Camera on +z: the side direction is (1, 0); a hit at x = 3 lies 0.5 along it.
    const half = pushDirection({ x: 0, z: 10 }, { x: 3, z: 0 }).push
    const n = Math.hypot(0.4, 1)
    expect(half.x).toBeCloseTo(-0.4 / n, 9)
    expect(half.z).toBeCloseTo(-1 / n, 9)
    const far = pushDirection({ x: 0, z: 10 }, { x: 100, z: 0 }).push
    const m = Math.hypot(0.8, 1)
    expect(far.x).toBeCloseTo(-0.8 / m, 9)
    expect(far.z).toBeCloseTo(-1 / m, 9)
    expect(Math.hypot(far.x, far.z)).toBeCloseTo(1, 9)
  })
})
