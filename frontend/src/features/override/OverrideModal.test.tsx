import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import type { AppSettings, PreviewEntry, RenamePreview } from "../../lib/records";
import { OverrideModal, fileStemOf } from "./OverrideModal";

const SETTINGS: AppSettings = {
  tmdb_api_key: "  key123  ",
  tmdb_image_limit: 40,
  naming_pattern: "",
  generate_nfo: false,
  media_server: null,
  color_mode: "dark",
  crash_diagnostics_enabled: false,
};

function preview(over: Partial<RenamePreview> = {}): RenamePreview {
  return {
    source_path: "/films/Heat.1995.1080p.mkv",
    original_name: "Heat.1995.1080p.mkv",
    suggested_name: "Heat (1995).mkv",
    clean_query: "Heat",
    detected_year: "1995",
    tmdb_id: 949,
    confidence: 90,
    nfo_meta: null,
    ...over,
  };
}

function entryOf(p: RenamePreview): PreviewEntry {
  return { preview: p, status: "found", tmdbId: p.tmdb_id ?? undefined };
}

const HITS = [
  { id: 949, title: "Heat", year: "1995", rating: 7.94 },
  { id: 27, title: "Heat", year: "", rating: 5 },
];

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
});

function open(p: RenamePreview, settings: AppSettings = SETTINGS) {
  const onApply = vi.fn(() => true);
  const onClose = vi.fn();
  render(<OverrideModal entry={entryOf(p)} settings={settings} onApply={onApply} onClose={onClose} />);
  return { onApply, onClose, user: userEvent.setup() };
}

const queryField = () => screen.getByPlaceholderText("Movie title...") as HTMLInputElement;
const yearField = () => screen.getByPlaceholderText("Year") as HTMLInputElement;
const applyButton = () => screen.getByRole("button", { name: "Apply Override" });

describe("OverrideModal opening", () => {
  it.each([
    { name: "clean query", p: preview(), query: "Heat", year: "1995" },
    { name: "empty clean query", p: preview({ clean_query: "", detected_year: null }), query: "Heat.1995.1080p", year: "" },
    { name: "name without a dot", p: preview({ clean_query: "", original_name: "Heat" }), query: "Heat", year: "1995" },
  ])("prefills from the preview: $name", ({ p, query, year }) => {
    bridge = installFakeBridge();
    open(p);
    expect(screen.getByRole("heading", { name: "TMDB Override — " + p.original_name })).toBeInTheDocument();
    expect(queryField().value).toBe(query);
    expect(yearField().value).toBe(year);
    expect(queryField()).toHaveFocus();
    expect(screen.getByText("Search to find a match.")).toBeInTheDocument();
    expect(applyButton()).toBeDisabled();
    // The dialog never searches by itself.
    expect(bridge.calls).toEqual([]);
  });
});

describe("OverrideModal search", () => {
  it("searches on Enter with the trimmed query, omits an empty year and chooses the first hit", async () => {
    bridge = installFakeBridge({ tmdb_search: HITS });
    const { user } = open(preview({ detected_year: null }));
    await user.clear(queryField());
    await user.type(queryField(), "  Heat  {Enter}");
    expect(await screen.findByText("Heat (1995)")).toBeInTheDocument();
    expect(bridge.callsOf("tmdb_search").map((c) => c.args)).toEqual([{ query: "Heat" }]);
    // A hit without a year keeps its empty parentheses; ratings to one decimal.
    expect(screen.getByText("Heat ()")).toBeInTheDocument();
    expect(screen.getByText("★ 7.9")).toBeInTheDocument();
    expect(screen.getByText("★ 5.0")).toBeInTheDocument();
    const options = screen.getAllByRole("option");
    expect(options[0]).toHaveAttribute("aria-selected", "true");
    await user.click(options[1]);
    expect(options[1]).toHaveAttribute("aria-selected", "true");
    expect(options[0]).toHaveAttribute("aria-selected", "false");
    expect(applyButton()).toBeEnabled();
  });

  it("sends the trimmed year with the button and does nothing for a blank query", async () => {
    bridge = installFakeBridge({ tmdb_search: [] });
    const { user } = open(preview());
    await user.clear(yearField());
    await user.type(yearField(), " 1995 ");
    await user.click(screen.getByRole("button", { name: "Search" }));
    await waitFor(() => expect(bridge!.callsOf("tmdb_search")).toHaveLength(1));
    expect(bridge.callsOf("tmdb_search")[0].args).toEqual({ query: "Heat", year: "1995" });
    expect(await screen.findByText("Search to find a match.")).toBeInTheDocument();
    expect(applyButton()).toBeDisabled();

    await user.clear(queryField());
    await user.type(queryField(), "   {Enter}");
    await user.click(screen.getByRole("button", { name: "Search" }));
    expect(bridge.callsOf("tmdb_search")).toHaveLength(1);
  });

  it("shows '...' while searching and the rejection text after", async () => {
    let fail: (reason: string) => void = () => {};
    bridge = installFakeBridge({
      tmdb_search: () => new Promise((_resolve, reject) => (fail = reject)),
    });
    const { user } = open(preview());
    await user.click(screen.getByRole("button", { name: "Search" }));
    expect(screen.getByRole("button", { name: "..." })).toBeDisabled();
    expect(screen.queryByText("Search to find a match.")).not.toBeInTheDocument();
    fail("invalid args `query` for command `tmdb_search`");
    expect(await screen.findByText("invalid args `query` for command `tmdb_search`")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Search" })).toBeEnabled();
  });
});

describe("OverrideModal apply", () => {
  it("previews the one path, saves the stem's correction and hands over the automatic match with the chosen id", async () => {
    const automatic = preview({ suggested_name: "Heat (1995).mkv", tmdb_id: 949 });
    bridge = installFakeBridge({
      tmdb_search: HITS,
      get_active_filters: ["YIFY"],
      preview_renames_tmdb: [automatic],
      save_correction: null,
    });
    const { user, onApply } = open(preview({ source_path: "C:\\films\\sub/Heat.1995.1080p.mkv" }));
    await user.click(screen.getByRole("button", { name: "Search" }));
    await user.click(await screen.findByText("Heat ()"));
    await user.click(applyButton());
    await waitFor(() => expect(onApply).toHaveBeenCalledTimes(1));
    // The automatic match's name stays; the chosen id (27) travels beside it.
    expect(onApply).toHaveBeenCalledWith("C:\\films\\sub/Heat.1995.1080p.mkv", automatic, 27);
    expect(bridge.callsOf("preview_renames_tmdb")[0].args).toEqual({
      paths: ["C:\\films\\sub/Heat.1995.1080p.mkv"],
      learnedFilters: ["YIFY"],
      pattern: "{title} ({year})",
      tmdbApiKey: "key123",
    });
    expect(bridge.callsOf("save_correction")[0].args).toEqual({ rawStem: "Heat.1995.1080p", tmdbId: 27 });
    // Stays in the applying state until the main screen closes it.
    expect(screen.getByRole("button", { name: "Applying..." })).toBeDisabled();
  });

  it("uses preview_renames without a key, an empty word list on rejection, and the current preview for an empty answer", async () => {
    const current = preview();
    bridge = installFakeBridge({ tmdb_search: HITS, preview_renames: [] });
    bridge.reject("get_active_filters", "boom");
    bridge.reject("save_correction", "attempt to write a readonly database");
    const { user, onApply } = open(current, { ...SETTINGS, tmdb_api_key: "   ", naming_pattern: "{title}" });
    await user.click(screen.getByRole("button", { name: "Search" }));
    await screen.findByText("Heat (1995)");
    await user.click(applyButton());
    await waitFor(() => expect(onApply).toHaveBeenCalledWith(current.source_path, current, 949));
    expect(bridge.callsOf("preview_renames")[0].args).toEqual({
      paths: [current.source_path],
      learnedFilters: [],
      pattern: "{title}",
    });
    expect(bridge.callsOf("preview_renames_tmdb")).toHaveLength(0);
  });

  it("keeps the dialog and its results when the preview fails", async () => {
    bridge = installFakeBridge({ tmdb_search: HITS, get_active_filters: [], save_correction: null });
    bridge.reject("preview_renames_tmdb", "No such file or directory (os error 2)");
    const { user, onApply, onClose } = open(preview());
    await user.click(screen.getByRole("button", { name: "Search" }));
    await screen.findByText("Heat (1995)");
    await user.click(applyButton());
    expect(await screen.findByText("No such file or directory (os error 2)")).toBeInTheDocument();
    expect(onApply).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getAllByRole("option")).toHaveLength(2);
    expect(applyButton()).toBeEnabled();
    // No correction is stored for an override that did not go through.
    expect(bridge.callsOf("save_correction")).toHaveLength(0);
  });

  it("drops an apply whose dialog was closed before the preview came back", async () => {
    let answer: (v: RenamePreview[]) => void = () => {};
    bridge = installFakeBridge({
      tmdb_search: HITS,
      get_active_filters: [],
      preview_renames_tmdb: () => new Promise<RenamePreview[]>((r) => (answer = r)),
      save_correction: null,
    });
    const onApply = vi.fn(() => true);
    const user = userEvent.setup();
    const { unmount } = render(
      <OverrideModal entry={entryOf(preview())} settings={SETTINGS} onApply={onApply} onClose={() => {}} />,
    );
    await user.click(screen.getByRole("button", { name: "Search" }));
    await screen.findByText("Heat (1995)");
    await user.click(applyButton());
    await waitFor(() => expect(bridge!.callsOf("preview_renames_tmdb")).toHaveLength(1));
    unmount();
    answer([preview()]);
    await new Promise((r) => setTimeout(r, 20));
    expect(onApply).not.toHaveBeenCalled();
    expect(bridge.callsOf("save_correction")).toHaveLength(0);
  });

  it("closes on Cancel", async () => {
    bridge = installFakeBridge();
    const { user, onClose } = open(preview());
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("fileStemOf", () => {
  it.each([
    ["/a/b/Movie.2010.mkv", "Movie.2010"],
    ["C:\\x\\Movie (2010).avi", "Movie (2010)"],
    ["/a/noext", "noext"],
    ["Movie.mkv", "Movie"],
  ])("%s -> %s", (path, stem) => {
    expect(fileStemOf(path)).toBe(stem);
  });
});
