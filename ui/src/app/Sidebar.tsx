import { useCallback, useEffect, useRef } from "react";
import { isPreviewHost } from "../bridge";
import logoUrl from "../assets/logo.png";
import type { Action } from "../views/props";
import { useScrollCue } from "../views/scroll-cue";
import { dragRegionProps } from "./drag-region";
import { watchSidebarFit } from "./sidebar-fit";
import { NAV_GROUPS, type ViewId } from "./nav";

export interface SidebarProps {
  current: ViewId;
  bookingOn: boolean;
  unread: number;
  updateDot: boolean;
  busy: boolean;
  version: string | null;
  onNavigate: (id: ViewId) => void;
  onLogout: Action;
  onAbout: Action;
}

// Brand, navigation, sign-out and the version chip; the whole bar is a window drag area.
export function Sidebar(props: SidebarProps) {
  const { current, bookingOn, unread, updateDot, busy, version, onNavigate, onLogout, onAbout } = props;
  const navCue = useScrollCue<HTMLElement>();
  const fit = useCallback((el: HTMLElement | null) => (el ? watchSidebarFit(el) : undefined), []);
  const nav = useRef<HTMLElement | null>(null);
  const navRef = useCallback(
    (el: HTMLElement | null) => {
      nav.current = el;
      return navCue(el);
    },
    [navCue],
  );

  // When the navigation scrolls (a short window, a large scale), the current entry stays in its
  // view: whenever the view changes, by whatever way, and whenever the navigation's height does.
  useEffect(() => {
    const el = nav.current;
    if (!el) return;
    const show = () => el.querySelector('[aria-current="page"]')?.scrollIntoView({ block: "nearest" });
    show();
    if (typeof ResizeObserver === "undefined") return;
    const sizes = new ResizeObserver(show);
    sizes.observe(el);
    return () => sizes.disconnect();
  }, [current]);
  return (
    <aside ref={fit} className="sidebar" {...dragRegionProps()}>
      <div className="brand">
        <img className="brand__logo" src={logoUrl} alt={"青屿知学 Greenisle Learning"} />
      </div>
      <nav ref={navRef} className="nav">
        {NAV_GROUPS.map((group) => (
          <div className="nav__group" key={group.label}>
            <div className="nav__group-label" aria-hidden="true">
              {group.label}
            </div>
            {group.items
              .filter((item) => item.id !== "booking" || bookingOn)
              .map((item) => (
                <button
                  key={item.id}
                  type="button"
                  className="nav__item"
                  aria-current={current === item.id ? "page" : undefined}
                  onClick={() => onNavigate(item.id)}
                >
                  {item.label}
                  {item.id === "announcements" && unread > 0 && <span className="nav__badge">{unread}</span>}
                  {item.id === "updates" && updateDot && (
                    <span className="nav__dot" role="img" aria-label={"有可用更新"} />
                  )}
                </button>
              ))}
          </div>
        ))}
      </nav>
      <div className="sidebar__foot">
        <button type="button" className="btn btn--outline-ink btn--sidebar" disabled={busy} onClick={onLogout}>
          {"退出登录"}
        </button>
        <button type="button" className="version-chip version-chip--btn" aria-haspopup="dialog" onClick={onAbout}>
          <span className="version-chip__label">{isPreviewHost() ? "浏览器预览" : "当前版本"}</span>
          <span className="version-chip__value">{version ?? "—"}</span>
        </button>
      </div>
    </aside>
  );
}
