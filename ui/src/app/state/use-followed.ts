import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import type { AppBridge, BridgeResult, Unsubscribe } from "../../bridge/types";
import { useMounted } from "./use-mounted";

// A value that queries answer and news replaces. A query's answer can be older than news that
// reached the page while it was out (an event, a command's answer); it is then dropped, else the
// page would show the older state until the next change.
export function useNewest<T>(initial: T) {
  const [value, set] = useState<T>(initial);
  const mounted = useMounted();
  const heard = useRef(0);

  // A change as it happened.
  const news = useCallback((v: T) => {
    heard.current += 1;
    set(v);
  }, []);

  // Taken as a query goes out: answers where its answer goes, stored unless news came meanwhile or
  // the page root is gone.
  const since = useCallback(() => {
    const asked = heard.current;
    return (v: T) => {
      if (mounted.current && heard.current === asked) set(v);
    };
  }, [mounted]);

  // `set` is for the page's own edits, which are not news.
  return { value, set, news, since };
}

// Where an area's value comes from: its query, and the event that carries every change of it.
// Module constants, so that the subscription lasts as long as the bridge.
export interface Source<T> {
  get: (bridge: AppBridge) => Promise<BridgeResult<T>>;
  follow: (bridge: AppBridge, listener: (value: T) => void) => Unsubscribe;
}

// An area's value while the page root is mounted: its event followed, its query asked once, its
// answer kept when ok and nothing newer came. `onEvent` also sees each event's value.
export function useFollowed<T>(bridge: AppBridge, source: Source<T>, initial: T, onEvent?: (value: T) => void) {
  const { value, set, news, since } = useNewest(initial);
  const told = useEffectEvent((v: T) => onEvent?.(v));

  // Asks again; answers a function that drops the answer still out. `keep`, asked when the answer
  // arrives, may drop it too.
  const reload = useCallback((keep: () => boolean = () => true) => {
    let live = true;
    const store = since();
    void source.get(bridge).then((r) => {
      if (r.ok && live && keep()) store(r.data);
    });
    return () => {
      live = false;
    };
  }, [bridge, source, since]);

  useEffect(() => {
    const unsubscribe = source.follow(bridge, (v) => {
      news(v);
      told(v);
    });
    const drop = reload();
    return () => {
      drop();
      unsubscribe();
    };
  }, [bridge, source, news, reload]);

  return { value, set, reload };
}
