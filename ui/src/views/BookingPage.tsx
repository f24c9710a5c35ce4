import { PlaceholderPage } from "./Placeholder";
import type { BookingPageProps } from "./props";

export function BookingPage(_props: BookingPageProps) {
  return <PlaceholderPage title={"在线预约"} />;
}
