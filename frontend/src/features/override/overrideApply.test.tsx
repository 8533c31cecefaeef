// The override as the main screen runs it: the card keeps the automatic
// match's proposed name and shows the chosen film's id.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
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
});

// The dialog stays with the file it was opened for when the list is replaced under it.
describe("the list replaced while the override dialog is open", () => {
  const HITS = [
    { id: 949, title: "Heat", year: "1995", rating: 7.9 },
    { id: 27, title: "Heat", year: "1986", rating: 5.1 },
  ];

  function automaticOf(path: string): RenamePreview {
    const name = path.slice(path.lastIndexOf("/") + 1);
    const [title, year] = name.split(".");
    return {
      source_path: path,
      original_name: name,
      suggested_name: `${title} (${year}).mkv`,
      clean_query: title,
      detected_year: year,
      tmdb_id: null,
      confidence: 80,
      nfo_meta: null,
    };
  }

  const HEAT = "/a/Heat.1995.720p.mkv";
  /** What scan_folder answers for each folder, in the back end's order. */
  let folders: Record<string, string[]>;

  type Args = Record<string, unknown>;
  let heldHeat: ((v: RenamePreview[]) => void) | undefined;

  function setup(holdHeat = false) {
    heldHeat = undefined;
    folders = {
      "/a": ["Alpha.2001.mkv", "Heat.1995.720p.mkv", "Rocky.1979.mkv"],
      "/b": ["Beta.2002.mkv", "Gamma.2003.mkv", "Zeta.2004.mkv"],
    };
    bridge = installFakeBridge({
      get_settings: SETTINGS,
      get_active_filters: [],
      tmdb_search: HITS,
      scan_folder: (args: Args) =>
        folders[String(args.path)].map((name) => ({
          path: `${String(args.path)}/${name}`,
          filename: name,
          stem: name.slice(0, name.lastIndexOf(".")),
          ext: "mkv",
          size_bytes: 1,
        })),
      preview_renames_tmdb: (args: Args) => {
        const paths = args.paths as string[];
        const answer = paths.map(automaticOf);
        if (holdHeat && paths.length === 1 && paths[0] === HEAT) {
          return new Promise<RenamePreview[]>((resolve) => (heldHeat = () => resolve(answer)));
        }
        return answer;
      },
      save_correction: null,
      tmdb_images: { posters: [], backdrops: [] },
    });
    const store = createMainStore({
      entries: toPreviewEntries(folders["/a"].map((n) => automaticOf(`/a/${n}`))),
      selection: [0],
      folder: "/a",
    });
    render(<MainScreen store={store} />);
    return store;
  }

  async function openHeatAndSearch() {
    const user = userEvent.setup();
    fireEvent.doubleClick(await screen.findByRole("option", { name: /Heat\.1995\.720p\.mkv/ }));
    const dialog = await screen.findByRole("dialog", { name: "TMDB Override — Heat.1995.720p.mkv" });
    await user.click(within(dialog).getByRole("button", { name: "Search" }));
    await within(dialog).findByText("Heat (1995)");
    return { dialog, user };
  }

  async function openFolder(answer: string, firstName: string) {
    bridge!.answer("plugin:dialog|open", answer);
    fireEvent.keyDown(window, { key: "o", ctrlKey: true });
    // The status comes with the new list. A role query with a name costs
    // hundreds of ms in this page and findBy runs one per change of the page,
    // so the cheaper status is waited for first.
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent(/^Ready — /));
    await screen.findByRole("option", { name: new RegExp(firstName.replace(/\./g, "\\.")) });
  }

  const applyButton = (dialog: HTMLElement) =>
    within(dialog).getByRole("button", { name: /^(Apply Override|Applying\.\.\.)$/ });
  const tmdbShown = () => screen.queryAllByText(/^TMDB \d+$/).map((e) => e.textContent);

  it("another folder: the dialog keeps its file, Apply stays off, nothing is stored", async () => {
    const store = setup();
    const { dialog, user } = await openHeatAndSearch();
    await openFolder("/b", "Gamma.2003.mkv");

    expect(screen.getByRole("dialog", { name: "TMDB Override — Heat.1995.720p.mkv" })).toBe(dialog);
    expect((within(dialog).getByPlaceholderText("Movie title...") as HTMLInputElement).value).toBe("Heat");
    expect(within(dialog).getAllByRole("option")).toHaveLength(2);
    expect(within(dialog).getByText("This file is no longer in the list.")).toBeInTheDocument();
    expect(applyButton(dialog)).toBeDisabled();
    await user.click(applyButton(dialog));
    expect(bridge!.callsOf("preview_renames_tmdb").filter((c) => (c.args.paths as string[])[0] === HEAT)).toEqual([]);
    expect(bridge!.callsOf("save_correction")).toEqual([]);
    expect(tmdbShown()).toEqual([]);

    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(store.get().entries.map((e) => e.status)).toEqual(["found", "found", "found"]);
  });

  it("the same folder with a file more before it: Apply updates the entry of that file", async () => {
    const store = setup();
    const { dialog, user } = await openHeatAndSearch();
    folders["/a"] = ["Aaron.2000.mkv", ...folders["/a"]];
    await openFolder("/a", "Aaron.2000.mkv");

    expect(screen.getByRole("dialog", { name: "TMDB Override — Heat.1995.720p.mkv" })).toBe(dialog);
    expect(within(dialog).queryByText("This file is no longer in the list.")).not.toBeInTheDocument();
    await user.click(within(dialog).getByText("Heat (1986)"));
    await user.click(applyButton(dialog));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());

    const entries = store.get().entries;
    expect(entries.map((e) => e.tmdbId)).toEqual([undefined, undefined, 27, undefined]);
    expect(entries[2].preview.source_path).toBe(HEAT);
    expect(bridge!.callsOf("save_correction").map((c) => c.args)).toEqual([{ rawStem: "Heat.1995.720p", tmdbId: 27 }]);
  });

  it("another folder while the apply's preview runs: no entry changes and no correction is stored", async () => {
    const store = setup(true);
    const { dialog, user } = await openHeatAndSearch();
    await user.click(applyButton(dialog));
    await waitFor(() => expect(heldHeat).toBeDefined());
    await openFolder("/b", "Gamma.2003.mkv");
    const before = store.get().entries;
    act(() => heldHeat!([]));
    await waitFor(() => expect(applyButton(dialog)).toHaveTextContent("Apply Override"));

    expect(applyButton(dialog)).toBeDisabled();
    expect(screen.getByRole("dialog", { name: "TMDB Override — Heat.1995.720p.mkv" })).toBe(dialog);
    expect(store.get().entries).toBe(before);
    expect(bridge!.callsOf("save_correction")).toEqual([]);
    expect(tmdbShown()).toEqual([]);
  });
});
