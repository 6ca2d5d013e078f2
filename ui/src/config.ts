// Addresses that the page opens or loads: build settings, filled in by vite.config.js.
declare const __TAVRIN_SITE_URL__: string
declare const __TAVRIN_AVATAR_URL__: string
declare const __TAVRIN_DISCORD_INVITE__: string
declare const __TAVRIN_MODRINTH_SITE_URL__: string

export const SITE_BASE = __TAVRIN_SITE_URL__
export const AVATAR_BASE = __TAVRIN_AVATAR_URL__
export const DISCORD_INVITE = __TAVRIN_DISCORD_INVITE__
export const MODRINTH_SITE = __TAVRIN_MODRINTH_SITE_URL__
