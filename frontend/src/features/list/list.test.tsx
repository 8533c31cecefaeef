import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import type { EntryFilter, PreviewEntry, RenamePreview } from "../../lib/records";
import { filterEntryIndices } from "../../lib/entries";
import { FilterBar, countByFilter } from "./FilterBar";
import { PreviewCard } from "./PreviewCard";
import { PreviewList, REVIEW_STRIP_TEXT } from "./PreviewList";
import { fakeListLayout } from "../../test/listLayout";

fakeListLayout();

function entry(name: string, suggested: string, extra: Partial<RenamePreview> = {}, tmdbId?: number): PreviewEntry {
  const preview: RenamePreview = {
    source_path: `/m/${name}`,
    original_name: name,
    suggested_name: suggested,
    clean_query: "",
    detected_year: null,
    tmdb_id: tmdbId ?? null,
    confidence: 0,
    nfo_meta: null,
    ...extra,
  };
  const e: PreviewEntry = { preview, status: suggested === name ? "not_found" : "found" };
  if (tmdbId !== undefined) e.tmdbId = tmdbId;
  return e;
}

function renderList(entries: PreviewEntry[], filter: EntryFilter = "all", search = "", selection: number[] = []) {
  const onSelect = vi.fn();
  const onOpen = vi.fn();
  const visibleIndices = filterEntryIndices(entries, filter, search);
  const view = render(
    <PreviewList
      entries={entries}
      visibleIndices={visibleIndices}
      selection={selection}
      onSelect={onSelect}
      onOpen={onOpen}
    />,
  );
  return { ...view, onSelect, onOpen };
}

describe("PreviewCard", () => {
  test.each<[string, number, string | null, boolean]>([
    ["0", 0, null, false],
    ["59", 59, "zk-chip--danger", true],
    ["60", 60, "zk-chip--warning", false],
    ["80", 80, "zk-chip--success", false],
  ])("confidence %s: chip and review strip", (_name, confidence, chipClass, strip) => {
    renderList([entry("a.mkv", "A (2000).mkv", { confidence })]);
    const chip = screen.queryByText(`${confidence}%`);
    if (chipClass) expect(chip).toHaveClass(chipClass);
    else expect(chip).toBeNull();
    expect(screen.queryByText(REVIEW_STRIP_TEXT) !== null).toBe(strip);
  });

  test("equal names: (no change) and No Match, even with a TMDB id", () => {
    render(<PreviewCard entry={entry("Heat (1995).mkv", "Heat (1995).mkv", {}, 949)} index={0} selected={false} onSelect={() => {}} />);
    expect(screen.getByText("(no change)")).toBeInTheDocument();
    expect(screen.getByText("No Match")).toBeInTheDocument();
    expect(screen.getByText("TMDB 949")).toBeInTheDocument();
    expect(screen.queryByText("→")).toBeNull();
  });

  test("names, arrow and footer", () => {
    const e = entry("alien.1979.mkv", "Alien (1979).mkv", { detected_year: "1979", clean_query: "alien" });
    render(<PreviewCard entry={e} index={3} selected onSelect={() => {}} />);
    expect(screen.getByText("Matched")).toBeInTheDocument();
    expect(screen.getByText("alien.1979.mkv")).toHaveClass("pl-card__original");
    expect(screen.getByText("→")).toBeInTheDocument();
    expect(screen.getByText("Alien (1979).mkv")).toBeInTheDocument();
    expect(screen.getByText("Alien (1979)/")).toBeInTheDocument();
    expect(screen.getByText("1979")).toBeInTheDocument();
    expect(screen.getByText('"alien"')).toBeInTheDocument();
    expect(screen.getByRole("option")).toHaveAttribute("aria-selected", "true");
  });

  test("empty clean query and no year leave the footer with the folder only", () => {
    const { container } = render(
      <PreviewCard entry={entry("x.mkv", "X.mkv")} index={0} selected={false} onSelect={() => {}} />,
    );
    expect(container.querySelector(".pl-card__query")).toBeNull();
    expect(container.querySelector(".pl-card__year")).toBeNull();
    expect(screen.getByText("X/")).toBeInTheDocument();
  });

  test("skipped status chip", () => {
    const e: PreviewEntry = { ...entry("a.mkv", "b.mkv"), status: "skipped" };
    render(<PreviewCard entry={e} index={0} selected={false} onSelect={() => {}} />);
    expect(screen.getByText("Skipped")).toHaveClass("zk-chip--warning");
  });
});

describe("PreviewList", () => {
  const three = [
    entry("alien.1979.mkv", "Alien (1979).mkv"),
    entry("brazil.mkv", "Brazil (1985).mkv"),
    entry("Heat (1995).mkv", "Heat (1995).mkv"),
  ];

  test.each<[string, PreviewEntry[], EntryFilter, string, string, string]>([
    ["nothing loaded", [], "all", "", "No files loaded", "Use Browse Folder or Browse Files to get started."],
    ["skipped filter", three, "skipped", "", "No entries match the current filter", "Try adjusting the filter or search query."],
    ["no search hit", three, "all", "zzz", "No entries match the current filter", "Try adjusting the filter or search query."],
  ])("empty state: %s", (_name, entries, filter, search, title, description) => {
    renderList(entries, filter, search);
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
    expect(screen.queryByRole("option")).toBeNull();
  });

  test("a search matching only the current name still shows the entry", () => {
    renderList(three, "all", "  BRAZIL.MKV ");
    expect(screen.getAllByRole("option")).toHaveLength(1);
    expect(screen.getByText("brazil.mkv")).toBeInTheDocument();
  });

  test("click reports the entry index and Alt", () => {
    const { onSelect } = renderList(three, "found", "brazil");
    const card = screen.getByRole("option");
    fireEvent.click(card);
    fireEvent.click(card, { altKey: true });
    fireEvent.click(card, { ctrlKey: true, shiftKey: true });
    expect(onSelect.mock.calls).toEqual([
      [1, false],
      [1, true],
      [1, false],
    ]);
  });

  test("double-click on a card or its strip opens the entry under it; outside opens nothing", () => {
    const entries = [entry("x.mkv", "X.mkv"), ...three.slice(0, 2), entry("low.mkv", "Low.mkv", { confidence: 30 })];
    const { onOpen, container } = renderList(entries, "all", "l");
    // Visible: alien (1), low (3); positions 0 and 1.
    fireEvent.doubleClick(screen.getByText("Alien (1979).mkv"));
    fireEvent.doubleClick(screen.getByText(REVIEW_STRIP_TEXT));
    fireEvent.doubleClick(container.querySelector(".pl-scroll")!);
    expect(onOpen.mock.calls).toEqual([[1], [3]]);
  });

  test("blocks are keyed by source path: a card keeps its node when the filter moves it", () => {
    const entries = three;
    const props = { entries, selection: [], onSelect: () => {}, onOpen: () => {} };
    const { rerender } = render(<PreviewList {...props} visibleIndices={[0, 1, 2]} />);
    const brazil = screen.getByText("brazil.mkv").closest(".pl-block");
    rerender(<PreviewList {...props} visibleIndices={[1, 2]} />);
    expect(screen.getByText("brazil.mkv").closest(".pl-block")).toBe(brazil);
    expect(brazil).toHaveAttribute("data-index", "0");
  });

  test("selected cards follow the selection", () => {
    renderList(three, "all", "", [2, 0]);
    const selected = screen.getAllByRole("option").map((o) => o.getAttribute("aria-selected"));
    expect(selected).toEqual(["true", "false", "true"]);
  });

  test("a reveal request scrolls its entry into view", async () => {
    const many = Array.from({ length: 500 }, (_, i) => entry(`f${i}.mkv`, `F ${i}.mkv`));
    const props = { entries: many, visibleIndices: many.map((_, i) => i), selection: [], onSelect: () => {}, onOpen: () => {} };
    const { rerender, container } = render(<PreviewList {...props} reveal={null} />);
    const scroller = container.querySelector(".pl-scroll") as HTMLElement;
    // jsdom does not scroll: record the request.
    Object.defineProperty(scroller, "scrollHeight", { configurable: true, get: () => 500 * 90 });
    const scrollTo = vi.fn();
    scroller.scrollTo = scrollTo as unknown as typeof scroller.scrollTo;
    rerender(<PreviewList {...props} reveal={{ index: 400 }} />);
    await waitFor(() => expect(scrollTo).toHaveBeenCalled());
    const top = (scrollTo.mock.calls[0][0] as ScrollToOptions).top ?? 0;
    expect(top).toBeGreaterThan(390 * 90 - 600);
    expect(top).toBeLessThan(400 * 92);
  });

  test("10,000 entries draw only a window of blocks", () => {
    const many = Array.from({ length: 10_000 }, (_, i) => entry(`f${i}.mkv`, `F ${i}.mkv`));
    renderList(many);
    const drawn = screen.getAllByRole("option").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(60);
  });
});

describe("FilterBar", () => {
  const entries = [
    entry("a.mkv", "A.mkv"),
    entry("b.mkv", "B.mkv"),
    entry("c.mkv", "c.mkv"),
  ];

  test("counts ignore the search; skipped shows 0", () => {
    expect(countByFilter(entries)).toEqual({ all: 3, found: 2, not_found: 1, skipped: 0 });
  });

  test.each<[EntryFilter, string, string]>([
    ["all", "All (3)", "zk-chip--accent-active"],
    ["found", "Found (2)", "zk-chip--success-active"],
    ["not_found", "Not Found (1)", "zk-chip--danger-active"],
    ["skipped", "Skipped (0)", "zk-chip--warning-active"],
  ])("filter %s: its chip active and coloured, the others muted", async (filter, label, activeClass) => {
    const onFilterChange = vi.fn();
    render(
      <FilterBar
        entries={entries}
        filter={filter}
        search="zzz"
        dryRun={false}
        onFilterChange={onFilterChange}
        onSearchChange={() => {}}
        onDryRunChange={() => {}}
      />,
    );
    const chips = within(screen.getByText(label).parentElement!).getAllByRole("button");
    expect(chips.map((c) => c.textContent)).toEqual(["All (3)", "Found (2)", "Not Found (1)", "Skipped (0)"]);
    for (const chip of chips) {
      if (chip.textContent === label) expect(chip).toHaveClass(activeClass);
      else expect(chip).toHaveClass("zk-chip--muted");
    }
    await userEvent.click(screen.getByText("Not Found (1)"));
    expect(onFilterChange).toHaveBeenLastCalledWith("not_found");
  });

  test("every keystroke reports the search text; the switch reports dry run", async () => {
    const onSearchChange = vi.fn();
    const onDryRunChange = vi.fn();
    render(
      <FilterBar
        entries={entries}
        filter="all"
        search=""
        dryRun={false}
        onFilterChange={() => {}}
        onSearchChange={onSearchChange}
        onDryRunChange={onDryRunChange}
      />,
    );
    const field = screen.getByPlaceholderText("Search...");
    await userEvent.type(field, "ab");
    expect(onSearchChange.mock.calls).toEqual([["a"], ["b"]]);
    await userEvent.click(screen.getByText("Dry Run"));
    expect(onDryRunChange).toHaveBeenCalledWith(true);
  });
});
