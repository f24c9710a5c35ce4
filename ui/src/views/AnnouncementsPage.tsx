import { PlaceholderPage } from "./Placeholder";
import type { AnnouncementsPageProps } from "./props";

export function AnnouncementsPage({ items, onOpen }: AnnouncementsPageProps) {
  return (
    <PlaceholderPage title={"公告"}>
      <div className="annlist">
        {items.map((item) => (
          <button
            key={`${item.id}:${item.updatedAt}`}
            className={item.read ? "card annitem" : "card annitem annitem--unread"}
            onClick={() => onOpen(item)}
          >
            <span className="annitem__title">{item.title}</span>
          </button>
        ))}
      </div>
    </PlaceholderPage>
  );
}
