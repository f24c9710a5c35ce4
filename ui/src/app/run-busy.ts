import { useCallback, useState } from "react";

// One page-wide busy flag. It counts the actions under way, so the first one to end does not
// re-enable the controls of another that is still running.
export function useBusy() {
  const [count, setCount] = useState(0);
  const runBusy = useCallback(async <T,>(action: () => Promise<T>): Promise<T> => {
    setCount((c) => c + 1);
    try {
      return await action();
    } finally {
      setCount((c) => c - 1);
    }
  }, []);
  return { busy: count > 0, runBusy };
}

export type RunBusy = ReturnType<typeof useBusy>["runBusy"];
