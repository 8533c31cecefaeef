import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import type { InvokeArgs } from "../../lib/bridge";
import type { NfoMeta, TmdbImages } from "../../lib/records";
import { buildNfoXmlText } from "../../lib/nfo";
import { ArtworkPanel } from "./ArtworkPanel";
import { NfoPanel } from "./NfoPanel";
import { clampPanelWidth } from "./useResizableWidth";

let bridge: FakeBridge | undefined;
let innerWidth = 0;
beforeEach(() => {
  innerWidth = window.innerWidth;
});
afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
  Object.defineProperty(window, "innerWidth", { configurable: true, value: innerWidth });
});

function setWindowWidth(px: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: px });
}

const imagesOf = (id: number, posters: number, backdrops = 0): TmdbImages => ({
  posters: Array.from({ length: posters }, (_, i) => `http://127.0.0.1:1/t/p/w500/${id}-p${i + 1}.jpg`),
  backdrops: Array.from({ length: backdrops }, (_, i) => `http://127.0.0.1:1/t/p/w780/${id}-b${i + 1}.jpg`),
});

const shownImage = () => (screen.getByAltText("artwork") as HTMLImageElement).getAttribute("src");

function drag(handle: HTMLElement, from: number, to: number) {
  fireEvent.mouseDown(handle, { button: 0, clientX: from });
  fireEvent.mouseMove(window, { clientX: to });
  fireEvent.mouseUp(window, { clientX: to });
}

function panelWidth(handle: HTMLElement): string {
  return (handle.closest("aside") as HTMLElement).style.width;
}

describe("resizing", () => {
  it.each([
    { name: "artwork, wide drag left", panel: "artwork", to: -1000, width: "380px" },
    { name: "artwork, drag right", panel: "artwork", to: 2000, width: "220px" },
    { name: "artwork, small step", panel: "artwork", to: 450, width: "350px" },
    { name: "nfo, drag left", panel: "nfo", to: -1000, width: "200px" },
    { name: "nfo, drag right", panel: "nfo", to: 2000, width: "200px" },
  ])("clamps in a 700px window: $name", ({ panel, to, width }) => {
    setWindowWidth(700);
    bridge = installFakeBridge();
    if (panel === "artwork") render(<ArtworkPanel tmdbApiKey="" />);
    else render(<NfoPanel visible onToggle={() => {}} />);
    const handle = screen.getByRole("separator", { name: panel === "artwork" ? "Resize artwork panel" : "Resize NFO panel" });
    expect(handle).toHaveAttribute("aria-orientation", "vertical");
    drag(handle, 500, to);
    expect(panelWidth(handle)).toBe(width);
  });

  it("follows the pointer anywhere in the window and restores cursor and selection on release", () => {
    setWindowWidth(1600);
    bridge = installFakeBridge();
    render(<ArtworkPanel tmdbApiKey="" />);
    const handle = screen.getByRole("separator", { name: "Resize artwork panel" });
    fireEvent.mouseDown(handle, { button: 0, clientX: 1000 });
    expect(document.body.style.cursor).toBe("col-resize");
    expect(document.body.style.getPropertyValue("user-select")).toBe("none");
    fireEvent.mouseMove(window, { clientX: 900 });
    expect(panelWidth(handle)).toBe("400px");
    fireEvent.mouseMove(window, { clientX: 100 });
    expect(panelWidth(handle)).toBe("520px");
    fireEvent.mouseUp(window);
    expect(document.body.style.cursor).toBe("");
    expect(document.body.style.getPropertyValue("user-select")).toBe("");
    // After release, moves no longer resize; the next drag starts from the kept width.
    fireEvent.mouseMove(window, { clientX: 1500 });
    expect(panelWidth(handle)).toBe("520px");
    drag(handle, 1000, 1100);
    expect(panelWidth(handle)).toBe("420px");
  });

  it.each([
    // Window narrower than min + reserve: the bound never drops below the minimum.
    { w: 400, x: -500, expected: 220 },
    { w: 1600, x: -500, expected: 520 },
    { w: 700, x: 460, expected: 340 },
  ])("clampPanelWidth in $w px to $x", ({ w, x, expected }) => {
    expect(clampPanelWidth(300, 500, x, { initial: 300, min: 220, max: 520, reserve: 320 }, w)).toBe(expected);
  });
});

describe("ArtworkPanel", () => {
  it.each([
    { name: "no id", id: undefined, key: "k" },
    { name: "id 0", id: 0, key: "k" },
    { name: "empty key", id: 5, key: "" },
  ])("asks for nothing with $name", ({ id, key }) => {
    bridge = installFakeBridge({ tmdb_images: imagesOf(5, 2) });
    render(<ArtworkPanel tmdbId={id} tmdbApiKey={key} />);
    expect(bridge.callsOf("tmdb_images")).toHaveLength(0);
    expect(screen.queryByAltText("artwork")).not.toBeInTheDocument();
    if (id) expect(screen.getByText("No images available")).toBeInTheDocument();
    else {
      expect(screen.getByText("Select an entry")).toBeInTheDocument();
      expect(screen.getByText("Click a file in the preview list to view artwork.")).toBeInTheDocument();
    }
  });

  it("keeps each film's position per kind for the life of the page", async () => {
    bridge = installFakeBridge({ tmdb_images: (args: InvokeArgs) => imagesOf(args.movieId as number, 4, 3) });
    const user = userEvent.setup();
    const { rerender } = render(<ArtworkPanel tmdbId={1} tmdbApiKey="k" />);
    await screen.findByAltText("artwork");
    expect(bridge.callsOf("tmdb_images")[0].args).toEqual({ movieId: 1 });
    expect(screen.getByText("1/4")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Go back" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Go forward" }));
    await user.click(screen.getByRole("button", { name: "Go forward" }));
    expect(screen.getByText("3/4")).toBeInTheDocument();
    expect(shownImage()).toMatch(/\/1-p3\.jpg$/);

    rerender(<ArtworkPanel tmdbId={2} tmdbApiKey="k" />);
    await waitFor(() => expect(shownImage()).toMatch(/\/2-p1\.jpg$/));
    expect(screen.getByText("1/4")).toBeInTheDocument();

    // Backdrops keep their own position; the kind stays when the film changes.
    await user.click(screen.getByRole("button", { name: "Backdrops" }));
    await user.click(screen.getByRole("button", { name: "Go forward" }));
    expect(shownImage()).toMatch(/\/2-b2\.jpg$/);

    rerender(<ArtworkPanel tmdbId={1} tmdbApiKey="k" />);
    await waitFor(() => expect(shownImage()).toMatch(/\/1-b1\.jpg$/));
    await user.click(screen.getByRole("button", { name: "Posters" }));
    expect(shownImage()).toMatch(/\/1-p3\.jpg$/);
    expect(screen.getByText("3/4")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Go forward" }));
    expect(screen.getByText("4/4")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Go forward" })).toBeDisabled();
  });

  it("shows the spinner while loading, no navigation for one image, and the empty state on rejection", async () => {
    let release: (v: TmdbImages) => void = () => {};
    bridge = installFakeBridge({ tmdb_images: () => new Promise<TmdbImages>((r) => (release = r)) });
    const { rerender } = render(<ArtworkPanel tmdbId={7} tmdbApiKey="k" />);
    expect(screen.getByRole("status")).toBeInTheDocument();
    await act(async () => release(imagesOf(7, 1)));
    expect(shownImage()).toMatch(/\/7-p1\.jpg$/);
    expect(screen.queryByRole("button", { name: "Go forward" })).not.toBeInTheDocument();

    bridge.reject("tmdb_images", "invalid args");
    rerender(<ArtworkPanel tmdbId={8} tmdbApiKey="k" />);
    expect(await screen.findByText("No images available")).toBeInTheDocument();
    expect(screen.getByText("TMDB has no artwork for this movie.")).toBeInTheDocument();

    // Dropping the film empties the lists.
    rerender(<ArtworkPanel tmdbId={0} tmdbApiKey="k" />);
    expect(screen.getByText("Select an entry")).toBeInTheDocument();
  });

  it("drops a late answer for a film no longer shown", async () => {
    const pending = new Map<number, (v: TmdbImages) => void>();
    bridge = installFakeBridge({
      tmdb_images: (args: InvokeArgs) => new Promise<TmdbImages>((r) => pending.set(args.movieId as number, r)),
    });
    const { rerender } = render(<ArtworkPanel tmdbId={1} tmdbApiKey="k" />);
    rerender(<ArtworkPanel tmdbId={2} tmdbApiKey="k" />);
    await act(async () => pending.get(2)!(imagesOf(2, 2)));
    await act(async () => pending.get(1)!(imagesOf(1, 2)));
    expect(shownImage()).toMatch(/\/2-p1\.jpg$/);
  });
});

const META: NfoMeta = {
  title: "Heat",
  year: "1995",
  plot: "A cop & a thief <duel>.",
  rating: 7.9,
  runtime: 170,
  genres: ["Crime", "Drama"],
  director: "Michael Mann",
  cast: ["Al Pacino", "Robert De Niro"],
  tmdb_id: 949,
  poster_url: null,
};

describe("NfoPanel", () => {
  it("hidden shows only the show button, which toggles", async () => {
    const onToggle = vi.fn();
    render(<NfoPanel nfoMeta={META} visible={false} onToggle={onToggle} />);
    expect(screen.queryByText("NFO Preview")).not.toBeInTheDocument();
    expect(screen.queryByRole("separator")).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Show NFO panel" }));
    expect(onToggle).toHaveBeenCalledTimes(1);
  });

  it("shows the display text, or the unavailable state without NFO data", () => {
    const { rerender, container } = render(<NfoPanel nfoMeta={META} visible onToggle={() => {}} />);
    expect(screen.getByText("NFO Preview")).toBeInTheDocument();
    expect(container.querySelector(".zk-code-block")?.textContent).toBe(buildNfoXmlText(META));
    rerender(<NfoPanel nfoMeta={null} visible onToggle={() => {}} />);
    expect(screen.getByText("NFO preview unavailable")).toBeInTheDocument();
    expect(screen.getByText("Enable NFO generation in settings")).toBeInTheDocument();
  });

  it("keeps collapsed and width across other entries and hiding", async () => {
    setWindowWidth(1600);
    const onToggle = vi.fn();
    const user = userEvent.setup();
    const { rerender } = render(<NfoPanel nfoMeta={META} visible onToggle={onToggle} />);
    drag(screen.getByRole("separator", { name: "Resize NFO panel" }), 800, 700);
    await user.click(screen.getByRole("button", { name: "Collapse NFO panel" }));
    const aside = () => screen.getByRole("separator", { name: "Resize NFO panel" }).closest("aside") as HTMLElement;
    expect(aside().style.width).toBe("40px");
    expect(screen.queryByText("NFO Preview")).not.toBeInTheDocument();
    expect(screen.queryByText(/<movie>/)).not.toBeInTheDocument();

    rerender(<NfoPanel nfoMeta={null} visible onToggle={onToggle} />);
    expect(screen.getByRole("button", { name: "Expand NFO panel" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Hide NFO panel" }));
    expect(onToggle).toHaveBeenCalledTimes(1);
    rerender(<NfoPanel nfoMeta={META} visible={false} onToggle={onToggle} />);
    rerender(<NfoPanel nfoMeta={META} visible onToggle={onToggle} />);
    await user.click(screen.getByRole("button", { name: "Expand NFO panel" }));
    expect(aside().style.width).toBe("420px");
    expect(screen.getByText("NFO Preview")).toBeInTheDocument();
  });
});
