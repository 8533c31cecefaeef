// The active entry's NFO data as text, in a column that can be collapsed or hidden.
import { useState } from "react";
import { buildNfoXmlText } from "../../lib/nfo";
import type { NfoMeta } from "../../lib/records";
import { useResizableWidth } from "./useResizableWidth";

export interface NfoPanelProps {
  /** The active entry's NfoMeta; null or absent when it has none. */
  nfoMeta?: NfoMeta | null;
  /** Kept by the main screen, off at start. */
  visible: boolean;
  /** Shows or hides the panel. */
  onToggle: () => void;
}

export const NFO_PANEL_WIDTH = { default: 320, min: 200, max: 500, collapsed: 40 } as const;
const NFO_LIMITS = { initial: NFO_PANEL_WIDTH.default, min: NFO_PANEL_WIDTH.min, max: NFO_PANEL_WIDTH.max, reserve: 640 };

export function NfoPanel({ nfoMeta, visible, onToggle }: NfoPanelProps) {
  const [collapsed, setCollapsed] = useState(false);
  const { width, onHandleMouseDown } = useResizableWidth(NFO_LIMITS);

  if (!visible) {
    return (
      <button type="button" className="zvn-nfo-show" aria-label="Show NFO panel" onClick={onToggle}>
        NFO
      </button>
    );
  }

  return (
    <aside className="zvn-side-panel zvn-nfo" style={{ width: collapsed ? NFO_PANEL_WIDTH.collapsed : width }}>
      <div
        className="zvn-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize NFO panel"
        onMouseDown={onHandleMouseDown}
      />
      <div className="zvn-nfo__header">
        {!collapsed && <span className="zvn-nfo__title">NFO Preview</span>}
        <button
          type="button"
          aria-label={collapsed ? "Expand NFO panel" : "Collapse NFO panel"}
          onClick={() => setCollapsed((c) => !c)}
        >
          {collapsed ? "‹" : "›"}
        </button>
        <button type="button" aria-label="Hide NFO panel" onClick={onToggle}>
          ×
        </button>
      </div>
      {!collapsed && (
        <div className="zvn-nfo__body">
          {nfoMeta ? (
            <pre className="zvn-nfo__code">{buildNfoXmlText(nfoMeta)}</pre>
          ) : (
            <div className="zvn-nfo__empty">
              <p>NFO preview unavailable</p>
              <p>Enable NFO generation in settings</p>
            </div>
          )}
        </div>
      )}
    </aside>
  );
}
