import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { buildNfoXmlText } from "../../lib/nfo";
import { newSessionStats, type CollectionHealth, type LogLine, type NfoMeta, type RenameJob, type SessionStats } from "../../lib/records";
import { DryRunModal } from "./DryRunModal";
import { HealthModal } from "./HealthModal";
import { LogModal } from "./LogModal";
import { StatsModal } from "./StatsModal";
import { fakeListLayout } from "../../test/listLayout";

fakeListLayout();

describe("StatsModal", () => {
  const ring = () => document.querySelector(".zr-ring__arc") as SVGCircleElement;

  it.each([
    { name: "nothing processed", stats: {}, rate: "0%", dash: 0, stroke: "danger", breakdown: false },
    { name: "3 processed, 2 renamed", stats: { processed: 3, renamed: 2, errors: 1 }, rate: "67%", dash: 67 * 2.64, stroke: "warning", breakdown: true },
    { name: "4 processed, 2 renamed", stats: { processed: 4, renamed: 2, errors: 2 }, rate: "50%", dash: 132, stroke: "warning", breakdown: true },
    { name: "5 processed, 4 renamed", stats: { processed: 5, renamed: 4, errors: 1 }, rate: "80%", dash: 211.2, stroke: "success", breakdown: true },
    { name: "3 processed, 1 renamed", stats: { processed: 3, renamed: 1, errors: 2 }, rate: "33%", dash: 33 * 2.64, stroke: "danger", breakdown: true },
  ])("$name: ring $rate in $stroke", ({ stats, rate, dash, stroke, breakdown }) => {
    render(<StatsModal stats={{ ...newSessionStats(), ...stats }} onClose={vi.fn()} />);
    expect(screen.getByText(rate)).toHaveStyle({ color: `var(--color-${stroke})` });
    const [length, gap] = ring().getAttribute("stroke-dasharray")!.split(" ").map(Number);
    expect(length).toBeCloseTo(dash, 6);
    expect(gap).toBe(264);
    expect(ring()).toHaveAttribute("stroke", `var(--color-${stroke})`);
    expect(screen.queryByText("Outcome Breakdown") !== null).toBe(breakdown);
  });

  it("shows the five counts, Skipped 0 in tile and legend, and the cleaned card only when cleaned", () => {
    const stats: SessionStats = { processed: 3, renamed: 2, skipped: 0, errors: 1, cleaned: 0 };
    const { rerender } = render(<StatsModal stats={stats} onClose={vi.fn()} />);
    const tile = (label: string) => screen.getByText(label).closest(".zk-stat-tile")!;
    expect(tile("Processed")).toHaveTextContent("3");
    expect(tile("Renamed")).toHaveTextContent("2");
    expect(tile("Skipped")).toHaveTextContent("0");
    expect(tile("Errors")).toHaveTextContent("1");
    expect(tile("Cleaned")).toHaveTextContent("0");
    expect(screen.getByText("Skipped 0")).toBeInTheDocument();
    expect(screen.getByText("3 files")).toBeInTheDocument();
    expect(screen.queryByText(/junk files/)).toBeNull();
    rerender(<StatsModal stats={{ ...stats, cleaned: 4 }} onClose={vi.fn()} />);
    expect(screen.getByText("4 junk files")).toBeInTheDocument();
    expect(screen.getByText("removed from folders")).toBeInTheDocument();
  });
});

describe("LogModal", () => {
  it("shows the empty text, then one line per entry oldest first, scrolled to the end", () => {
    const height = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(900);
    const { rerender } = render(<LogModal log={[]} onClose={vi.fn()} />);
    const view = screen.getByTestId("operation-log");
    expect(view).toHaveTextContent("No operations logged yet.");

    const log: LogLine[] = [
      { time: "10:00:01", message: "Scanned /m: 2 files, 1 matched" },
      { time: "10:00:05", message: "Done — 1 renamed" },
    ];
    view.scrollTop = 0;
    rerender(<LogModal log={log} onClose={vi.fn()} />);
    expect([...view.querySelectorAll(".zr-log__line")].map((line) => line.textContent)).toEqual([
      "[10:00:01] Scanned /m: 2 files, 1 matched",
      "[10:00:05] Done — 1 renamed",
    ]);
    expect(view.scrollTop).toBe(900);
    height.mockRestore();
  });
});

const META: NfoMeta = {
  title: "Heat",
  year: "1995",
  plot: "A thief.",
  rating: 8.3,
  runtime: 170,
  genres: ["Crime"],
  director: "Michael Mann",
  cast: ["Al Pacino"],
  tmdb_id: 949,
  poster_url: null,
};

describe("DryRunModal", () => {
  it("a one-job run without NFO: 1 file, no NFO part, no link", () => {
    const jobs: RenameJob[] = [{ source_path: "/m/heat.1995.mkv", target_name: "Heat (1995).mkv", nfo_meta: null }];
    render(<DryRunModal jobs={jobs} onClose={vi.fn()} />);
    expect(screen.getByText("1 file")).toBeInTheDocument();
    expect(screen.queryByText(/with NFO/)).toBeNull();
    expect(screen.queryByRole("button", { name: /NFO/ })).toBeNull();
    expect(screen.getByTitle("/m/heat.1995.mkv")).toHaveTextContent("/m/heat.1995.mkv");
    expect(screen.getByTitle("heat.1995.mkv")).toHaveTextContent("heat.1995.mkv");
    expect(screen.getByTitle("Heat (1995).mkv")).toHaveTextContent("Heat (1995).mkv");
  });

  it("counts jobs with NFO and opens one job's text at a time", async () => {
    const user = userEvent.setup({ delay: null });
    const jobs: RenameJob[] = [
      { source_path: "C:\\films\\heat.mkv", target_name: "Heat (1995).mkv", nfo_meta: META },
      { source_path: "/m/x.mkv", target_name: "X.mkv", nfo_meta: null },
      { source_path: "/m/alien.mkv", target_name: "Alien (1979).mkv", nfo_meta: { ...META, title: "Alien", tmdb_id: 348 } },
    ];
    const onClose = vi.fn();
    render(<DryRunModal jobs={jobs} onClose={onClose} />);
    expect(screen.getByText("3 files · 2 with NFO")).toBeInTheDocument();
    expect(screen.getByText("heat.mkv")).toBeInTheDocument();

    const [first, second] = screen.getAllByRole("button", { name: "Show NFO" });
    await user.click(first!);
    const code = () => [...document.querySelectorAll(".zr-dry-job__nfo")].map((n) => n.textContent);
    expect(code()).toEqual([buildNfoXmlText(META)]);
    await user.click(second!);
    expect(code()).toEqual([buildNfoXmlText({ ...META, title: "Alien", tmdb_id: 348 })]);
    expect(screen.getAllByRole("button", { name: "Show NFO" })).toHaveLength(1);
    await user.click(screen.getByRole("button", { name: "Hide NFO" }));
    expect(code()).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("HealthModal", () => {
  let bridge: FakeBridge | undefined;
  afterEach(() => bridge?.uninstall());

  const ANSWER: CollectionHealth = {
    total_files: 7,
    issues: [
      { kind: "missing_nfo", path: "/m/a/Alien.1979.mkv", detail: "No NFO file found alongside this video" },
      { kind: "missing_nfo", path: "/m/Heat.mkv", detail: "No NFO file found alongside this video" },
    ],
  };

  function renderHealth(answer: unknown, folder: string | null = "/m") {
    bridge = installFakeBridge({ scan_health: answer });
    const props = { onJump: vi.fn(), onClose: vi.fn() };
    render(<HealthModal folder={folder} {...props} />);
    return props;
  }

  it("without a folder shows the empty state and never scans", () => {
    renderHealth(ANSWER, null);
    expect(screen.getByText("No folder selected")).toBeInTheDocument();
    expect(screen.getByText("Open a folder first, then scan its health.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Scan Folder" })).toBeNull();
    expect(bridge!.calls).toHaveLength(0);
  });

  it("scans only from its button, then counts kinds and toggles the filter", async () => {
    const user = userEvent.setup({ delay: null });
    renderHealth(ANSWER);
    await act(async () => {});
    expect(bridge!.calls).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "Scan Folder" }));
    expect(bridge!.callsOf("scan_health")[0]!.args).toEqual({ path: "/m" });
    expect(await screen.findByRole("button", { name: "Re-scan" })).toBeEnabled();
    expect(screen.getByText("Total Files").closest(".zk-stat-tile")).toHaveTextContent("7");
    expect(screen.getAllByText("Missing NFO")).toHaveLength(2);

    const chip = (name: string) => screen.getByRole("button", { name });
    expect(chip("Missing NFO (2)")).toHaveAttribute("aria-pressed", "false");
    await user.click(chip("Edition Tag (0)"));
    expect(chip("Edition Tag (0)")).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText("No issues in this category")).toBeInTheDocument();
    expect(screen.getByText("Try a different filter.")).toBeInTheDocument();
    await user.click(chip("Edition Tag (0)"));
    expect(screen.getAllByRole("button", { name: "Go to file" })).toHaveLength(2);
    expect(chip("Suspected Duplicate (0)")).toBeInTheDocument();
  });

  it("reads Scanning... while scanning and shows a rejection", async () => {
    const user = userEvent.setup({ delay: null });
    let fail: (e: unknown) => void = () => {};
    renderHealth(() => new Promise((_, reject) => (fail = reject)));
    await user.click(screen.getByRole("button", { name: "Scan Folder" }));
    expect(screen.getByRole("button", { name: "Scanning..." })).toBeDisabled();
    await act(async () => fail("Not a directory: /m"));
    expect(screen.getByRole("alert")).toHaveTextContent("Not a directory: /m");
    expect(screen.getByRole("button", { name: "Scan Folder" })).toBeEnabled();
  });

  it("an answer without issues is healthy; an unknown kind shows its own text, muted", async () => {
    const user = userEvent.setup({ delay: null });
    renderHealth({ total_files: 0, issues: [] });
    await user.click(screen.getByRole("button", { name: "Scan Folder" }));
    expect(await screen.findByText("No issues found")).toBeInTheDocument();
    expect(screen.getByText("Your collection looks healthy.")).toBeInTheDocument();

    bridge!.answer("scan_health", { total_files: 1, issues: [{ kind: "odd_kind", path: "/m/x.mkv", detail: "d" }] });
    await user.click(screen.getByRole("button", { name: "Re-scan" }));
    const label = await screen.findByText("odd_kind");
    expect(label).toHaveClass("zk-chip--muted");
    expect(screen.getByText("x.mkv")).toBeInTheDocument();
  });

  it("Go to file calls the jump handler with the issue's path, then closes", async () => {
    const path = "/m/a/Alien.1979.mkv";
    const user = userEvent.setup({ delay: null });
    const props = renderHealth(ANSWER);
    await user.click(screen.getByRole("button", { name: "Scan Folder" }));
    const card = (await screen.findByTitle(path)).closest(".zr-issue") as HTMLElement;
    await user.click(within(card).getByRole("button", { name: "Go to file" }));
    expect(props.onJump).toHaveBeenCalledWith(path);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onJump.mock.invocationCallOrder[0]).toBeLessThan(props.onClose.mock.invocationCallOrder[0]!);
  });

  it("a new folder drops the old report", async () => {
    const user = userEvent.setup({ delay: null });
    bridge = installFakeBridge({ scan_health: ANSWER });
    const { rerender } = render(<HealthModal folder="/m" onJump={vi.fn()} onClose={vi.fn()} />);
    await user.click(screen.getByRole("button", { name: "Scan Folder" }));
    await screen.findByText("Total Files");
    rerender(<HealthModal folder="/other" onJump={vi.fn()} onClose={vi.fn()} />);
    await waitFor(() => expect(screen.queryByText("Total Files")).toBeNull());
    expect(screen.getByRole("button", { name: "Scan Folder" })).toBeInTheDocument();
  });
});

describe("long reports are windowed", () => {
  let bridge: FakeBridge | undefined;
  afterEach(() => bridge?.uninstall());

  // jsdom does not scroll: give the view a range, move it and report it.
  function scrollToEnd(view: Element) {
    Object.defineProperty(view, "scrollHeight", { configurable: true, get: () => 90 * 20_000 + 600 });
    act(() => {
      view.scrollTop = 90 * 20_000;
      fireEvent.scroll(view);
    });
  }
  const rows = () => document.querySelectorAll(".zr-dry-job, .zr-issue").length;

  it("a dry run of 10,000 jobs draws a few rows; the last job's NFO opens", async () => {
    const user = userEvent.setup({ delay: null });
    const jobs: RenameJob[] = Array.from({ length: 10_000 }, (_, i) => ({
      source_path: `/m/film.${i}.mkv`,
      target_name: `Film ${i}.mkv`,
      nfo_meta: i % 2 ? { ...META, title: `Film ${i}` } : null,
    }));
    render(<DryRunModal jobs={jobs} onClose={vi.fn()} />);
    expect(screen.getByText("10000 files · 5000 with NFO")).toBeInTheDocument();
    expect(rows()).toBeGreaterThan(0);
    expect(rows()).toBeLessThan(40);
    scrollToEnd(document.querySelector(".zr-dry-list")!);
    expect(screen.getByTitle("Film 9999.mkv")).toBeInTheDocument();
    expect(screen.queryByTitle("Film 0.mkv")).toBeNull();
    const last = screen.getByTitle("/m/film.9999.mkv").closest(".zr-dry-job") as HTMLElement;
    await user.click(within(last).getByRole("button", { name: "Show NFO" }));
    expect(last.querySelector(".zr-dry-job__nfo")!.textContent).toBe(buildNfoXmlText({ ...META, title: "Film 9999" }));
    expect(rows()).toBeLessThan(40);
  });

  it("a health report of 10,000 issues: counts over the answer, a chip filters the records, Go to file far down", async () => {
    const user = userEvent.setup({ delay: null });
    const kinds = ["missing_nfo", "missing_nfo", "edition_tag", "suspected_duplicate"];
    const issues = Array.from({ length: 10_000 }, (_, i) => ({ kind: kinds[i % 4]!, path: `/m/film.${i}.mkv`, detail: `d${i}` }));
    bridge = installFakeBridge({ scan_health: { total_files: 10_000, issues } });
    const onJump = vi.fn();
    render(<HealthModal folder="/m" onJump={onJump} onClose={vi.fn()} />);
    await user.click(screen.getByRole("button", { name: "Scan Folder" }));
    await screen.findByRole("button", { name: "Missing NFO (5000)" });
    expect(screen.getByRole("button", { name: "Edition Tag (2500)" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Suspected Duplicate (2500)" })).toBeInTheDocument();
    expect(rows()).toBeGreaterThan(0);
    expect(rows()).toBeLessThan(40);

    // The filtered list starts with the first issue of the kind.
    await user.click(screen.getByRole("button", { name: "Edition Tag (2500)" }));
    expect(document.querySelector(".zr-issue__name")).toHaveTextContent("film.2.mkv");
    expect(screen.queryByTitle("/m/film.0.mkv")).toBeNull();
    expect(rows()).toBeLessThan(40);

    scrollToEnd(document.querySelector(".zk-modal__body")!);
    const last = screen.getByTitle("/m/film.9998.mkv").closest(".zr-issue") as HTMLElement;
    await user.click(within(last).getByRole("button", { name: "Go to file" }));
    expect(onJump).toHaveBeenCalledWith("/m/film.9998.mkv");
  });

  it("a log of 10,000 lines draws a few, the last ones", () => {
    const log: LogLine[] = Array.from({ length: 10_000 }, (_, i) => ({ time: "10:00:00", message: `line ${i}` }));
    const height = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(90 * 10_000);
    render(<LogModal log={log} onClose={vi.fn()} />);
    const view = screen.getByTestId("operation-log");
    act(() => void fireEvent.scroll(view));
    height.mockRestore();
    const lines = [...view.querySelectorAll(".zr-log__line")].map((l) => l.textContent);
    expect(lines.length).toBeLessThan(60);
    expect(lines).toContain("[10:00:00] line 9999");
  });
});
