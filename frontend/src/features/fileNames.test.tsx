// Every place that shows a file name draws it isolated, its direction controls as marks.
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { NfoMeta, PreviewEntry, RenamePreview } from "../lib/records";
import { FileName } from "../components";
import { buildNfoXmlText } from "../lib/nfo";
import { displayName } from "../lib/names";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { fakeListLayout } from "../test/listLayout";
import { PreviewCard } from "./list/PreviewCard";
import { StatusLine } from "./main/StatusLine";
import { OverrideModal } from "./override/OverrideModal";
import { NfoPanel } from "./panels/NfoPanel";
import { DryRunModal } from "./reports/DryRunModal";

fakeListLayout();

const SPOOF = "Invoice\u202Efdp.2001.mkv";
const SHOWN = "Invoice<U+202E>fdp.2001.mkv";

const preview: RenamePreview = {
  source_path: `/m/${SPOOF}`,
  original_name: SPOOF,
  suggested_name: `Sneaky\u202E (2001).mkv`,
  clean_query: "Invoice\u202Efdp",
  detected_year: "2001",
  tmdb_id: null,
  confidence: 0,
  nfo_meta: null,
};
const entry: PreviewEntry = { preview, status: "found" };
const settings = {
  tmdb_api_key: "",
  tmdb_image_limit: 40,
  naming_pattern: "",
  generate_nfo: false,
  media_server: null,
  color_mode: "dark",
  crash_diagnostics_enabled: false,
};

function expectIsolated(el: Element | null, shown: string) {
  expect(el?.tagName).toBe("BDI");
  expect(el).toHaveTextContent(shown, { normalizeWhitespace: false });
  expect(el?.querySelector(".zk-filename__control")).toHaveTextContent("<U+202E>");
}

describe("file names on the page", () => {
  it("FileName isolates a name and shows its controls as marks", () => {
    const { container } = render(
      <p>
        {"before "}
        <FileName name={SPOOF} />
        {" after"}
      </p>,
    );
    expect(container.textContent).toBe(`before ${SHOWN} after`);
    expectIsolated(container.querySelector("bdi"), SHOWN);
  });

  it("the preview card: current name, proposed name, folder and query", () => {
    const { container } = render(<PreviewCard entry={entry} index={0} selected={false} onSelect={() => {}} />);
    expectIsolated(container.querySelector(".pl-card__original"), SHOWN);
    expectIsolated(container.querySelector(".pl-card__suggested"), "Sneaky<U+202E> (2001).mkv");
    expectIsolated(container.querySelector(".pl-card__folder-name"), "Sneaky<U+202E> (2001)/");
    expectIsolated(container.querySelector(".pl-card__query"), '"Invoice<U+202E>fdp"');
    expect(container.textContent).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
  });

  it.each([
    { name: "status", status: `Renaming ${SPOOF}`, error: null },
    { name: "error", status: "Ready", error: `rename failed: /m/${SPOOF}` },
  ])("the status line: $name", ({ status, error }) => {
    render(<StatusLine status={status} error={error} progress={0} />);
    const line = screen.getByRole("status");
    expectIsolated(line.querySelector("bdi"), (error ?? status).replace("\u202E", "<U+202E>"));
  });

  it("the override dialog's header", () => {
    render(<OverrideModal entry={entry} settings={settings} onApply={() => true} onClose={() => {}} />);
    const heading = screen.getByRole("heading", { name: `TMDB Override — ${SHOWN}` });
    expectIsolated(heading.querySelector("bdi"), SHOWN);
  });
});

describe("film texts on the page", () => {
  const TITLE = "Evil\u202Egnp.exe";
  const meta: NfoMeta = {
    title: TITLE,
    year: "2001",
    plot: "Plot\u2067 here",
    rating: 6,
    runtime: 90,
    genres: ["Drama\u200F"],
    director: "",
    cast: [],
    tmdb_id: 77,
    poster_url: null,
  };
  const nfoShown = displayName(buildNfoXmlText(meta));

  let bridge: FakeBridge | undefined;
  afterEach(() => {
    bridge?.uninstall();
    bridge = undefined;
  });

  it("the override dialog's search results; the search itself sends the query as it is", async () => {
    bridge = installFakeBridge({ tmdb_search: [{ id: 77, title: TITLE, year: "2001", rating: 6 }] });
    render(<OverrideModal entry={entry} settings={settings} onApply={() => true} onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    const option = await screen.findByRole("option");
    expectIsolated(option.querySelector(".zvn-ovr__title"), "Evil<U+202E>gnp.exe (2001)");
    expect(option.textContent).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
    expect(bridge.callsOf("tmdb_search")[0].args).toEqual({ query: "Invoice\u202Efdp", year: "2001" });
  });

  it("the dry run's NFO text", () => {
    const job = { source_path: "/m/Evil.mkv", target_name: "Evil (2001).mkv", nfo_meta: meta };
    render(<DryRunModal jobs={[job]} onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Show NFO" }));
    const code = document.querySelector(".zr-dry-job__nfo");
    expectIsolated(code?.querySelector("bdi") ?? null, nfoShown);
    expect(code?.textContent).toBe(nfoShown);
    expect(nfoShown).toContain("<title>Evil<U+202E>gnp.exe</title>");
  });

  it("the NFO panel's text", () => {
    render(<NfoPanel nfoMeta={meta} visible onToggle={() => {}} />);
    const code = document.querySelector(".zvn-nfo__code");
    expectIsolated(code?.querySelector("bdi") ?? null, nfoShown);
    expect(code?.textContent).toBe(nfoShown);
  });
});
