import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Tabs } from ".";

const TABS = [
  { id: "general", label: "General" },
  { id: "filters", label: "Learned Filters" },
] as const;

describe("Tabs", () => {
  it("marks exactly the active tab as selected and reports clicks by id", async () => {
    const onChange = vi.fn();
    const { rerender } = render(<Tabs tabs={TABS} active="general" onChange={onChange} />);
    expect(screen.getByRole("tablist")).toBeInTheDocument();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["General", "Learned Filters"]);
    expect(tabs.map((t) => t.getAttribute("aria-selected"))).toEqual(["true", "false"]);

    await userEvent.click(screen.getByRole("tab", { name: "Learned Filters" }));
    expect(onChange).toHaveBeenCalledWith("filters");

    rerender(<Tabs tabs={TABS} active="filters" onChange={onChange} />);
    expect(screen.getByRole("tab", { name: "Learned Filters", selected: true })).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "General", selected: false })).toBeInTheDocument();
  });
});
