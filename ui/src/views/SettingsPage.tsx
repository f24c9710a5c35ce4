import { PlaceholderPage } from "./Placeholder";
import type { SettingsPageProps } from "./props";

export function SettingsPage({ initialTab }: SettingsPageProps) {
  return (
    <PlaceholderPage title={"设置"}>
      <p className="page__desc" data-tab={initialTab} />
    </PlaceholderPage>
  );
}
