import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// The page's lint: the type-checked rules that catch real faults (promises nobody waits for, a
// promise where a plain value belongs, unused code), the rules of hooks, and no function so long
// that a reader has to scroll through it.
export default defineConfig(
  { ignores: ["dist/", "node_modules/", "test-results/"] },
  {
    files: ["src/**/*.{ts,tsx}", "vite.config.ts"],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-misused-promises": "error",
      "@typescript-eslint/await-thenable": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      // The bridge's methods answer promises by contract, whether or not they wait for anything.
      "@typescript-eslint/require-await": "off",
      // Open unions such as "html" | "markdown" | string name the known values on purpose.
      "@typescript-eslint/no-redundant-type-constituents": "off",
      // Style only, and it misreads the generic return types of DOM queries.
      "@typescript-eslint/no-unnecessary-type-assertion": "off",
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "max-lines-per-function": ["error", { max: 150, skipBlankLines: true, skipComments: true, IIFEs: true }],
    },
  },
  {
    files: ["src/**/__tests__/**", "src/test/**"],
    rules: {
      // A test file's describe block holds its cases; its length says nothing about one function.
      "max-lines-per-function": "off",
      // The fakes reject with a text, as the shell does.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
);
