// The browser tests are linted by the page's rules, with the page's packages
// (cd page && npm run lint).
export { default } from "../../page/eslint.config.js";
