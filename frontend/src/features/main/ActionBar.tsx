import { memo } from "react";
import { Button, Square, SquareCheckBig, Undo2, WandSparkles, X, type LucideIcon } from "../../components";
import type { ButtonVariant } from "../../components";

export interface ActionBarProps {
  busy: boolean;
  anyVisible: boolean;
  anySelected: boolean;
  canRename: boolean;
  undoAvailable: boolean;
  onSelectAll: () => void;
  onClearSelection: () => void;
  onRename: () => void;
  onRenameAndClean: () => void;
  onUndo: () => void;
  onClear: () => void;
}

interface ActionProps {
  variant: ButtonVariant;
  icon: LucideIcon;
  label: string;
  tooltip?: string;
  disabled: boolean;
  onClick: () => void;
  className?: string;
}

function Action({ variant, icon: Icon, label, tooltip, disabled, onClick, className }: ActionProps) {
  return (
    <Button variant={variant} size="sm" title={tooltip} disabled={disabled} onClick={onClick} className={className}>
      <Icon size={14} aria-hidden="true" />
      {label}
    </Button>
  );
}

export const ActionBar = memo(function ActionBar(props: ActionBarProps) {
  const { busy } = props;
  return (
    <div className="ms-actions">
      <Action
        variant="secondary"
        icon={SquareCheckBig}
        label="Select All"
        tooltip="Select all visible preview cards"
        disabled={busy || !props.anyVisible}
        onClick={props.onSelectAll}
      />
      <Action
        variant="ghost"
        icon={Square}
        label="Clear Selection"
        tooltip="Clear selected preview cards"
        disabled={busy || !props.anySelected}
        onClick={props.onClearSelection}
      />
      <Action
        variant="success"
        icon={WandSparkles}
        label="Rename Selection"
        tooltip="Rename selected files (Ctrl+Enter)"
        disabled={busy || !props.canRename}
        onClick={props.onRename}
      />
      <Action
        variant="warning"
        icon={WandSparkles}
        label="Rename Selection & Clean"
        tooltip="Rename selected files and clean junk files"
        disabled={busy || !props.canRename}
        onClick={props.onRenameAndClean}
      />
      <Action
        variant="danger"
        icon={Undo2}
        label="Undo Last"
        tooltip="Undo last rename batch (Ctrl+Z)"
        disabled={busy || !props.undoAvailable}
        onClick={props.onUndo}
      />
      <Action variant="ghost" icon={X} label="Clear" disabled={busy} onClick={props.onClear} className="ms-actions__clear" />
    </div>
  );
});
