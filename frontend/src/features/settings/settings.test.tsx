import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import type { AppSettings, PatternMap } from "../../lib/records";
import { SettingsModal } from "./SettingsModal";
import { TMDB_KEY_URL } from "./SettingsGeneral";
import { learnedSections } from "./useLearnedFilters";
import { patternPreview, STORED_SETTINGS_WAIT_MS } from "./useSettingsForm";
import { fakeListLayout } from "../../test/listLayout";

fakeListLayout();

const STORED: AppSettings = {
  tmdb_api_key: "abc",
  tmdb_image_limit: 40,
  naming_pattern: "{title} ({year})",
  generate_nfo: false,
  media_server: null,
  color_mode: "dark",
  crash_diagnostics_enabled: false,
};

let bridge: FakeBridge;

function renderModal(stored: Partial<AppSettings> = {}, colorMode = "dark") {
  bridge = installFakeBridge({
    get_settings: { ...STORED, ...stored },
    save_settings: null,
    update_crash_diagnostics: null,
    all_patterns: {},
  });
  const props = { colorMode, onClose: vi.fn(), onSaved: vi.fn(), onColorPreview: vi.fn() };
  render(<SettingsModal {...props} />);
  return props;
}

afterEach(() => bridge?.uninstall());

// get_settings answers only when `arrive` is called (or never); the other calls answer at once.
function renderPendingModal(colorMode = "dark") {
  let arrive: (v: unknown) => void = () => {};
  bridge = installFakeBridge({
    get_settings: () => new Promise((resolve) => (arrive = resolve)),
    save_settings: null,
    update_crash_diagnostics: null,
    all_patterns: {},
  });
  const props = { colorMode, onClose: vi.fn(), onSaved: vi.fn(), onColorPreview: vi.fn() };
  render(<SettingsModal {...props} />);
  return { props, arrive: (value: unknown) => act(async () => arrive(value)) };
}

describe("General tab", () => {
  it.each([
    { name: "trims the key", stored: {}, edit: { key: "  k3y  " }, expect: { tmdb_api_key: "k3y" } },
    { name: "stores an empty pattern as the default", stored: {}, edit: { pattern: "" }, expect: { naming_pattern: "{title} ({year})" } },
    { name: "trims the pattern", stored: {}, edit: { pattern: "  {title}  " }, expect: { naming_pattern: "{title}" } },
    {
      name: "always sends media_server null",
      stored: { media_server: { server_type: "plex", url: "http://h", token: "t" } },
      edit: {},
      expect: { media_server: null },
    },
    { name: "loads a stored count 0 as 40", stored: { tmdb_image_limit: 0 }, edit: {}, expect: { tmdb_image_limit: 40 } },
    { name: "keeps an odd stored count", stored: { tmdb_image_limit: 75 }, edit: {}, expect: { tmdb_image_limit: 75 } },
    { name: "takes a picked count", stored: { tmdb_image_limit: 75 }, edit: { count: "100" }, expect: { tmdb_image_limit: 100 } },
    { name: "takes the first option picked over an odd count", stored: { tmdb_image_limit: 75 }, edit: { count: "20" }, expect: { tmdb_image_limit: 20 } },
    {
      name: "keeps the other fields as loaded",
      stored: { generate_nfo: true, color_mode: "system", crash_diagnostics_enabled: true, naming_pattern: "{year} - {title}" },
      edit: {},
      expect: { generate_nfo: true, color_mode: "system", crash_diagnostics_enabled: true, naming_pattern: "{year} - {title}" },
    },
  ])("Save $name", async ({ stored, edit, expect: expected }) => {
    const user = userEvent.setup({ delay: null });
    const props = renderModal(stored as Partial<AppSettings>);
    const key = screen.getByLabelText("TMDB API Key");
    await waitFor(() => expect(key).toHaveValue("abc"));
    if ("key" in edit) {
      await user.clear(key);
      await user.type(key, edit.key as string);
    }
    if ("pattern" in edit) {
      const pattern = screen.getByLabelText("Naming Pattern");
      await user.clear(pattern);
      if (edit.pattern) await user.type(pattern, (edit.pattern as string).replace(/[{[]/g, "$&$&"));
    }
    if ("count" in edit) await user.selectOptions(screen.getByLabelText("TMDB Artwork Count"), edit.count as string);

    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledTimes(1));

    const sent = bridge.callsOf("save_settings")[0]!.args.settings as AppSettings;
    const want = { ...STORED, ...(stored as Partial<AppSettings>), media_server: null, ...expected };
    if (want.tmdb_image_limit === 0) want.tmdb_image_limit = 40;
    expect(sent).toEqual(want);
    expect(props.onSaved).toHaveBeenCalledWith(sent);
    expect(bridge.callsOf("update_crash_diagnostics")).toEqual([{ cmd: "update_crash_diagnostics", args: { settings: sent } }]);
    // save_settings comes before update_crash_diagnostics.
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== "get_settings")).toEqual(["save_settings", "update_crash_diagnostics"]);
  });

  it("shows a rejected save under the form and stays open", async () => {
    const user = userEvent.setup({ delay: null });
    const props = renderModal();
    bridge.reject("save_settings", "disk full (os error 28)");
    await waitFor(() => expect(screen.getByLabelText("TMDB API Key")).toHaveValue("abc"));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("disk full (os error 28)");
    expect(props.onSaved).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
    expect(bridge.callsOf("update_crash_diagnostics")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
  });

  it("reads Saving... and is disabled while the save runs", async () => {
    const user = userEvent.setup({ delay: null });
    renderModal();
    let finish: (v: unknown) => void = () => {};
    bridge.answer("save_settings", () => new Promise((resolve) => (finish = resolve)));
    await user.click(screen.getByRole("button", { name: "Save" }));
    const saving = screen.getByRole("button", { name: "Saving..." });
    expect(saving).toBeDisabled();
    await act(async () => finish(null));
  });

  it("keeps a field edited before the stored settings arrive, and a Save clicked meanwhile waits for them", async () => {
    const user = userEvent.setup({ delay: null });
    const { props, arrive } = renderPendingModal();
    const onSaved = props.onSaved;
    const pattern = screen.getByLabelText("Naming Pattern");
    await user.clear(pattern);
    await user.type(pattern, "{{title}");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(bridge.callsOf("save_settings")).toHaveLength(0);

    const stored = { ...STORED, tmdb_api_key: "stored-key", generate_nfo: true };
    await arrive(stored);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(bridge.callsOf("save_settings")[0]!.args.settings).toEqual({ ...stored, naming_pattern: "{title}" });
    expect(screen.getByLabelText("TMDB API Key")).toHaveValue("stored-key");
    expect(pattern).toHaveValue("{title}");
  });

  it("shows an odd stored count as itself without offering it", async () => {
    renderModal({ tmdb_image_limit: 75 });
    const select = screen.getByLabelText("TMDB Artwork Count") as HTMLSelectElement;
    await waitFor(() => expect(select).toHaveValue("75"));
    expect(select.selectedOptions[0]).toHaveTextContent("75");
    expect([...select.options].filter((o) => !o.hidden).map((o) => o.value)).toEqual(["20", "40", "60", "100"]);
  });

  it("keeps the initial values when get_settings rejects", async () => {
    bridge = installFakeBridge({});
    render(<SettingsModal colorMode="dark" onClose={vi.fn()} onSaved={vi.fn()} onColorPreview={vi.fn()} />);
    await waitFor(() => expect(bridge.callsOf("get_settings")).toHaveLength(1));
    expect(screen.getByLabelText("TMDB API Key")).toHaveValue("");
    expect(screen.getByLabelText("TMDB Artwork Count")).toHaveValue("40");
    expect(screen.getByLabelText("Naming Pattern")).toHaveValue("{title} ({year})");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { way: "Cancel", close: (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Cancel" })) },
    { way: "the close button", close: (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Close" })) },
    { way: "Escape", close: (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}") },
  ])("closing by $way after Light restores the saved theme", async ({ close }) => {
    const user = userEvent.setup({ delay: null });
    const props = renderModal({ color_mode: "dark" }, "dark");
    await user.click(screen.getByRole("button", { name: "Light" }));
    expect(props.onColorPreview).toHaveBeenLastCalledWith("light");
    expect(screen.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "true");
    await close(user);
    expect(props.onColorPreview.mock.calls).toEqual([["light"], ["dark"]]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
  });

  it("links to the TMDB API settings in a new window and shows the preview of the pattern", async () => {
    renderModal({ naming_pattern: "{title} [{year}] {title}" });
    const link = screen.getByRole("link", { name: "Get a free key" });
    expect(link).toHaveAttribute("href", TMDB_KEY_URL);
    expect(new URL(TMDB_KEY_URL).pathname).toBe("/settings/api");
    expect(link).toHaveAttribute("target", "_blank");
    expect(await screen.findByText("Inception [2010] {title}.mkv")).toBeInTheDocument();
  });

  it("shows the switched-off media server twice and no footer on Learned Filters", async () => {
    const user = userEvent.setup({ delay: null });
    renderModal();
    const notice = "Media server connection is temporarily disabled while we fix reliability issues.";
    expect(screen.getAllByText(notice)).toHaveLength(2);
    expect(screen.getByLabelText("Media Server")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Test Connection" })).toBeDisabled();
    await user.click(screen.getByRole("tab", { name: "Learned Filters" }));
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
  });
});

describe("Save while the stored settings load", () => {
  const stored: AppSettings = { ...STORED, tmdb_api_key: "SECRET", color_mode: "light", generate_nfo: true };
  type User = ReturnType<typeof userEvent.setup>;

  function renderPending() {
    const { props, arrive } = renderPendingModal("light");
    return { props, arrive: (value: unknown = stored) => arrive(value) };
  }

  const save = (user: User) => user.click(screen.getByRole("button", { name: "Save" }));
  const key = () => screen.getByLabelText("TMDB API Key");

  it.each([
    {
      name: "a key typed before Save",
      steps: async (user: User) => {
        await user.type(key(), "typed");
        await save(user);
      },
      expected: { tmdb_api_key: "typed" },
    },
    {
      name: "a key typed after Save",
      steps: async (user: User) => {
        await save(user);
        await user.type(key(), "x");
      },
      expected: { tmdb_api_key: "x" },
    },
    {
      name: "System clicked after Save",
      steps: async (user: User) => {
        await save(user);
        await user.click(screen.getByRole("button", { name: "System" }));
      },
      expected: { color_mode: "system" },
    },
    {
      name: "a pattern typed before and the key after Save, Save clicked twice",
      steps: async (user: User) => {
        await user.clear(screen.getByLabelText("Naming Pattern"));
        await user.type(screen.getByLabelText("Naming Pattern"), "{{year}");
        await save(user);
        fireEvent.click(screen.getByRole("button", { name: "Saving..." }));
        await user.type(key(), "k");
      },
      expected: { naming_pattern: "{year}", tmdb_api_key: "k" },
    },
  ])("writes the stored values with $name", async ({ steps, expected }) => {
    const user = userEvent.setup({ delay: null });
    const { props, arrive } = renderPending();
    await steps(user);
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
    await arrive();
    await waitFor(() => expect(props.onSaved).toHaveBeenCalledTimes(1));
    const want = { ...stored, ...expected };
    expect(bridge.callsOf("save_settings").map((c) => c.args.settings)).toEqual([want]);
    expect(props.onSaved).toHaveBeenCalledWith(want);
  });

  it.each([
    { way: "Cancel", close: (user: User) => user.click(screen.getByRole("button", { name: "Cancel" })) },
    { way: "the close button", close: (user: User) => user.click(screen.getByRole("button", { name: "Close" })) },
    { way: "Escape", close: (user: User) => user.keyboard("{Escape}") },
    { way: "a click beside the dialog", close: (user: User) => user.click(document.querySelector(".zk-modal")!) },
  ])("closing by $way while Save waits writes nothing and undoes the preview", async ({ close }) => {
    const user = userEvent.setup({ delay: null });
    const { props, arrive } = renderPending();
    await user.click(screen.getByRole("button", { name: "Dark" }));
    await save(user);
    await close(user);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onColorPreview.mock.calls).toEqual([["dark"], ["light"]]);
    await arrive();
    await act(async () => {});
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
    expect(bridge.callsOf("update_crash_diagnostics")).toHaveLength(0);
    expect(props.onSaved).not.toHaveBeenCalled();
    expect(props.onColorPreview.mock.calls).toEqual([["dark"], ["light"]]);
  });

  it("a Save waiting when the dialog goes away writes nothing", async () => {
    const user = userEvent.setup({ delay: null });
    let arrive: (v: unknown) => void = () => {};
    bridge = installFakeBridge({ get_settings: () => new Promise((resolve) => (arrive = resolve)), save_settings: null });
    const onSaved = vi.fn();
    const { unmount } = render(<SettingsModal colorMode="dark" onClose={vi.fn()} onSaved={onSaved} onColorPreview={vi.fn()} />);
    await save(user);
    unmount();
    await act(async () => arrive(stored));
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
    expect(onSaved).not.toHaveBeenCalled();
  });

  it("a close after save_settings was sent still hands the written record on", async () => {
    const user = userEvent.setup({ delay: null });
    const props = renderModal(stored, "light");
    let written: (v: unknown) => void = () => {};
    bridge.answer("save_settings", () => new Promise((resolve) => (written = resolve)));
    await waitFor(() => expect(key()).toHaveValue("SECRET"));
    await user.click(screen.getByRole("button", { name: "System" }));
    await save(user);
    await waitFor(() => expect(bridge.callsOf("save_settings")).toHaveLength(1));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.onColorPreview.mock.calls).toEqual([["system"], ["light"]]);
    await act(async () => written(null));
    expect(props.onSaved).toHaveBeenCalledWith({ ...stored, color_mode: "system" });
  });

  it("after a failed load tries once more, and when that fails too writes nothing and says why", async () => {
    const user = userEvent.setup({ delay: null });
    bridge = installFakeBridge({ save_settings: null });
    bridge.reject("get_settings", "settings.json: permission denied");
    const onSaved = vi.fn();
    render(<SettingsModal colorMode="dark" onClose={vi.fn()} onSaved={onSaved} onColorPreview={vi.fn()} />);
    await waitFor(() => expect(bridge.callsOf("get_settings")).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryByRole("alert")).toBeNull();
    await save(user);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Could not read the stored settings, so nothing was saved: settings.json: permission denied",
    );
    expect(bridge.callsOf("get_settings")).toHaveLength(2);
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
  });

  it("after a failed load saves once the second try reads the stored settings", async () => {
    const user = userEvent.setup({ delay: null });
    bridge = installFakeBridge({ save_settings: null, update_crash_diagnostics: null });
    bridge.reject("get_settings", "busy");
    const onSaved = vi.fn();
    render(<SettingsModal colorMode="dark" onClose={vi.fn()} onSaved={onSaved} onColorPreview={vi.fn()} />);
    await waitFor(() => expect(bridge.callsOf("get_settings")).toHaveLength(1));
    await user.type(screen.getByLabelText("Naming Pattern"), "!");
    bridge.answer("get_settings", stored);
    await save(user);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(bridge.callsOf("save_settings")[0]!.args.settings).toEqual({ ...stored, naming_pattern: "{title} ({year})!" });
    expect(key()).toHaveValue("SECRET");
  });

  it(`gives up ${STORED_SETTINGS_WAIT_MS / 1000} s after Save when get_settings never answers`, async () => {
    vi.useFakeTimers();
    try {
      const { props } = renderPending();
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
      await act(() => vi.advanceTimersByTimeAsync(STORED_SETTINGS_WAIT_MS - 1));
      expect(screen.getByRole("button", { name: "Saving..." })).toBeDisabled();
      expect(screen.queryByRole("alert")).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(screen.getByRole("alert")).toHaveTextContent(
        `Could not read the stored settings, so nothing was saved: no answer within ${STORED_SETTINGS_WAIT_MS / 1000} s`,
      );
      expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
      expect(bridge.callsOf("save_settings")).toHaveLength(0);
      expect(props.onSaved).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("patternPreview", () => {
  it.each([
    ["{title} ({year})", "Inception (2010).mkv"],
    ["", "Inception (2010).mkv"],
    ["{title} {title} {year} {year}", "Inception {title} 2010 {year}.mkv"],
    ["no tokens", "no tokens.mkv"],
    ["$& {title} $1", "$& Inception $1.mkv"],
  ])("%j → %j", (pattern, preview) => expect(patternPreview(pattern)).toBe(preview));
});

const entry = (flags: Partial<{ count: number; active: boolean; protected: boolean; pending: boolean }>) => ({
  count: 0,
  active: false,
  protected: false,
  pending: false,
  ...flags,
});

describe("learned words", () => {
  it("sorts, and lists a word both pending and active under Pending Review only", () => {
    const words: PatternMap = {
      yify: entry({ count: 3, active: true }),
      Evo: entry({ active: true }),
      grp: entry({ count: 2, pending: true, active: true }),
      amzn: entry({ count: 1, pending: true }),
      keep: entry({ protected: true }),
    };
    const s = learnedSections(words);
    expect(s.pending.map((w) => w.word)).toEqual(["amzn", "grp"]);
    expect(s.active.map((w) => w.word)).toEqual(["Evo", "yify"]);
    expect(s.protected.map((w) => w.word)).toEqual(["keep"]);
  });

  async function openFilters(words: PatternMap) {
    const user = userEvent.setup({ delay: null });
    renderModal();
    bridge.answer("all_patterns", words);
    await user.click(screen.getByRole("tab", { name: "Learned Filters" }));
    await screen.findByText(/^Active Filters/);
    return user;
  }

  function section(heading: RegExp): HTMLElement {
    return screen.getByRole("heading", { name: heading }).closest("section")!;
  }

  it("draws the sections with counts, and hides empty Pending and Protected", async () => {
    await openFilters({ grp: entry({ count: 2, pending: true, active: true }), yify: entry({ count: 3, active: true }), keep: entry({ protected: true }) });
    const pending = section(/^Pending Review \(1\)$/);
    expect(within(pending).getByText("grp")).toBeInTheDocument();
    expect(within(pending).getByText("seen 2x")).toBeInTheDocument();
    const active = section(/^Active Filters \(1\)$/);
    expect(within(active).queryByText("grp")).toBeNull();
    expect(within(active).getByText("yify")).toBeInTheDocument();
    expect(within(active).getByRole("button", { name: "Protect" })).toHaveAttribute("title", "Protect (never strip)");
    const protectedSection = section(/^Protected \(1\)$/);
    expect(within(protectedSection).getByText("protected")).toBeInTheDocument();
    expect(within(protectedSection).queryByText(/seen/)).toBeNull();

    bridge.answer("all_patterns", {});
    bridge.answer("remove_filter", null);
    await userEvent.setup({ delay: null }).click(within(active).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.getByRole("heading", { name: "Active Filters (0)" })).toBeInTheDocument());
    expect(screen.queryByRole("heading", { name: /Pending Review/ })).toBeNull();
    expect(screen.queryByRole("heading", { name: /Protected/ })).toBeNull();
  });

  it("thousands of harvested words: every count, a few rows drawn per section", async () => {
    const words: PatternMap = {};
    for (let i = 0; i < 3000; i++) {
      const n = String(i).padStart(4, "0");
      words[`p${n}`] = entry({ count: 1, pending: true });
      words[`a${n}`] = entry({ active: true });
    }
    await openFilters(words);
    expect(screen.getByRole("heading", { name: "Pending Review (3000)" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Active Filters (3000)" })).toBeInTheDocument();
    const rows = document.querySelectorAll(".zk-word-row");
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(60);
    expect(within(section(/^Pending Review/)).getByText("p0000")).toBeInTheDocument();
  });

  it("loads on every activation of the tab", async () => {
    const user = await openFilters({});
    await user.click(screen.getByRole("tab", { name: "General" }));
    await user.click(screen.getByRole("tab", { name: "Learned Filters" }));
    await screen.findByText(/^Active Filters/);
    expect(bridge.callsOf("all_patterns")).toHaveLength(2);
  });

  it.each([
    { button: "Approve", row: "grp", cmd: "confirm_promotion" },
    { button: "Dismiss", row: "grp", cmd: "reject_promotion" },
    { button: "Protect", row: "yify", cmd: "add_protected" },
    { button: "Remove", row: "yify", cmd: "remove_filter" },
    { button: "Unprotect", row: "keep", cmd: "remove_protected" },
  ])("$button sends $cmd with the word and reloads; a rejection reloads nothing", async ({ button, row, cmd }) => {
    const words = { grp: entry({ count: 2, pending: true }), yify: entry({ count: 3, active: true }), keep: entry({ protected: true }) };
    const user = await openFilters(words);
    const rowOf = () => screen.getByText(row, { selector: ".zk-word-row__word" }).closest(".zk-word-row") as HTMLElement;

    bridge.reject(cmd, "boom");
    await user.click(within(rowOf()).getByRole("button", { name: button }));
    await waitFor(() => expect(bridge.callsOf(cmd)).toHaveLength(1));
    await act(async () => {});
    expect(bridge.callsOf("all_patterns")).toHaveLength(1);
    expect(screen.queryByText("boom")).toBeNull();

    bridge.answer(cmd, cmd === "add_protected" ? true : null);
    await user.click(within(rowOf()).getByRole("button", { name: button }));
    await waitFor(() => expect(bridge.callsOf("all_patterns")).toHaveLength(2));
    expect(bridge.callsOf(cmd)[1]!.args).toEqual({ word: row });
  });

  it("Add is disabled for spaces, Enter adds the trimmed word, then reloads and empties the field", async () => {
    const user = await openFilters({});
    const field = screen.getByPlaceholderText("Add a word...");
    const add = screen.getByRole("button", { name: "Add" });
    expect(add).toBeDisabled();
    await user.type(field, "   ");
    expect(add).toBeDisabled();
    await user.type(field, "{Enter}");
    expect(bridge.callsOf("add_manual")).toHaveLength(0);

    bridge.answer("add_manual", true);
    await user.type(field, "YTS  {Enter}");
    await waitFor(() => expect(bridge.callsOf("all_patterns")).toHaveLength(2));
    expect(bridge.callsOf("add_manual")[0]!.args).toEqual({ word: "YTS" });
    expect(await screen.findByPlaceholderText("Add a word...")).toHaveValue("");
  });

  it("keeps the field and the words when add_manual rejects", async () => {
    const user = await openFilters({ yify: entry({ active: true }) });
    bridge.reject("add_manual", "nope");
    await user.type(screen.getByPlaceholderText("Add a word..."), "grp");
    await user.click(screen.getByRole("button", { name: "Add" }));
    await waitFor(() => expect(bridge.callsOf("add_manual")).toHaveLength(1));
    await act(async () => {});
    expect(screen.getByPlaceholderText("Add a word...")).toHaveValue("grp");
    expect(screen.getByText("yify")).toBeInTheDocument();
    expect(bridge.callsOf("all_patterns")).toHaveLength(1);
  });

  it("keeps the last words when all_patterns rejects", async () => {
    const user = await openFilters({ yify: entry({ active: true }) });
    bridge.reject("all_patterns", "bad file");
    await user.click(screen.getByRole("tab", { name: "General" }));
    await user.click(screen.getByRole("tab", { name: "Learned Filters" }));
    await waitFor(() => expect(bridge.callsOf("all_patterns")).toHaveLength(2));
    expect(await screen.findByText("yify")).toBeInTheDocument();
  });
});

beforeEach(() => {
  bridge = installFakeBridge({});
});
