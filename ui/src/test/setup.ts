// jsdom lays nothing out, so it has no scrolling into view; the page calls it, and here it does nothing.
if (typeof Element.prototype.scrollIntoView !== "function") Element.prototype.scrollIntoView = () => undefined;
