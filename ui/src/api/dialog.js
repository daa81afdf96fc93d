import { invoke } from './core.js'

// Shows the native open dialog. Resolves with null when the user dismisses it, else with the
// chosen path (a list of paths when `options.multiple` is true).
export function open(options = {}) {
  return invoke('plugin:dialog|open', { options })
}
