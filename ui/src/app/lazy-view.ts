import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";

// A component whose module loads when it is first needed, so the entry holds only what the sign-in
// form needs. It draws nothing until its module is there and then draws at once: no <Suspense>,
// whose fallback would hold the revealed view back for React's fallback throttle (300 ms).
// `load` picks the named export: `lazyView(() => import("./X").then((m) => m.X))`.
export interface LazyView<P> {
  (props: P): ReactNode;
  load(): Promise<ComponentType<P>>;
  loaded(): ComponentType<P> | null;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const View = (props: P): ReactNode => {
    const ready: ComponentType<P> | null = useLoaded(View);
    return ready ? createElement(ready, props) : null;
  };
  View.load = () =>
    (pending ??= load().then(
      (c) => (loaded = c),
      (err: unknown) => {
        pending = null; // a later use tries again
        throw err;
      },
    ));
  View.loaded = () => loaded;
  return View;
}

// The component once its module is there (starting the load when `when` holds), or null. A module
// that fails to load is thrown in the render, so the error boundary shows it.
export function useLoaded<P>(view: LazyView<P>, when = true): ComponentType<P> | null {
  const [, setTick] = useState(0);
  const [failed, setFailed] = useState<{ err: unknown } | null>(null);
  const ready = view.loaded();
  useEffect(() => {
    if (ready || !when) return;
    let live = true;
    view.load().then(
      () => live && setTick((n) => n + 1),
      (err: unknown) => live && setFailed({ err }),
    );
    return () => {
      live = false;
    };
  }, [view, ready, when]);
  if (failed) throw failed.err;
  return ready;
}
