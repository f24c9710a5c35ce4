// Entrances of list rows: only about the first screenful plays one, and only once.
import { useCallback, useState } from "react";

// The smallest row pitch of the lists that use this, at the smallest interface scale.
const MIN_ROW_PX = 56;

// How many rows from the top of a list may play an entrance: rows below the first screenful
// start still, so a long list starts no animations that nobody sees.
export function entranceRows(): number {
  return Math.ceil(window.innerHeight / MIN_ROW_PX);
}

// Whether a row still plays its entrance: from mount (when `enter`) until its animation ends.
// The row then drops its entrance modifier, so no finished animation stays attached to it.
export function useEntrance(enter: boolean): [boolean, () => void] {
  const [entering, setEntering] = useState(enter);
  const ended = useCallback(() => setEntering(false), []);
  return [entering, ended];
}
