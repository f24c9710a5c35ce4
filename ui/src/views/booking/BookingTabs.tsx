import { onTabKey } from "../tab-keys";
import { T } from "./texts";

export type BookingTab = "week" | "mine";
const BOOKING_TABS: readonly (readonly [BookingTab, string])[] = [
  ["week", T.tabWeek],
  ["mine", T.tabMine],
];
const BOOKING_TAB_IDS = BOOKING_TABS.map(([id]) => id);

export function BookingTabs({ tab, onTab }: { tab: BookingTab; onTab: (tab: BookingTab) => void }) {
  return (
    <div className="segmented" role="tablist" aria-label={T.tabsLabel}>
      {BOOKING_TABS.map(([id, label]) => (
        <button
          key={id}
          type="button"
          className="segmented__item"
          role="tab"
          aria-selected={tab === id}
          tabIndex={tab === id ? 0 : -1}
          onClick={() => onTab(id)}
          onKeyDown={(e) => onTabKey(e, BOOKING_TAB_IDS, id, onTab)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
