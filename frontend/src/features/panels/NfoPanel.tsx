// The active entry's NFO data as text, in a column that can be collapsed or hidden.
import { useState } from "react";
import { Button, ChevronLeft, ChevronRight, CodeBlock, FileName, FileText, X } from "../../components";
import { buildNfoXmlText } from "../../lib/nfo";
import type { NfoMeta } from "../../lib/records";
import { useResizableWidth } from "./useResizableWidth";
import "./panels.css";

export interface NfoPanelProps {
  /** The active entry's NfoMeta; null or absent when it has none. */
  nfoMeta?: NfoMeta | null;
  /** Kept by the main screen, off at start. */
  visible: boolean;
  /** Shows or hides the panel. */
  onToggle: () => void;
}

export const NFO_PANEL_WIDTH = { default: 320, min: 200, max: 500, collapsed: 40 } as const;
const NFO_LIMITS = {
  initial: NFO_PANEL_WIDTH.default,
  min: NFO_PANEL_WIDTH.min,
  max: NFO_PANEL_WIDTH.max,
  reserve: 640,
};

export function NfoPanel({ nfoMeta, visible, onToggle }: NfoPanelProps) {
  // Kept while hidden: the component stays mounted and only its drawing changes.
  const [collapsed, setCollapsed] = useState(false);
  const { width, onHandleMouseDown } = useResizableWidth(NFO_LIMITS);

  if (!visible) {
    return (
      <Button variant="ghost" size="sm" className="zvn-nfo-show" aria-label="Show NFO panel" onClick={onToggle}>
        <FileText size={16} />
      </Button>
    );
  }

  return (
    <aside
      className={collapsed ? "zvn-side-panel zvn-nfo zvn-nfo--collapsed" : "zvn-side-panel zvn-nfo"}
      style={{ width: collapsed ? NFO_PANEL_WIDTH.collapsed : width }}
    >
      <div
        className="zvn-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize NFO panel"
        onMouseDown={onHandleMouseDown}
      />
      <div className="zvn-nfo__inner">
        <div className="zvn-nfo__header">
          {!collapsed && <span className="zvn-nfo__title">NFO Preview</span>}
          <Button
            variant="ghost"
            size="sm"
            aria-label={collapsed ? "Expand NFO panel" : "Collapse NFO panel"}
            onClick={() => setCollapsed((c) => !c)}
          >
            {collapsed ? <ChevronLeft size={14} /> : <ChevronRight size={14} />}
          </Button>
          <Button variant="ghost" size="sm" aria-label="Hide NFO panel" onClick={onToggle}>
            <X size={14} />
          </Button>
        </div>
        {!collapsed && (
          <div className="zvn-nfo__body">
            {nfoMeta ? (
              <CodeBlock className="zvn-nfo__code">
                <FileName name={buildNfoXmlText(nfoMeta)} />
              </CodeBlock>
            ) : (
              <div className="zvn-nfo__empty">
                <FileText size={24} className="zvn-nfo__empty-icon" aria-hidden="true" />
                <div className="zvn-nfo__empty-title">NFO preview unavailable</div>
                <div className="zvn-nfo__empty-text">Enable NFO generation in settings</div>
              </div>
            )}
          </div>
        )}
      </div>
    </aside>
  );
}
