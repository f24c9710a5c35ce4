import type { AnnouncementBannerProps } from "./props";

export function AnnouncementBanner({ item, onOpen }: AnnouncementBannerProps) {
  const lead = item.level === "critical" ? "重要公告：" : "新公告：";
  return (
    <button type="button" className="annbanner" onClick={() => onOpen(item)}>
      <span className="annbanner__left">
        <span className="annbanner__dot" aria-hidden="true" />
        <span className="annbanner__text">{lead + item.title}</span>
      </span>
      <span className="annbanner__cta">{"查看"}</span>
    </button>
  );
}
