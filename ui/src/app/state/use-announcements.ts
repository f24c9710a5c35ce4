import { useCallback, useEffect, useState } from "react";
import type { AnnouncementItem, AppBridge } from "../../bridge/types";
import type { RunBusy } from "../run-busy";
import { useMounted } from "./use-mounted";

const sameItem = (a: AnnouncementItem, b: AnnouncementItem) => a.id === b.id && a.updatedAt === b.updatedAt;

// The announcement list, the one open in its dialog, and the read marks. A mark shows once the
// service has answered, whatever the answer.
export function useAnnouncements(bridge: AppBridge, runBusy: RunBusy, loggedIn: boolean) {
  const [announcementItems, setAnnouncementItems] = useState<AnnouncementItem[]>([]);
  const [openAnnouncement, setOpenAnnouncement] = useState<AnnouncementItem | null>(null);
  const mounted = useMounted();

  useEffect(() => {
    let live = true;
    void bridge.getAnnouncements().then((r) => {
      if (r.ok && live) setAnnouncementItems(r.data);
    });
    const unsubscribe = bridge.onAnnouncements((items) => setAnnouncementItems(items));
    return () => {
      live = false;
      unsubscribe();
    };
  }, [bridge]);

  // The query at mount ran without a session; now the service answers for this user.
  useEffect(() => {
    if (!loggedIn) return;
    let live = true;
    void bridge.getAnnouncements().then((r) => {
      if (r.ok && live) setAnnouncementItems(r.data);
    });
    return () => {
      live = false;
    };
  }, [bridge, loggedIn]);

  const reload = useCallback(() => {
    void bridge.getAnnouncements().then((r) => {
      if (r.ok && mounted.current) setAnnouncementItems(r.data);
    });
  }, [bridge, mounted]);

  const onOpenAnn = useCallback(
    (item: AnnouncementItem) => {
      setOpenAnnouncement(item);
      void bridge.markAnnouncementRead(item.id, item.updatedAt).then(() => {
        if (!mounted.current) return;
        setAnnouncementItems((items) => items.map((i) => (sameItem(i, item) ? { ...i, read: true } : i)));
      });
    },
    [bridge, mounted],
  );
  const closeAnnouncement = useCallback(() => setOpenAnnouncement(null), []);
  const onMarkAllRead = useCallback(
    () =>
      void runBusy(async () => {
        await bridge.markAllAnnouncementsRead();
        if (mounted.current) setAnnouncementItems((items) => items.map((i) => ({ ...i, read: true })));
      }),
    [bridge, runBusy, mounted],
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
