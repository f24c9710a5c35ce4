// Which signed-in period an answer belongs to. Every sign-in and every way out of a session starts
// a new period; an answer that arrives in another period than the one that asked is not shown.
export interface SessionEpoch {
  readonly current: number;
}

// Taken when a question goes out: true while its answer still belongs to the period on screen.
export function askedNow(epoch: SessionEpoch): () => boolean {
  const asked = epoch.current;
  return () => epoch.current === asked;
}
