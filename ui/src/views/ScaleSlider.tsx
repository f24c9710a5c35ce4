import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import {
  nativeZoomFactor,
  onUiScaleChange,
  previewUiScale,
  readStoredScale,
  resetUiScale,
  SCALE_MAX,
  SCALE_MIN,
  SCALE_STEP,
  setUiScale,
} from "../scale";

const SPAN = SCALE_MAX - SCALE_MIN;

// The interface-size control: a slider over the scale engine, which clamps, rounds and stores.
export function ScaleSlider() {
  const [scale, setScale] = useState(() => readStoredScale());
  const [dragging, setDragging] = useState(false);
  const rect = useRef<{ left: number; width: number } | null>(null);
  const lastX = useRef(0);

  useEffect(() => onUiScaleChange((s) => setScale(s)), []);

  const pct = Math.round(scale * 100);
  const fill = Math.min(1, Math.max(0, (scale - SCALE_MIN) / SPAN));

  const scaleAt = (clientX: number) => {
    const r = rect.current;
    if (!r || r.width <= 0) return readStoredScale();
    const c = Math.min(1, Math.max(0, (clientX * nativeZoomFactor() - r.left) / r.width));
    return SCALE_MIN + c * SPAN;
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const el = e.currentTarget;
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // capture is a nicety; the drag works without it
    }
    el.focus();
    setDragging(true);
    const z = nativeZoomFactor();
    const box = el.getBoundingClientRect();
    rect.current = { left: box.left * z, width: box.width * z };
    lastX.current = e.clientX;
    previewUiScale(scaleAt(e.clientX));
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !rect.current) return;
    lastX.current = e.clientX;
    previewUiScale(scaleAt(e.clientX));
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !rect.current) return;
    // A cancelled pointer may report no position: keep the last one seen.
    const value = scaleAt(e.type === "pointercancel" ? lastX.current : e.clientX);
    setDragging(false);
    rect.current = null;
    setUiScale(value, false);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    let next: number;
    switch (e.key) {
      case "ArrowRight":
      case "ArrowUp":
        next = readStoredScale() + SCALE_STEP;
        break;
      case "ArrowLeft":
      case "ArrowDown":
        next = readStoredScale() - SCALE_STEP;
        break;
      case "Home":
        next = SCALE_MIN;
        break;
      case "End":
        next = SCALE_MAX;
        break;
      default:
        return;
    }
    e.preventDefault();
    setUiScale(next, true);
  };

  return (
    <div className="scale">
      <div className="scale__row">
        <span className="scale__glyph scale__glyph--sm" aria-hidden="true">
          {"A"}
        </span>
        <div
          className={dragging ? "scale__slider scale__slider--dragging" : "scale__slider"}
          role="slider"
          tabIndex={0}
          aria-label={"界面大小"}
          aria-valuemin={85}
          aria-valuemax={130}
          aria-valuenow={pct}
          aria-valuetext={pct + "%"}
          style={{ "--fill": `${fill * 100}%` } as CSSProperties}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onKeyDown={onKeyDown}
        >
          <span className="scale__track" />
          <span className="scale__default" />
          <span className="scale__thumb" />
        </div>
        <span className="scale__glyph scale__glyph--lg" aria-hidden="true">
          {"A"}
        </span>
        <span className="scale__value">{pct + "%"}</span>
      </div>
      <div className="scale__foot">
        <span className="scale__hint">{"也可以按 ⌘ + 放大、⌘ − 缩小，⌘ 0 恢复默认。"}</span>
        <button
          type="button"
          className="btn btn--outline-ink scale__reset"
          disabled={pct === 100}
          onClick={() => resetUiScale()}
        >
          {"恢复默认"}
        </button>
      </div>
    </div>
  );
}
