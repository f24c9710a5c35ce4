import type { AnnouncementBannerProps } from "./props";

export function AnnouncementBanner({ item, onOpen }: AnnouncementBannerProps) {
  return (
    <button className="annbanner" onClick={() => onOpen(item)}>
      <span className="annbanner__left">
        <span className="annbanner__dot" />
        <span className="annbanner__text">{item.title}</span>
      </span>
      <span className="annbanner__cta">{"查看"}</span>
    </button>
  );
}
