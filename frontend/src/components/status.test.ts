import { describe, expect, it } from "vitest";
import { confidenceColor, statusBorderClass, STATUS_BORDER_CLASSES, STATUS_BORDER_NONE } from ".";

describe("confidenceColor", () => {
  it.each([
    [0, "danger"],
    [59, "danger"],
    [60, "warning"],
    [79, "warning"],
    [80, "success"],
    [100, "success"],
  ])("%i gives %s", (confidence, color) => {
    expect(confidenceColor(confidence)).toBe(color);
  });
});

describe("statusBorderClass", () => {
  it.each([
    ["found", STATUS_BORDER_CLASSES.found],
    ["not_found", STATUS_BORDER_CLASSES.not_found],
    ["skipped", STATUS_BORDER_CLASSES.skipped],
    ["other", STATUS_BORDER_NONE],
    ["toString", STATUS_BORDER_NONE],
  ])("%s", (status, cls) => {
    expect(statusBorderClass(status)).toBe(cls);
  });
});
