import { useCallback, useEffect, useRef, useState } from "react";
import { TOAST_MS } from "./rules";

// A confirmation line that clears itself: each showing starts its own timer, and a timer clears
// whatever line shows when it fires. Timers end with the page.
export function useToast() {
  const [toast, setToast] = useState<string | null>(null);
  const alive = useRef(true);
  const timers = useRef(new Set<number>());

  useEffect(() => {
    alive.current = true;
    const running = timers.current;
    return () => {
      alive.current = false;
      running.forEach((t) => window.clearTimeout(t));
      running.clear();
    };
  }, []);

  const showToast = useCallback((text: string) => {
    setToast(text);
    const timer = window.setTimeout(() => {
      timers.current.delete(timer);
      if (alive.current) setToast(null);
    }, TOAST_MS);
    timers.current.add(timer);
  }, []);

  return { toast, showToast };
}
