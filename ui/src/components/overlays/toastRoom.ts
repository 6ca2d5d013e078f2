import { createContext } from 'react'

// How much of the window's foot the toasts take, in CSS pixels (0 without toasts): popovers
// keep out of it. Dialogs and screens read the same from the `--toast-room` property.
export const ToastRoom = createContext(0)
