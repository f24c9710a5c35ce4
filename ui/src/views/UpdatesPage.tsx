import { PlaceholderPage } from "./Placeholder";
import type { UpdatesPageProps } from "./props";

export function UpdatesPage({ busy, onCheck }: UpdatesPageProps) {
  return (
    <PlaceholderPage title={"更新"}>
      <button className="btn btn--outline-ink" disabled={busy} onClick={onCheck}>
        {"检查更新"}
      </button>
    </PlaceholderPage>
  );
}
