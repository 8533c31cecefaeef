export type ConfidenceColor = "success" | "warning" | "danger";

/** 80 and up good, 60 and up fair, otherwise poor. */
export function confidenceColor(confidence: number): ConfidenceColor {
  if (confidence >= 80) return "success";
  if (confidence >= 60) return "warning";
  return "danger";
}

export const STATUS_BORDER_CLASSES = {
  found: "zk-status-border--success",
  not_found: "zk-status-border--danger",
  skipped: "zk-status-border--warning",
} as const;

export const STATUS_BORDER_NONE = "zk-status-border--none";

/** The class giving a preview card's left border its colour for an entry status. */
export function statusBorderClass(status: string): string {
  return Object.prototype.hasOwnProperty.call(STATUS_BORDER_CLASSES, status)
    ? STATUS_BORDER_CLASSES[status as keyof typeof STATUS_BORDER_CLASSES]
    : STATUS_BORDER_NONE;
}
