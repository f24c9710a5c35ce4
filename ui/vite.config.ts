import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The shell embeds ui/dist and serves it from its own scheme; relative paths keep the page
// independent of the origin it is served from.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts and the logo stay separate files: the policy allows them from 'self'.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
  },
});
