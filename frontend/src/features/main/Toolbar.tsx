import { memo } from "react";
import {
  ChartColumn,
  Database,
  FilePlay,
  FolderOpen,
  HeartPulse,
  ScrollText,
  Settings,
  Star,
  ToolbarButton,
  ToolbarDivider,
  Trash2,
} from "../../components";

export interface ToolbarProps {
  busy: boolean;
  hasFolder: boolean;
  tmdb: boolean;
  onBrowseFiles: () => void;
  onBrowseFolder: () => void;
  onSetDefault: () => void;
  onClean: () => void;
  onSettings: () => void;
  onStats: () => void;
  onLog: () => void;
  onHealth: () => void;
}

export const Toolbar = memo(function Toolbar(props: ToolbarProps) {
  const { busy } = props;
  return (
    <div className="ms-toolbar" role="toolbar" aria-label="Main">
      <ToolbarButton
        icon={FilePlay}
        label="Browse Files"
        tooltip="Browse and select video files"
        disabled={busy}
        onClick={props.onBrowseFiles}
      />
      <ToolbarButton
        icon={FolderOpen}
        label="Browse Folder"
        tooltip="Browse and select a folder (Ctrl+O)"
        disabled={busy}
        onClick={props.onBrowseFolder}
      />
      <ToolbarButton
        icon={Star}
        label="Set Default"
        tooltip="Set as default folder"
        disabled={busy}
        onClick={props.onSetDefault}
      />
      <ToolbarDivider />
      <ToolbarButton
        icon={Trash2}
        label="Clean"
        tooltip="Remove junk files from folder"
        disabled={busy || !props.hasFolder}
        onClick={props.onClean}
      />
      <ToolbarDivider />
      <ToolbarButton icon={Settings} label="Settings" tooltip="Settings (Ctrl+S)" disabled={busy} onClick={props.onSettings} />
      <ToolbarButton icon={ChartColumn} label="Stats" tooltip="View rename statistics" onClick={props.onStats} />
      <ToolbarButton icon={ScrollText} label="Log" tooltip="View operation log" onClick={props.onLog} />
      <ToolbarButton
        icon={HeartPulse}
        label="Health"
        tooltip="Collection health report"
        disabled={busy}
        onClick={props.onHealth}
      />
      {props.tmdb && (
        <span className="ms-tmdb-pill">
          <Database size={10} aria-hidden="true" />
          TMDB
        </span>
      )}
    </div>
  );
});
