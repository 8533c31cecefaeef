import type { AppSettings } from "../../lib/records";

export interface SettingsModalProps {
  /** The colour mode of the settings in use; restored on every way of closing. */
  colorMode: string;
  /** Closes the dialog (after the colour preview was undone). */
  onClose: () => void;
  /** Receives the record that was saved. */
  onSaved: (settings: AppSettings) => void;
  /** Shows a colour mode in the whole window at once, without saving it. */
  onColorPreview: (mode: string) => void;
}

export function SettingsModal({ colorMode, onClose, onColorPreview }: SettingsModalProps) {
  const close = () => {
    onColorPreview(colorMode);
    onClose();
  };
  return (
    <div role="dialog" aria-label="Settings">
      <button type="button" aria-label="Close" onClick={close} />
    </div>
  );
}
