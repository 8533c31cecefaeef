// The override as the main screen runs it: the card keeps the automatic
// match's proposed name and shows the chosen film's id.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { toPreviewEntries } from "../../lib/entries";
import type { AppSettings, RenamePreview } from "../../lib/records";
import { MainScreen } from "../main/MainScreen";
import { createMainStore } from "../main/state";

const SETTINGS: AppSettings = {
  tmdb_api_key: "key",
  tmdb_image_limit: 40,
  naming_pattern: "{title} ({year})",
  generate_nfo: true,
  media_server: null,
  color_mode: "dark",
  crash_diagnostics_enabled: false,
};

const AUTOMATIC: RenamePreview = {
  source_path: "/films/Heat.1995.mkv",
  original_name: "Heat.1995.mkv",
  suggested_name: "Heat (1995).mkv",
  clean_query: "Heat",
  detected_year: "1995",
  tmdb_id: 949,
  confidence: 92,
  nfo_meta: null,
};

// The windowed list draws only what fits: give the page a size.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 600 });
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 800 });
});

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
});

it("applying a different film keeps the proposed name, shows the chosen id and closes", async () => {
  bridge = installFakeBridge({
    get_settings: SETTINGS,
    get_active_filters: [],
    tmdb_search: [
      { id: 949, title: "Heat", year: "1995", rating: 7.9 },
      { id: 27, title: "Heat", year: "1986", rating: 5.1 },
    ],
    preview_renames_tmdb: [AUTOMATIC],
    save_correction: null,
    tmdb_images: { posters: [], backdrops: [] },
  });
  const store = createMainStore({ entries: toPreviewEntries([AUTOMATIC]), selection: [0] });
  const user = userEvent.setup();
  render(<MainScreen store={store} />);

  const card = await screen.findByRole("option", { name: /Heat\.1995\.mkv/ });
  expect(within(card).getByText("TMDB 949")).toBeInTheDocument();
  fireEvent.doubleClick(card);
  const dialog = await screen.findByRole("dialog", { name: "TMDB Override — Heat.1995.mkv" });
  await user.click(within(dialog).getByRole("button", { name: "Search" }));
  await user.click(await within(dialog).findByText("Heat (1986)"));
  await user.click(within(dialog).getByRole("button", { name: "Apply Override" }));

  await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  const updated = screen.getByRole("option", { name: /Heat\.1995\.mkv/ });
  expect(within(updated).getByText("TMDB 27")).toBeInTheDocument();
  expect(within(updated).getByText("Heat (1995).mkv")).toBeInTheDocument();
  expect(within(updated).getByText("Matched")).toBeInTheDocument();
  expect(bridge.callsOf("save_correction")[0].args).toEqual({ rawStem: "Heat.1995", tmdbId: 27 });
  // The artwork panel follows the chosen film.
  await waitFor(() => expect(bridge!.callsOf("tmdb_images").at(-1)?.args).toEqual({ movieId: 27 }));
}, 20000);
