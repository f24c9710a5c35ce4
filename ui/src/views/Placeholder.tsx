import type { ReactNode } from "react";

// Stand-in body for a view that is not built yet.
export function PlaceholderPage({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="page" data-placeholder-view="">
      <section className="page__section">
        <h1 className="page__title">{title}</h1>
        {children}
      </section>
    </div>
  );
}
