import { preloadViews } from "../app/deferred-views";

// The frame, its views and the dialogs load when first needed; the page loads them all once the
// frame shows. Loaded once before a file's tests (after its mocks), they draw at once, as in the
// page after that.
export const loadLazyViews = preloadViews;
