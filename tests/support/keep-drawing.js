// Under Xvfb the driver's screenshot waits for a new frame, which an idle page never draws: this
// keeps a practically invisible pixel moving for 3 s. Run before a screenshot.
const d = document.createElement('div');
d.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;opacity:0.004;background:#000';
document.body.appendChild(d);
let n = 0;
const end = performance.now() + 3000;
(function tick() {
  d.style.transform = 'translateX(' + (n++ % 2) + 'px)';
  if (performance.now() < end) requestAnimationFrame(tick); else d.remove();
})();
