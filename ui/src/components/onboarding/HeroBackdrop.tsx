// A pale ellipse blurred by 90 px, as a gradient: WebKit, which does not composite, blurs anew
// whatever is repainted over a blur, such as each frame of the 3D skin.
const GLOW =
  'radial-gradient(closest-side, rgb(191 232 196 / 0.185), rgb(191 232 196 / 0.175) 20%, ' +
  'rgb(191 232 196 / 0.15) 40%, rgb(191 232 196 / 0.09) 60%, rgb(191 232 196 / 0.03) 80%, transparent)'

// Blocky green hills: behind the onboarding card and the home screen's news.
export function HeroBackdrop() {
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
      <div className="absolute inset-0 bg-[linear-gradient(135deg,#1d5a35_0%,#2f7d4c_50%,#16452b_100%)]" />
      <div className="absolute top-[9%] left-[6%] h-[13%] w-[26%] bg-white/[0.06]" />
      <div className="absolute top-[17%] right-[10%] h-[10%] w-[20%] bg-white/[0.05]" />
      <div className="absolute bottom-[12%] left-[14%] h-[18%] w-[30%] bg-black/[0.12]" />
      <div className="absolute right-[4%] bottom-[4%] h-[22%] w-[24%] bg-black/[0.10]" />
      <div
        className="absolute -top-[calc(30%+180px)] left-1/2 h-[calc(70%+360px)] w-[calc(70%+360px)] -translate-x-1/2"
        style={{ background: GLOW }}
      />
    </div>
  )
}
