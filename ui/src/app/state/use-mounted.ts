import { useEffect, useRef } from "react";

// Answers can arrive after the page root is gone; what they would set is dropped then.
export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
