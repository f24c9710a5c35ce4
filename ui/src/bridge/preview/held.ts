import type { Unsubscribe } from "../types";

// A record the preview holds and replaces on every change, with the listeners it tells.
export function held<T>(initial: T) {
  let value = initial;
  const listeners = new Set<(v: T) => void>();
  return {
    get: () => value,
    // Merges the patch into a new record and tells every listener, in the order they came.
    set: (patch: Partial<T>) => {
      value = { ...value, ...patch };
      for (const cb of [...listeners]) cb(value);
    },
    subscribe: (cb: (v: T) => void): Unsubscribe => {
      const entry = (v: T) => cb(v);
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}
