// Blocky green hills: behind the onboarding card and the home screen's news.
export function HeroBackdrop() {
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
      <div className="absolute inset-0 bg-[linear-gradient(135deg,#1d5a35_0%,#2f7d4c_50%,#16452b_100%)]" />
      <div className="absolute top-[9%] left-[6%] h-[13%] w-[26%] bg-white/[0.06]" />
      <div className="absolute top-[17%] right-[10%] h-[10%] w-[20%] bg-white/[0.05]" />
      <div className="absolute bottom-[12%] left-[14%] h-[18%] w-[30%] bg-black/[0.12]" />
      <div className="absolute right-[4%] bottom-[4%] h-[22%] w-[24%] bg-black/[0.10]" />
      <div className="absolute -top-[30%] left-1/2 h-[70%] w-[70%] -translate-x-1/2 rounded-full bg-[#bfe8c4]/25 blur-[90px]" />
    </div>
  )
}
