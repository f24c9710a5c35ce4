import { PlaceholderPage } from "./Placeholder";
import type { LegacyUpdatesPageProps } from "./props";

export function LegacyUpdatesPage({ busy, onRefresh }: LegacyUpdatesPageProps) {
  return (
    <PlaceholderPage title={"更新"}>
      <button className="btn btn--outline-ink" disabled={busy} onClick={onRefresh}>
        {"检查更新"}
      </button>
    </PlaceholderPage>
  );
}
