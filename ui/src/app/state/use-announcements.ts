import { useCallback, useEffect, useState } from "react";
import type { AnnouncementItem, AppBridge } from "../../bridge/types";
import type { RunBusy } from "../run-busy";
import { askedNow, type SessionEpoch } from "./session-epoch";
import { useFollowed, type Source } from "./use-followed";
import { useMounted } from "./use-mounted";

const sameItem = (a: AnnouncementItem, b: AnnouncementItem) => a.id === b.id && a.updatedAt === b.updatedAt;

const announcements: Source<AnnouncementItem[]> = {
  get: (bridge) => bridge.getAnnouncements(),
  follow: (bridge, listener) => bridge.onAnnouncements(listener),
};
const none: AnnouncementItem[] = [];

// The announcement list, the one open in its dialog, and the read marks. A mark shows once the
// service has answered, whatever the answer.
export function useAnnouncements(bridge: AppBridge, runBusy: RunBusy, loggedIn: boolean, epoch: SessionEpoch) {
  const {
    value: announcementItems,
    set: setAnnouncementItems,
    reload: ask,
  } = useFollowed(bridge, announcements, none);
  const [openAnnouncement, setOpenAnnouncement] = useState<AnnouncementItem | null>(null);
  const mounted = useMounted();

  // The query at mount ran without a session; now the service answers for this user. An answer
  // that comes after a sign-out is dropped.
  useEffect(() => (loggedIn ? ask() : undefined), [ask, loggedIn]);

  // A refresh's answer that comes after the session that asked is dropped.
  const reload = useCallback(() => void ask(askedNow(epoch)), [ask, epoch]);

  const onOpenAnn = useCallback(
    (item: AnnouncementItem) => {
      setOpenAnnouncement(item);
      void bridge.markAnnouncementRead(item.id, item.updatedAt).then(() => {
        if (!mounted.current) return;
        setAnnouncementItems((items) => items.map((i) => (sameItem(i, item) ? { ...i, read: true } : i)));
      });
    },
    [bridge, mounted, setAnnouncementItems],
  );
  const closeAnnouncement = useCallback(() => setOpenAnnouncement(null), []);
  const onMarkAllRead = useCallback(
    () =>
      void runBusy(async () => {
        await bridge.markAllAnnouncementsRead();
        if (mounted.current) setAnnouncementItems((items) => items.map((i) => ({ ...i, read: true })));
      }),
    [bridge, runBusy, mounted, setAnnouncementItems],
  );

  return {
    announcementItems,
    openAnnouncement,
    unread: announcementItems.filter((i) => !i.read).length,
    bannerAnn: announcementItems.find((i) => !i.read) ?? null,
    reload,
    onOpenAnn,
    closeAnnouncement,
    onMarkAllRead,
  };
}

export type Announcements = ReturnType<typeof useAnnouncements>;
