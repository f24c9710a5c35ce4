import { useCallback, useEffect, useState } from "react";
import type { SettingsTab } from "../../views/props";
import type { ViewId } from "../nav";

// The frame's current view and the tab the settings view opens on.
export function useNavigation(bookingOn: boolean) {
  const [view, setView] = useState<ViewId>("overview");
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("general");

  // The booking view goes away with its switch.
  useEffect(() => {
    if (!bookingOn && view === "booking") setView("overview");
  }, [bookingOn, view]);

  const go = useCallback((id: ViewId) => {
    setView(id);
    if (id === "settings") setSettingsTab("general");
  }, []);
  const onOpenDiagnostics = useCallback(() => {
    setSettingsTab("network");
    setView("settings");
  }, []);
  const toOverview = useCallback(() => setView("overview"), []);

  const current: ViewId = view === "booking" && !bookingOn ? "overview" : view;
  return { current, settingsTab, go, onOpenDiagnostics, toOverview };
}

export type Navigation = ReturnType<typeof useNavigation>;
