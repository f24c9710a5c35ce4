import { levelBadge } from "./announcement-level";
import { formatAnnouncementTime } from "./format";
import type { AnnouncementsPageProps } from "./props";

export function AnnouncementsPage({ items, onOpen, onMarkAllRead, busy }: AnnouncementsPageProps) {
  const n = items.length;
  const unread = items.filter((i) => !i.read).length;
  const desc = n === 0 ? "当前没有公告。" : unread > 0 ? "共 " + n + " 条，其中 " + unread + " 条未读。点任意一条查看详情。" : "共 " + n + " 条，都已读。";
  return (
    <div className="page">
      <section className="page__section">
        <h1 className="page__title">{"公告"}</h1>
        <p className="page__desc">{desc}</p>
        {n === 0 ? (
          <div className="card page__card">
            <p className="page__empty">{"运营发布公告后会出现在这里，也会在概览页顶部提示你。"}</p>
          </div>
        ) : (
          <div className="annlist">
            {items.map((item) => {
              const [badge, style] = levelBadge(item.level);
              return (
                <button
                  type="button"
                  key={`${item.id}:${item.updatedAt}`}
                  className={item.read ? "card annitem" : "card annitem annitem--unread"}
                  onClick={() => onOpen(item)}
                >
                  <span className="annitem__top">
                    <span className={`badge ${style}`}>{badge}</span>
                    {!item.read && <span className="annitem__dot" role="img" aria-label={"未读"} />}
                    <span className="annitem__date">{formatAnnouncementTime(item.updatedAt)}</span>
                  </span>
                  <span className="annitem__title">{item.title}</span>
                </button>
              );
            })}
          </div>
        )}
        {unread > 0 && (
          <div className="page__actions">
            <button type="button" className="btn btn--outline-ink" disabled={busy} onClick={onMarkAllRead}>
              {"全部标为已读"}
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
