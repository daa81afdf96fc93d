import { invoke } from './core.js'

// The folder part of `path`, worked out by the shell's path service with the system's rules.
export function dirname(path) {
  return invoke('plugin:path|dirname', { path })
}
