import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Button, Modal } from ".";

function renderModal(open = true) {
  const onClose = vi.fn();
  const view = render(
    <Modal open={open} onClose={onClose} title="Settings" footer={<Button>Save</Button>} data-testid="surround">
      <input aria-label="Field" />
    </Modal>,
  );
  return { onClose, ...view };
}

describe("Modal", () => {
  it("draws nothing while closed and ignores Escape", () => {
    const { onClose } = renderModal(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByTestId("surround")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows the title, body, footer and a close button named Close", async () => {
    const { onClose } = renderModal();
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(dialog).toContainElement(screen.getByLabelText("Field"));
    expect(dialog).toContainElement(screen.getByRole("button", { name: "Save" }));
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on Escape pressed anywhere, also from a field inside", async () => {
    const { onClose } = renderModal();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    await userEvent.type(screen.getByLabelText("Field"), "a{Escape}");
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("closes on a click on the surround but not on one in the panel", async () => {
    const { onClose } = renderModal();
    await userEvent.click(screen.getByRole("dialog"));
    await userEvent.click(screen.getByLabelText("Field"));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByTestId("surround"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("does not close when a press starts in the panel and ends on the surround", () => {
    const { onClose } = renderModal();
    fireEvent.mouseDown(screen.getByLabelText("Field"));
    fireEvent.click(screen.getByTestId("surround"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("stops listening for Escape once closed", () => {
    const { onClose, rerender } = renderModal();
    rerender(
      <Modal open={false} onClose={onClose} title="Settings">
        body
      </Modal>,
    );
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("Modal focus", () => {
  it("takes focus when opened, leaves a field that focused itself, and gives focus back on close", () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <>
        <button>Opener</button>
        <Modal open={false} onClose={onClose} title="Log">
          body
        </Modal>
      </>,
    );
    const opener = screen.getByRole("button", { name: "Opener" });
    opener.focus();
    const tree = (open: boolean, autoFocus = false) => (
      <>
        <button>Opener</button>
        <Modal open={open} onClose={onClose} title="Log">
          <input aria-label="Query" autoFocus={autoFocus} />
        </Modal>
      </>
    );
    rerender(tree(true));
    expect(screen.getByRole("dialog")).toHaveFocus();
    rerender(tree(false));
    expect(opener).toHaveFocus();
    rerender(tree(true, true));
    expect(screen.getByLabelText("Query")).toHaveFocus();
  });
});

describe("Modal keeps the keyboard inside", () => {
  // A tool bar and a list behind the dialog, as on the main screen.
  function Behind() {
    return (
      <>
        <button>Browse Folder</button>
        <div role="listbox" tabIndex={0} aria-label="Previews" />
      </>
    );
  }

  const inDialog = () => screen.getAllByRole("dialog").at(-1)!.contains(document.activeElement);

  it.each([
    { keys: "{Tab}", name: "Tab" },
    { keys: "{Shift>}{Tab}{/Shift}", name: "Shift+Tab" },
  ])("$name pressed many times never leaves the dialog", async ({ keys }) => {
    const user = userEvent.setup();
    render(
      <>
        <Behind />
        <Modal open onClose={() => {}} title="Settings" footer={<Button>Save</Button>}>
          <input aria-label="Key" />
          <Button disabled>Test</Button>
          <select aria-label="Mode" />
        </Modal>
      </>,
    );
    const seen = new Set<Element | null>();
    for (let i = 0; i < 12; i++) {
      await user.keyboard(keys);
      expect(inDialog()).toBe(true);
      seen.add(document.activeElement);
    }
    // Close, Key, Mode and Save: every stop is reached, the disabled button is not.
    expect(seen.size).toBe(4);
  });

  it("wraps from the last stop to the first and back", async () => {
    const user = userEvent.setup();
    render(
      <>
        <Behind />
        <Modal open onClose={() => {}} title="Settings" footer={<Button>Save</Button>}>
          <input aria-label="Key" />
        </Modal>
      </>,
    );
    const close = screen.getByRole("button", { name: "Close" });
    const save = screen.getByRole("button", { name: "Save" });
    save.focus();
    await user.tab();
    expect(close).toHaveFocus();
    await user.tab({ shift: true });
    expect(save).toHaveFocus();
    // From the panel itself (where it puts the focus on opening) Shift+Tab goes to the end too.
    screen.getByRole("dialog").focus();
    await user.tab({ shift: true });
    expect(save).toHaveFocus();
    // Shift+Tab as WebKitGTK may report it: an unidentified key whose code is Tab.
    close.focus();
    fireEvent.keyDown(close, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(save).toHaveFocus();
  });

  it("follows stops that appear, vanish or turn disabled while it is open", async () => {
    const user = userEvent.setup();
    // A windowed list: only some rows exist at a time, and which ones changes.
    function Windowed() {
      const [first, setFirst] = useState(0);
      const [busy, setBusy] = useState(false);
      return (
        <Modal
          open
          onClose={() => {}}
          title="Health"
          footer={
            <Button disabled={busy} onClick={() => setBusy(true)}>
              Scan
            </Button>
          }
        >
          <Button onClick={() => setFirst((n) => n + 2)}>Scroll</Button>
          {[first, first + 1].map((n) => (
            <Button key={n}>{`Row ${n}`}</Button>
          ))}
        </Modal>
      );
    }
    render(
      <>
        <Behind />
        <Windowed />
      </>,
    );
    const scan = screen.getByRole("button", { name: "Scan" });
    await user.click(screen.getByRole("button", { name: "Scroll" }));
    // The rows shown now are the last stops before the footer.
    await user.tab();
    expect(screen.getByRole("button", { name: "Row 2" })).toHaveFocus();
    await user.tab();
    await user.tab();
    expect(scan).toHaveFocus();
    // The focused button turns disabled and drops the focus to the page: the next Tab comes back in.
    await user.click(scan);
    expect(scan).toBeDisabled();
    scan.blur();
    await user.tab();
    expect(screen.getByRole("button", { name: "Close" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Row 3" })).toHaveFocus();
  });

  it("keeps the focus in the upper of two open dialogs, then in the one left", async () => {
    const user = userEvent.setup();
    const tree = (both: boolean) => (
      <>
        <Behind />
        <Modal open onClose={() => {}} title="TMDB Override" footer={<Button>Apply Override</Button>}>
          <input aria-label="Movie title" />
        </Modal>
        <Modal open={both} onClose={() => {}} title="Settings" footer={<Button>Save</Button>}>
          <input aria-label="Key" />
        </Modal>
      </>
    );
    const { rerender } = render(tree(true));
    const upper = screen.getByRole("dialog", { name: "Settings" });
    for (let i = 0; i < 6; i++) {
      await user.tab();
      expect(upper).toContainElement(document.activeElement as HTMLElement);
    }
    rerender(tree(false));
    const lower = screen.getByRole("dialog", { name: "TMDB Override" });
    for (let i = 0; i < 6; i++) {
      await user.tab({ shift: true });
      expect(lower).toContainElement(document.activeElement as HTMLElement);
    }
  });

  it("leaves Tab alone once closed", async () => {
    const user = userEvent.setup();
    const tree = (open: boolean) => (
      <>
        <Behind />
        <Modal open={open} onClose={() => {}} title="Log">
          body
        </Modal>
      </>
    );
    const { rerender } = render(tree(true));
    rerender(tree(false));
    screen.getByRole("button", { name: "Browse Folder" }).focus();
    await user.tab();
    expect(screen.getByRole("listbox", { name: "Previews" })).toHaveFocus();
  });
});

describe("Modal closes only on a press both started and released on the surround", () => {
  it.each([
    { down: "surround", up: "surround", closes: true },
    { down: "surround", up: "field", closes: false },
    { down: "field", up: "surround", closes: false },
    { down: "field", up: "field", closes: false },
  ])("pressed on the $down, released on the $up", ({ down, up, closes }) => {
    const { onClose } = renderModal();
    const at = (where: string) => (where === "field" ? screen.getByLabelText("Field") : screen.getByTestId("surround"));
    fireEvent.mouseDown(at(down));
    fireEvent.mouseUp(at(up));
    // The click goes to the element both ends share: the surround when they differ.
    fireEvent.click(down === up ? at(down) : screen.getByTestId("surround"));
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
