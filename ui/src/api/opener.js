import { invoke } from './core.js'

// Opens a file or folder with the system's default handler, or with the program `openWith`.
export function openPath(path, openWith) {
  return invoke('plugin:opener|open_path', withProgram({ path }, openWith))
}

// Opens a web address with the system's default handler, or with the program `openWith`.
export function openUrl(url, openWith) {
  return invoke('plugin:opener|open_url', withProgram({ url }, openWith))
}

function withProgram(args, openWith) {
  return openWith === undefined ? args : { ...args, with: openWith }
}
