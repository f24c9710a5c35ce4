import { memo } from "react";
import type { AnnouncementItem } from "../bridge/types";
import { levelBadge } from "./announcement-level";
import { useEntrance } from "./entrance";
import { formatAnnouncementTime } from "./format";
import type { AnnouncementsPageProps } from "./props";
import { WindowedList } from "./WindowedList";

interface RowProps {
  item: AnnouncementItem;
  enter: boolean;
  onOpen: (item: AnnouncementItem) => void;
  // Where the row stands when only part of a long list is drawn.
  pos?: number;
  setSize?: number;
}

const rowKey = (item: AnnouncementItem) => `${item.id}:${item.updatedAt}`;

// Every push brings new objects, mostly with the same content: compare what the row shows and opens.
const sameItem = (a: AnnouncementItem, b: AnnouncementItem) =>
  a === b ||
  (a.id === b.id &&
    a.updatedAt === b.updatedAt &&
    a.read === b.read &&
    a.level === b.level &&
    a.title === b.title &&
    a.body === b.body &&
    a.format === b.format);

function AnnouncementRow({ item, enter, onOpen, pos, setSize }: RowProps) {
  const [entering, onAnimationEnd] = useEntrance(enter);
  const [badge, style] = levelBadge(item.level);
  let className = item.read ? "card annitem" : "card annitem annitem--unread";
  if (entering) className += " annitem--enter";
  const button = (
    <button type="button" className={className} onClick={() => onOpen(item)} onAnimationEnd={onAnimationEnd}>
      <span className="annitem__top">
        <span className={`badge ${style}`}>{badge}</span>
        {!item.read && <span className="annitem__dot" role="img" aria-label={"未读"} />}
        <span className="annitem__date">{formatAnnouncementTime(item.updatedAt)}</span>
      </span>
      <span className="annitem__title">{item.title}</span>
    </button>
  );
  if (setSize === undefined) return button;
  return (
    <div className="annlist__item" role="listitem" aria-posinset={pos} aria-setsize={setSize}>
      {button}
    </div>
  );
}

// One row, drawn again only when its own item, place or handler changes (`enter` counts only
// when the row mounts).
const Row = memo(
  AnnouncementRow,
  (a: RowProps, b: RowProps) =>
    a.onOpen === b.onOpen && a.pos === b.pos && a.setSize === b.setSize && sameItem(a.item, b.item),
);

// Memoised: the frame's other state (status, downloads) changes often and leaves the list alone.
export const AnnouncementsPage = memo(function AnnouncementsPage({
  items,
  onOpen,
  onMarkAllRead,
  busy,
}: AnnouncementsPageProps) {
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
          <WindowedList
            className="annlist"
            count={n}
            rowHeight={76}
            keyOf={(i) => rowKey(items[i])}
            renderRow={(i, enter, setSize) => (
              <Row
                key={rowKey(items[i])}
                item={items[i]}
                enter={enter}
                onOpen={onOpen}
                pos={setSize === undefined ? undefined : i + 1}
                setSize={setSize}
              />
            )}
          />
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
});
