import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProgressSegment } from ".";

describe("ProgressSegment", () => {
  it.each([
    { name: "maximum 0", value: 0, max: 0 },
    { name: "maximum 0 with a value", value: 3, max: 0 },
    { name: "value 0", value: 0, max: 10 },
    { name: "negative value", value: -2, max: 10 },
    { name: "not a number", value: Number.NaN, max: 10 },
  ])("draws nothing at $name", ({ value, max }) => {
    const { container } = render(<ProgressSegment value={value} max={max} color="success" />);
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    { value: 3, max: 10, width: "30%" },
    { value: 2, max: 3, width: `${(2 / 3) * 100}%` },
    { value: 10, max: 10, width: "100%" },
    { value: 15, max: 10, width: "100%" },
  ])("is $width wide for $value of $max", ({ value, max, width }) => {
    const { container } = render(<ProgressSegment value={value} max={max} color="danger" data-testid="seg" />);
    const seg = container.firstElementChild as HTMLElement;
    expect(seg.style.width).toBe(width);
    expect(seg.style.background).toContain("--color-danger");
    expect(seg).toHaveAttribute("data-testid", "seg");
  });
});
