import { PlaceholderPage } from "./Placeholder";
import type { OverviewPageProps } from "./props";

export function OverviewPage({ status, busy, onStart, onStop }: OverviewPageProps) {
  const active = status.state === "active";
  return (
    <PlaceholderPage title={"概览"}>
      <p className="page__desc" data-selectable="">
        {status.message ?? "—"}
      </p>
      <div className="page__actions">
        <button
          className={active ? "btn btn--danger" : "btn btn--primary"}
          disabled={busy}
          onClick={active ? onStop : onStart}
        >
          {active ? "停止优化" : "启动优化"}
        </button>
      </div>
    </PlaceholderPage>
  );
}
