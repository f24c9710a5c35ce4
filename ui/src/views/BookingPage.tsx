import { Fragment, memo, useCallback, useEffect, useRef, useState } from "react";
import { getBridge } from "../bridge";
import type { BookingSession, BookingSlot, BookingWeek, MyBooking } from "../bridge/types";
import { BookingDialog } from "./booking/BookingDialog";
import { ConnectCard } from "./booking/ConnectCard";
import { MyBookingsView } from "./booking/MyBookingsView";
import { WeekView } from "./booking/WeekView";
import { BookingTabs, type BookingTab } from "./booking/BookingTabs";
import { isBookingAuthError, isSlotOpen, localWeekday, stripBookingAuth } from "./booking/rules";
import { T } from "./booking/texts";
import { useToast } from "./booking/use-toast";
import type { BookingPageProps } from "./props";

const NOT_CONNECTED: BookingSession = { connected: false, email: null };

// Today when it has an open slot, else the day of the first open slot, else Monday.
function firstDay(week: BookingWeek): number {
  const now = new Date();
  const today = localWeekday(now);
  const open = week.slots.filter((s) => isSlotOpen(week.weekStart, s, now.getTime()));
  if (open.some((s) => s.dayOfWeek === today)) return today;
  return open.length > 0 ? open[0].dayOfWeek : 1;
}

// Memoised: the frame's other state changes often and leaves the booking page alone.
export const BookingPage = memo(function BookingPage({ account }: BookingPageProps) {
  const [bridge] = useState(getBridge);
  const [tab, setTab] = useState<BookingTab>("week");
  const [session, setSession] = useState<BookingSession | null>(null);
  const [week, setWeek] = useState<BookingWeek | null>(null);
  const [mine, setMine] = useState<MyBooking[] | null>(null);
  const [pageError, setPageError] = useState<string | null>(null);
  // Loading from the first paint: the week is asked for as the page mounts.
  const [loading, setLoading] = useState(true);
  const [selectedDay, setSelectedDay] = useState<number | null>(null);
  const [chosen, setChosen] = useState<BookingSlot | null>(null);
  const { toast, showToast } = useToast();

  const connected = session !== null && session.connected;
  const connectedRef = useRef(connected);
  connectedRef.current = connected;
  const tabRef = useRef(tab);
  tabRef.current = tab;
  // The first week of this visit picks the day (with the week, so no empty list flashes first);
  // later reloads keep the choice.
  const dayPicked = useRef(false);

  const authLost = useCallback((error: string) => {
    setSession(NOT_CONNECTED);
    setPageError(stripBookingAuth(error));
  }, []);

  const loadWeek = useCallback(async () => {
    setLoading(true);
    const r = await bridge.bookingWeek();
    setLoading(false);
    if (r.ok) {
      setWeek(r.data);
      if (!dayPicked.current) {
        dayPicked.current = true;
        setSelectedDay(firstDay(r.data));
      }
      setPageError(null);
      if (r.data.permission === null && connectedRef.current) {
        // A null permission is also what a failed permission request gives: only the session
        // itself may say the booking login is gone.
        const s = await bridge.bookingSession();
        if (s.ok && !s.data.connected) setSession(NOT_CONNECTED);
      }
    } else if (isBookingAuthError(r.error)) {
      authLost(r.error);
    } else {
      setPageError(r.error);
    }
  }, [bridge, authLost]);

  const loadMine = useCallback(async () => {
    const r = await bridge.bookingMine();
    if (r.ok) setMine(r.data);
    else if (isBookingAuthError(r.error)) authLost(r.error);
    else setPageError(r.error);
  }, [bridge, authLost]);

  useEffect(() => {
    void bridge.bookingSession().then((r) => {
      if (r.ok) setSession(r.data);
    });
    void loadWeek();
  }, [bridge, loadWeek]);

  useEffect(() => {
    if (tab === "mine" && connected) void loadMine();
  }, [tab, connected, loadMine]);

  const refreshWeek = useCallback(() => void loadWeek(), [loadWeek]);
  const openCustom = useCallback(() => void bridge.bookingOpenSite("/quick"), [bridge]);

  const bookingDone = (text: string) => {
    setChosen(null);
    showToast(text);
    void loadWeek();
    if (tabRef.current === "mine") void loadMine();
  };

  const cancelDone = (text: string) => {
    showToast(text);
    void loadMine();
    void loadWeek();
  };

  const connectedNow = (s: BookingSession) => {
    setSession(s);
    setPageError(null);
    void loadWeek();
  };

  return (
    <div className="page booking">
      <div className="page__head">
        <h1 className="page__title page__title--lg">{T.navTitle}</h1>
        <BookingTabs tab={tab} onTab={setTab} />
      </div>

      {toast !== null && (
        <div className="booking__toast" role="status">
          {toast}
        </div>
      )}

      {session !== null && !session.connected && (
        <ConnectCard email={account?.account ?? null} reason={pageError} onConnected={connectedNow} />
      )}

      <Fragment key={tab}>
        {tab === "week" ? (
          <WeekView
            week={week}
            loading={loading}
            error={connected ? pageError : null}
            connected={connected}
            selectedDay={selectedDay}
            onSelectDay={setSelectedDay}
            onBook={setChosen}
            onRefresh={refreshWeek}
            onOpenCustom={openCustom}
          />
        ) : (
          <MyBookingsView connected={connected} items={mine} onChanged={cancelDone} onAuthLost={authLost} />
        )}
      </Fragment>

      {chosen !== null && week !== null && (
        <BookingDialog
          slot={chosen}
          weekStart={week.weekStart}
          balanceCny={week.balanceCny}
          onClose={() => setChosen(null)}
          onDone={bookingDone}
          onAuthLost={(error) => {
            setChosen(null);
            authLost(error);
          }}
        />
      )}
    </div>
  );
});
