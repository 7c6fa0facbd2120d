// The linter's rules for the page (browser modules) and its tests (node modules). Loaded with
// the packages installed into the build folder, which NODE_PATH names, so the checkout holds
// no installed packages.
const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2024, sourceType: "module" },
    rules: {
      eqeqeq: ["error", "always"],
      "no-var": "error",
      "prefer-const": "error",
      "no-shadow": "error",
      "no-implicit-globals": "error",
      "no-unused-vars": ["error", { args: "after-used", caughtErrors: "none" }],
      "id-match": ["error", "^[A-Za-z][A-Za-z0-9]*$|^[A-Z][A-Z0-9_]*$", { properties: false }],
    },
  },
  { files: ["ui/**/*.js"], languageOptions: { globals: globals.browser } },
  // The tests run functions inside the page as well, so they see both sets of names.
  {
    files: ["tests/ui/**/*.js"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["eslint.config.cjs"],
    languageOptions: { sourceType: "commonjs", globals: globals.node },
  },
];
