import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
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
