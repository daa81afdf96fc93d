import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import iconFont from './scripts/icon-font.js'

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'))

// The program embeds the build output under fixed asset keys, and the page shell names the
// script and style sheet by those keys, so the output file names are fixed here instead of
// carrying content hashes. One script and one style sheet: nothing is split off.
const fixedAssetNames = {
  '.css': 'assets/index-CO9ZH4_0.css',
  '.png': 'assets/corvelant-logo-Bz8ZOxJv.png',
}

function assetFileName(info) {
  const name = info.names?.[0] ?? info.name ?? ''
  const ext = name.slice(name.lastIndexOf('.')).toLowerCase()
  const fixed = fixedAssetNames[ext]
  if (!fixed) {
    throw new Error(`unexpected asset in the page build: ${name}`)
  }
  return fixed
}

export default defineConfig({
  plugins: [
    vue(),
    iconFont({
      sourceRoot: fileURLToPath(new URL('./src', import.meta.url)),
      packageDir: fileURLToPath(new URL('./node_modules/bootstrap-icons', import.meta.url)),
    }),
  ],
  define: {
    __APP_VERSION__: JSON.stringify(pkg.version),
    // vue-i18n's and Vue's build flags: composition mode only (every component is a
    // <script setup>), no global i18n components or directive (the page uses $t alone), no
    // devtools hook in the program. What is left out is not compiled into the executable.
    __VUE_I18N_FULL_INSTALL__: false,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
    __VUE_OPTIONS_API__: false,
    __VUE_PROD_DEVTOOLS__: false,
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: false,
  },
  build: {
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-BMvVDoXz.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: assetFileName,
        codeSplitting: false,
      },
    },
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'page',
          environment: 'happy-dom',
          include: ['src/**/*.test.js', 'tests/**/*.test.js'],
        },
      },
      {
        // The window shell's injected bridge script is tested against a stand-in window of its
        // own, outside any DOM.
        extends: true,
        test: {
          name: 'bridge',
          environment: 'node',
          include: ['bridge/**/*.test.js'],
        },
      },
    ],
  },
})
