import { createApp } from 'vue'
import App from './App.vue'
import { createPageI18n, firstLocale } from './i18n/index.js'
// The page-wide rules stand after the components' rules and before the toolkit's sheet.
import './style.css'
import 'bootstrap/dist/css/bootstrap.min.css'

const i18n = createPageI18n(firstLocale(window.localStorage, window.navigator.language))
createApp(App).use(i18n).mount('#app')
