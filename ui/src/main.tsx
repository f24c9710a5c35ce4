import "./app/early";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/app.css";
import { showBootError } from "./app/boot-error";
import { installChromeGuards } from "./app/chrome-guards";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { AppRoot } from "./app/AppRoot";
import { getBridge } from "./bridge";
import { initUiScale } from "./scale";
import { followUser } from "./views/modal-layer";

installChromeGuards();
followUser();
void initUiScale();

const root = document.getElementById("root");
if (root) {
  try {
    // Selecting the bridge first turns a page on our scheme without the shell's channel into a
    // visible failure instead of a page that silently shows nothing real.
    getBridge();
    root.replaceChildren();
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary>
          <AppRoot />
        </ErrorBoundary>
      </StrictMode>,
    );
  } catch (err) {
    showBootError("挂载失败", err);
  }
}
