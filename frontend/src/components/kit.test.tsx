import { createRef } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import {
  Button,
  BUTTON_SIZES,
  BUTTON_VARIANTS,
  Chip,
  CHIP_COLORS,
  EmptyState,
  FileSearch,
  FolderOpen,
  Input,
  SegmentedControl,
  Select,
  ToggleSwitch,
  ToolbarButton,
  WordRow,
} from ".";

describe("kit", () => {
  it("Button, Input and Select hand their element and further attributes through", () => {
    const b = createRef<HTMLButtonElement>();
    const i = createRef<HTMLInputElement>();
    const s = createRef<HTMLSelectElement>();
    render(
      <>
        <Button ref={b} variant="warning" size="lg" className="extra" data-x="1">
          Go
        </Button>
        <Input ref={i} placeholder="Year" />
        <Select ref={s} aria-label="Count">
          <option value="20">20</option>
        </Select>
      </>,
    );
    expect(b.current).toBe(screen.getByRole("button", { name: "Go" }));
    expect(b.current).toHaveClass(BUTTON_VARIANTS.warning, BUTTON_SIZES.lg, "extra");
    expect(b.current).toHaveAttribute("data-x", "1");
    expect(b.current).toHaveAttribute("type", "button");
    expect(i.current).toBe(screen.getByPlaceholderText("Year"));
    expect(s.current).toBe(screen.getByRole("combobox", { name: "Count" }));
  });

  it("ToggleSwitch toggles from anywhere on its label", async () => {
    const onChange = vi.fn();
    const { rerender } = render(<ToggleSwitch checked={false} onChange={onChange} label="Dry Run" />);
    await userEvent.click(screen.getByText("Dry Run"));
    expect(onChange).toHaveBeenLastCalledWith(true);
    rerender(<ToggleSwitch checked onChange={onChange} label="Dry Run" />);
    expect(screen.getByRole("checkbox", { name: "Dry Run" })).toBeChecked();
    await userEvent.click(screen.getByRole("checkbox", { name: "Dry Run" }));
    expect(onChange).toHaveBeenLastCalledWith(false);
  });

  it("Chip is a pressable button only with a click handler", async () => {
    const onClick = vi.fn();
    render(
      <>
        <Chip color="success" active onClick={onClick}>
          Found (2)
        </Chip>
        <Chip color="danger">No Match</Chip>
      </>,
    );
    const chip = screen.getByRole("button", { name: "Found (2)" });
    expect(chip).toHaveAttribute("aria-pressed", "true");
    expect(chip).toHaveClass(CHIP_COLORS.success.active);
    await userEvent.click(chip);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button", { name: "No Match" })).toBeNull();
    expect(screen.getByText("No Match")).toHaveClass(CHIP_COLORS.danger.inactive);
  });

  it("SegmentedControl reports the chosen option and marks the selected one", async () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl
        value="posters"
        onChange={onChange}
        options={[
          { id: "posters", label: "Posters", icon: FileSearch },
          { id: "backdrops", label: "Backdrops", icon: FolderOpen },
        ]}
      />,
    );
    expect(screen.getByRole("button", { name: "Posters" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Backdrops" })).toHaveAttribute("aria-pressed", "false");
    await userEvent.click(screen.getByRole("button", { name: "Backdrops" }));
    expect(onChange).toHaveBeenCalledWith("backdrops");
  });

  it("WordRow shows the count only when given, including 0", () => {
    render(
      <>
        <WordRow word="yify" count={3} actions={<Button size="sm">Remove</Button>} />
        <WordRow word="rarbg" count={0} />
        <WordRow word="keep" />
      </>,
    );
    expect(screen.getByText("seen 3x")).toBeInTheDocument();
    expect(screen.getByText("seen 0x")).toBeInTheDocument();
    expect(screen.getAllByText(/^seen /)).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Remove" })).toBeInTheDocument();
  });

  it("ToolbarButton keeps its label as accessible name and its tooltip as title", async () => {
    const onClick = vi.fn();
    render(<ToolbarButton icon={FolderOpen} label="Browse Folder" tooltip="Browse and select a folder (Ctrl+O)" onClick={onClick} disabled={false} />);
    const button = screen.getByRole("button", { name: "Browse Folder" });
    expect(button).toHaveAttribute("title", "Browse and select a folder (Ctrl+O)");
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("EmptyState leaves out what is not given", () => {
    const { container } = render(<EmptyState icon={FileSearch} title="No files loaded" />);
    expect(screen.getByText("No files loaded")).toBeInTheDocument();
    expect(container.querySelector("svg")).toHaveAttribute("width", "40");
    expect(container.firstElementChild!.children).toHaveLength(2);
  });
});
