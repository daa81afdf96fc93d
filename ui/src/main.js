import { createPage } from './page.js'
// The page-wide rules stand after the components' rules and before the toolkit's sheet.
import './style.css'
import 'bootstrap/dist/css/bootstrap.min.css'

createPage().mount('#app')
