import { useState } from "react";
import { Button, Modal, Tabs } from "../../components";
import type { AppSettings, ColorMode } from "../../lib/records";
import { LearnedFiltersTab } from "./LearnedFiltersTab";
import { SettingsGeneral } from "./SettingsGeneral";
import { useLearnedFilters } from "./useLearnedFilters";
import { useSettingsForm } from "./useSettingsForm";
import "./settings.css";

export type SettingsTabId = "general" | "filters";

export const SETTINGS_TABS: readonly { id: SettingsTabId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "filters", label: "Learned Filters" },
];

/** Drawn only while the dialog is open: the form loads when it mounts. */
export interface SettingsModalProps {
  /** The colour mode of the settings in use; restored on every way of closing. */
  colorMode: string;
  /** Closes the dialog (after the colour preview was undone). */
  onClose: () => void;
  /** Receives the record that was saved; the main screen closes the dialog. */
  onSaved: (settings: AppSettings) => void;
  /** Shows a colour mode in the whole window at once, without saving it. */
  onColorPreview: (mode: ColorMode) => void;
}

export function SettingsModal({ colorMode, onClose, onSaved, onColorPreview }: SettingsModalProps) {
  const [tab, setTab] = useState<SettingsTabId>("general");
  const form = useSettingsForm();
  const filters = useLearnedFilters();

  const close = () => {
    form.abandon();
    // The saved mode may be any text; the theme shows anything unknown as dark.
    onColorPreview(colorMode as ColorMode);
    onClose();
  };

  const changeTab = (next: SettingsTabId) => {
    if (next === tab) return;
    setTab(next);
    if (next === "filters") void filters.reload();
  };

  const footer =
    tab === "general" ? (
      <>
        <Button variant="ghost" onClick={close}>
          Cancel
        </Button>
        <Button variant="primary" disabled={form.saving} onClick={() => void form.save(onSaved)}>
          {form.saving ? "Saving..." : "Save"}
        </Button>
      </>
    ) : undefined;

  return (
    <Modal open onClose={close} title="Settings" width="460px" footer={footer}>
      <Tabs tabs={SETTINGS_TABS} active={tab} onChange={changeTab} className="zs-tabs" />
      {tab === "general" ? (
        <SettingsGeneral form={form} onColorPreview={onColorPreview} />
      ) : (
        <LearnedFiltersTab filters={filters} />
      )}
    </Modal>
  );
}
