// The last-resort report of a fatal interface error, drawn on the page itself. It is built from text
// nodes only (never markup) and styled through the style object, so it needs neither the stylesheet
// nor inline style attributes.

export const BOOT_ERROR_ID = "ovix-boot-error";

export function describeDetail(detail: unknown): string {
  if (detail instanceof Error) return `${detail.name}: ${detail.message}\n\n${detail.stack ?? ""}`;
  if (typeof detail === "string") return detail;
  try {
    const json = JSON.stringify(detail, null, 2);
    if (typeof json === "string") return json;
  } catch {
    // not serialisable
  }
  return String(detail);
}

function styled<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  style: Partial<CSSStyleDeclaration>,
  text?: string,
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  Object.assign(el.style, style);
  if (text !== undefined) el.textContent = text;
  return el;
}

export function showBootError(title: string, detail: unknown): void {
  const root = document.getElementById("root");
  if (!root || document.getElementById(BOOT_ERROR_ID)) return;
  const overlay = styled("div", {
    position: "fixed",
    inset: "0",
    zIndex: "99999",
    overflow: "auto",
    padding: "40px 32px",
    background: "#fff",
    color: "#1a1a1a",
    font: "13px/1.6 ui-monospace, SFMono-Regular, Menlo, monospace",
    userSelect: "text",
    webkitUserSelect: "text",
    cursor: "auto",
  });
  overlay.id = BOOT_ERROR_ID;
  overlay.setAttribute("role", "alert");
  overlay.append(
    styled(
      "div",
      {
        font: "600 16px -apple-system, BlinkMacSystemFont, 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', sans-serif",
        color: "#b3262b",
        marginBottom: "12px",
      },
      `${"界面启动失败："}${title}`,
    ),
    styled("div", { fontSize: "13px", color: "#555", marginBottom: "20px" }, "请把下面这段完整内容截图或复制给技术支持，它足以定位问题。"),
    styled(
      "pre",
      {
        margin: "0",
        padding: "16px",
        border: "1px solid #e3e3e3",
        borderRadius: "8px",
        background: "#fafafa",
        whiteSpace: "pre-wrap",
        wordBreak: "break-word",
        overflowWrap: "anywhere",
      },
      describeDetail(detail),
    ),
  );
  root.replaceChildren(overlay);
  // A dialog that was open made the page inert; the report must stay selectable.
  root.removeAttribute("inert");
}

export function installGlobalErrorHandlers(): void {
  window.addEventListener(
    "error",
    (event) => {
      const target = event.target;
      if (target instanceof Element && ["SCRIPT", "LINK", "IMG"].includes(target.tagName)) {
        const src = target.getAttribute("src") || target.getAttribute("href") || "(未知)";
        showBootError("资源加载失败", `<${target.tagName.toLowerCase()}${"> 未能加载："}${src}`);
        return;
      }
      const err = event as ErrorEvent;
      // The engine's notice that it put off some resize observations to the next frame: layout
      // settles there, and nothing of the page failed.
      if (err.error == null && /^ResizeObserver loop/.test(err.message ?? "")) return;
      showBootError("运行时异常", err.error ?? err.message);
    },
    true,
  );
  window.addEventListener("unhandledrejection", (event) => {
    showBootError("未处理的异步异常", event.reason);
  });
}
