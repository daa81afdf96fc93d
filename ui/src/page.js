import { createApp } from 'vue'
import App from './App.vue'
import { createPageI18n, firstLocale } from './i18n/index.js'

// The whole page: the i18n instance with the first language, then the application object.
export function createPage({ storage = window.localStorage, browserLanguage = window.navigator.language } = {}) {
  const i18n = createPageI18n(firstLocale(storage, browserLanguage))
  return createApp(App).use(i18n)
}
